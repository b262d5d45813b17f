#!/usr/bin/env bash
# Times precomma against cat (a copy inside the kernel) and dd (a copy through user space,
# the floor for any program that looks at the bytes) on generated data, and against sed,
# mawk and perl (what one would use instead) on the short lines, side by side in one run;
# prints the tables that doc/performance.md shows, the peak memory and whether each target is met.
# Usage: bench/run.sh [PRECOMMA]   (default: build/precomma, built in Release mode)
# The data goes to BENCH_DIR, by default /dev/shm (in memory), where there is one.
set -euo pipefail
precomma=$(realpath "${1:-build/precomma}")
runs=${RUNS:-10}
for tool in hyperfine jq perl mawk /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is needed" >&2; exit 2; }
done

default_dir=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && default_dir=/dev/shm
work=$(mktemp -d "${BENCH_DIR:-$default_dir}/precomma-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "making the data in $work"
# Lines shaped like a voice bank's settings, with varied names, aliases and numbers, so
# that no branch predictor can learn one line: lines SEED BYTES SYLLABLE...
lines() {
  perl -e '
    my ($seed, $bytes, @kana) = @ARGV;
    srand($seed);
    sub word { join "", map { $kana[int rand @kana] } 1 .. 1 + int rand 3 }
    my ($size, $out) = (0, "");
    while ($size < $bytes) {
      my $line = sprintf "%s%s.wav=%s %s,%d,%d,%d,%d,%d\n", ("", "_")[int rand 2], word(),
        ("-", "a", "i", "u")[int rand 4], word(), rand 3000, rand 500, -rand 1000, rand 300,
        rand 100;
      $out .= $line;
      $size += length $line;
      if (length $out > 1 << 20) { print $out; $out = ""; }
    }
    print $out;' "$@"
}
lines 1 466000000 a i u e o ka ki ku ke ko sa shi su se so ta chi tsu te to na ni nu ne no \
  ha hi fu he ho ma mi mu me mo ya yu yo ra ri ru re ro wa n ga gi gu ge go >short.txt
# The same shape in UTF-8 with Japanese names, for a TEXT that is not ASCII.
lines 2 200000000 あ い う え お か き く け こ さ し す せ そ た ち つ て と な に ぬ ね の \
  は ひ ふ へ ほ ま み む め も や ゆ よ ら り る れ ろ わ ん が ぎ ぐ げ ご >utf8.txt
tr , ' ' <short.txt >nocomma.txt
yes ,,,,,,,,,,,,,,, | head -c 200M >commas.txt || true
{ head -c 200M /dev/zero | tr '\0' x; printf ',end\n'; } >giant.txt
head -n 10 short.txt >ten.txt

# Median wall time of each command, in seconds, from one hyperfine run of RUNS runs. Every
# run writes a new file: replacing one just written makes the kernel find fresh pages, which
# would favour whichever command runs second.
medians() {
  local runs=$1
  shift
  hyperfine --style none --warmup 1 --runs "$runs" --prepare 'rm -f oto.txt *.out' \
    --export-json times.json "$@" >/dev/null 2>&1
  jq -r '.results[].median' times.json
}

# TEXT: XY, but _強 on the Japanese names, for which precomma checks as it goes that the
# whole input is UTF-8; there XY runs too, to show what the check costs.
text_for() { [[ $1 == utf8 ]] && echo _強 || echo XY; }

# The big files: cat and dd write a file through the shell, as precomma does without it; the
# shell's own start-up is measured and taken off by hyperfine. The small file: that start-up
# would swamp the run, so no shell, and cat and dd write to a pipe (cheaper than a file).
commands_for() {
  local data=$1
  if [[ $data == ten ]]; then
    printf '%s\n' -N --output=pipe "$precomma $data.txt XY" "cat $data.txt" \
      "dd if=$data.txt bs=1M status=none"
  else
    printf '%s\n' "$precomma $data.txt $(text_for "$data")" "cat $data.txt >cat.out" \
      "dd if=$data.txt of=dd.out bs=1M status=none"
    # The same data with an ASCII TEXT, which needs no check of the input.
    [[ $data == utf8 ]] && printf '%s\n' "$precomma $data.txt XY"
  fi
  return 0
}

# What one would use instead, each inserting XY before the first comma of every line.
mawk_program='{ i = index($0, ","); print i ? substr($0, 1, i - 1) "XY" substr($0, i) : $0 }'
others=("LC_ALL=C sed 's/,/XY,/' short.txt >sed.out"
  "LC_ALL=C mawk '$mawk_program' short.txt >mawk.out"
  "LC_ALL=C perl -pe 's/,/XY,/' short.txt >perl.out")

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

status=0
check() {  # check DESCRIPTION VALUE LIMIT: VALUE must be at most LIMIT
  if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
    printf '  ok    %s: %s (limit %s)\n' "$1" "$2" "$3"
  else
    printf '  FAIL  %s: %s (limit %s)\n' "$1" "$2" "$3"
    status=1
  fi
}

# The output is the same as each other tool's.
"$precomma" short.txt XY
for command in "${others[@]}"; do
  bash -c "$command"
  out=${command##*>}
  cmp -s oto.txt "$out" || { echo "bench/run.sh: precomma's output differs from $out" >&2; exit 1; }
done
rm -f oto.txt ./*.out

declare -A label=(
  [short]="466 MB of short lines, varied (36 bytes on average)"
  [utf8]="200 MB of Japanese names in UTF-8, TEXT \`_強\`"
  [nocomma]="the short lines, no comma"
  [commas]="200 MB of \`,,,,,,,,,,,,,,,\` lines"
  [giant]="one line of 200 MB"
  [ten]="10 lines")
printf '\n| data | precomma | cat | dd | precomma / cat | precomma / dd | peak memory |\n'
printf '| --- | --- | --- | --- | --- | --- | --- |\n'
results=()
for data in short utf8 nocomma commas giant ten; do
  mapfile -t commands < <(commands_for "$data")
  mapfile -t times < <(LC_ALL=C medians "$runs" "${commands[@]}")
  precomma_s=${times[0]} cat_s=${times[1]} dd_s=${times[2]}
  [[ $data == utf8 ]] && text_ratio=$(ratio "$precomma_s" "${times[3]}")
  kib=$(peak_kib "$precomma" "$data.txt" "$(text_for "$data")")
  rm -f oto.txt
  printf '| %s | %.3f s | %.3f s | %.3f s | %s | %s | %.1f MiB |\n' "${label[$data]}" \
    "$precomma_s" "$cat_s" "$dd_s" "$(ratio "$precomma_s" "$cat_s")" \
    "$(ratio "$precomma_s" "$dd_s")" "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')"
  results+=("$data $(ratio "$precomma_s" "$dd_s") $kib")
done

# The other tools take 10 to 30 times as long: three runs tell them apart.
mapfile -t times < <(LC_ALL=C medians 3 "$precomma short.txt XY" "cat short.txt >cat.out" \
  "${others[@]}")
printf '\nThe short lines, by what one would use instead:\n\n'
printf '| command | time | / cat | / precomma |\n| --- | --- | --- | --- |\n'
names=(precomma cat "GNU sed" mawk perl)
for i in "${!names[@]}"; do
  printf '| %s | %.3f s | %s | %s |\n' "${names[$i]}" "${times[$i]}" \
    "$(ratio "${times[$i]}" "${times[1]}")" "$(ratio "${times[$i]}" "${times[0]}")"
done

printf '\ntargets:\n'
for result in "${results[@]}"; do
  read -r data dd_ratio kib <<<"$result"
  case $data in
    short) check "short: precomma / dd" "$dd_ratio" 1.3 ;;
    utf8) check "utf8: precomma / dd" "$dd_ratio" 1.2 ;;
    nocomma) check "nocomma: precomma / dd" "$dd_ratio" 1.0 ;;
    commas) check "commas: precomma / dd" "$dd_ratio" 1.4 ;;
    giant) check "giant: precomma / dd" "$dd_ratio" 1.0 ;;
    ten) check "ten: precomma / dd" "$dd_ratio" 0.9 ;;
  esac
  check "$data: peak memory in KiB" "$kib" 6144
done
check "utf8: precomma with TEXT _強 / with TEXT XY" "$text_ratio" 1.15
exit "$status"
