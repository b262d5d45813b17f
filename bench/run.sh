#!/usr/bin/env bash
# Times precomma against cat (the cost of a plain copy) and sed (what one would use instead)
# on generated data, side by side in one run, and prints each ratio, the peak memory and
# whether each target is met.
# Usage: bench/run.sh [PRECOMMA]   (default: build/precomma, built in Release mode)
# The data goes to BENCH_DIR, by default /dev/shm (in memory), where there is one.
set -euo pipefail
precomma=$(realpath "${1:-build/precomma}")
runs=${RUNS:-10}
for tool in hyperfine jq perl /usr/bin/time; do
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

# Median wall time of each command, in seconds, from one hyperfine run. Every run writes a
# new file: replacing one just written makes the kernel find fresh pages, which would
# favour whichever command runs second.
medians() {
  hyperfine --style none --warmup 2 --runs "$runs" --prepare 'rm -f oto.txt cat.out sed.out' \
    --export-json times.json "$@" >/dev/null
  jq -r '.results[].median' times.json
}

# The big files: cat and sed write a file through the shell, as precomma does without it; the
# shell's own start-up is measured and taken off by hyperfine. The small file: that start-up
# would swamp the run, so no shell, and cat and sed write to a pipe (cheaper than a file).
# TEXT: XY, but _強 on the Japanese names, for which precomma checks as it goes that the
# whole input is UTF-8; there XY runs too, to show what the check costs.
text_for() { [[ $1 == utf8 ]] && echo _強 || echo XY; }

commands_for() {
  local data=$1
  if [[ $data == ten ]]; then
    printf '%s\n' -N --output=pipe "cat $data.txt" "$precomma $data.txt XY" "sed s/,/XY,/ $data.txt"
  else
    printf '%s\n' "cat $data.txt >cat.out" "$precomma $data.txt $(text_for "$data")"
    [[ $data == short ]] && printf '%s\n' "LC_ALL=C sed 's/,/XY,/' $data.txt >sed.out"
    # The same data with an ASCII TEXT, which needs no check of the input.
    [[ $data == utf8 ]] && printf '%s\n' "$precomma $data.txt XY"
  fi
  return 0
}

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

status=0
text_ratio=
check() {  # check DESCRIPTION VALUE LIMIT: VALUE must be at most LIMIT
  if awk -v v="$2" -v l="$3" 'BEGIN { exit !(v <= l) }'; then
    printf '  ok    %s: %s (limit %s)\n' "$1" "$2" "$3"
  else
    printf '  FAIL  %s: %s (limit %s)\n' "$1" "$2" "$3"
    status=1
  fi
}

printf '\n| data | precomma | cat | sed | precomma / cat | sed / precomma | peak memory |\n'
printf '| --- | --- | --- | --- | --- | --- | --- |\n'
results=()
for data in short utf8 nocomma commas giant ten; do
  mapfile -t commands < <(commands_for "$data")
  mapfile -t times < <(LC_ALL=C medians "${commands[@]}")
  cat_s=${times[0]} precomma_s=${times[1]} sed_s=
  [[ $data == short ]] && sed_s=${times[2]}
  [[ $data == utf8 ]] && text_ratio=$(awk -v a="$precomma_s" -v b="${times[2]}" \
    'BEGIN { printf "%.2f", a / b }')
  if [[ $data == short || $data == utf8 ]]; then
    "$precomma" "$data.txt" "$(text_for "$data")"
    LC_ALL=C sed "s/,/$(text_for "$data"),/" "$data.txt" >sed.out
    cmp -s oto.txt sed.out || { echo "output differs from sed's on $data" >&2; exit 1; }
  fi
  rm -f oto.txt cat.out sed.out
  kib=$(peak_kib "$precomma" "$data.txt" "$(text_for "$data")")
  ratio=$(awk -v a="$precomma_s" -v b="$cat_s" 'BEGIN { printf "%.2f", a / b }')
  sed_ratio=$([[ -n $sed_s ]] && awk -v a="$sed_s" -v b="$precomma_s" 'BEGIN { printf "%.1f", a / b }' || echo -)
  printf '| %s | %.3f s | %.3f s | %s | %s | %s | %s MiB |\n' "$data" "$precomma_s" "$cat_s" \
    "$([[ -n $sed_s ]] && printf '%.3f s' "$sed_s" || echo -)" "$ratio" "$sed_ratio" \
    "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')"
  results+=("$data $ratio $sed_ratio $kib")
done

printf '\ntargets:\n'
for result in "${results[@]}"; do
  read -r data ratio sed_ratio kib <<<"$result"
  case $data in
    commas) limit=1.8 ;;
    utf8) limit=1.5 ;;
    ten) limit=1.2 ;;
    *) limit=1.35 ;;
  esac
  check "$data: precomma / cat" "$ratio" "$limit"
  [[ $data == short ]] && check "short: precomma / sed (at most 1/12)" \
    "$(awk -v r="$sed_ratio" 'BEGIN { printf "%.3f", 1 / r }')" 0.083
  check "$data: peak memory in KiB" "$kib" 8192
done
check "utf8: precomma with TEXT _強 / with TEXT XY" "$text_ratio" 1.15
exit "$status"
