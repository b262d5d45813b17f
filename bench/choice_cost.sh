#!/usr/bin/env bash
# What the choice of character set costs a run: on voice banks of dictionary words (bench/words.py)
# of 30, 120 and 480 KB in Shift_JIS, GBK and CP949, the median time of a run with a TEXT beyond
# ASCII that the set holds (強, 强, 강), with -e naming the bank's set and without, each as a ratio to the same run with an
# ASCII TEXT, in the same hyperfine run. Without -e the run is refused at a UTF-8 locale after
# the choice, which is its whole cost.
# Usage: bench/choice_cost.sh WORDS [PRECOMMA]   (default: build/precomma)
set -euo pipefail
words=$(realpath "$1")
precomma=$(realpath "${2:-build/precomma}")
command -v hyperfine >/dev/null || { echo "bench/choice_cost.sh: hyperfine is needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - "$words" <<'PY'
import random, sys
for list_name, charset in [("ja-kana", "shift_jis"), ("zh-hans", "gbk"), ("ko", "cp949")]:
    words = [l.split("\t")[0].strip() for l in open(f"{sys.argv[1]}/{list_name}.txt", encoding="utf-8")]
    for kb in (30, 120, 480):
        random.seed(kb)
        out, size = [], 0
        while size < kb * 1000:
            w = random.choice(words)
            line = f"{w}.wav=- {w},{random.randint(0, 3000)},{random.randint(0, 500)},-{random.randint(0, 1000)},{random.randint(0, 300)},{random.randint(0, 100)}\r\n"
            b = line.encode(charset, errors="ignore")
            out.append(b)
            size += len(b)
        open(f"{charset}-{kb}.ini", "wb").write(b"".join(out))
PY
echo "| bank | ASCII TEXT | -e, TEXT beyond | / ASCII | choosing, TEXT beyond | / ASCII |"
echo "| --- | --- | --- | --- | --- | --- |"
for bank in *.ini; do
  set_name=${bank%-*}
  case $set_name in shift_jis) text=_強 ;; gbk) text=_强 ;; *) text=_강 ;; esac
  hyperfine -N -i --style none --warmup 5 --runs "${RUNS:-40}" --export-json times.json \
    "$precomma $bank _C4" "$precomma -e ${set_name^^} $bank $text" "$precomma $bank $text" \
    >/dev/null 2>&1
  mapfile -t t < <(jq -r '.results[].median' times.json)
  awk -v b="$bank" -v a="${t[0]}" -v e="${t[1]}" -v c="${t[2]}" 'BEGIN {
    printf "| %s | %.2f ms | %.2f ms | %.2f | %.2f ms | %.2f |\n", b, a * 1000, e * 1000, e / a, c * 1000, c / a }'
done
