#!/usr/bin/env bash
# What the choice of character set costs a run: on voice banks of dictionary words (bench/words.py)
# of 30, 120 and 480 KB in Shift_JIS, GBK and CP949, the median time of a run with a TEXT beyond
# ASCII that the set holds (強, 强, 강), with -e naming the bank's set and without, each as a ratio to the same run with an
# ASCII TEXT, in the same hyperfine runs. Without -e the run is refused at a UTF-8 locale after
# the choice, which is its whole cost. ROUNDS rounds of RUNS runs (5 and 20).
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
# The machine's load drifts: the three commands take turns in rounds, and each ratio is the
# median of the rounds' ratios of medians.
for bank in *.ini; do
  set_name=${bank%-*}
  case $set_name in shift_jis) text=_強 ;; gbk) text=_强 ;; *) text=_강 ;; esac
  for round in $(seq "${ROUNDS:-5}"); do
    hyperfine -N -i --style none --warmup 3 --runs "${RUNS:-20}" --export-json "round-$round.json" \
      "$precomma $bank _C4" "$precomma -e ${set_name^^} $bank $text" "$precomma $bank $text" \
      >/dev/null 2>&1
  done
  python3 - "$bank" round-*.json <<'PY'
import json, statistics, sys
rounds = [[r["median"] for r in json.load(open(f))["results"]] for f in sys.argv[2:]]
ascii_text, named, chosen = (statistics.median(r[k] for r in rounds) for k in range(3))
ratio = lambda k: statistics.median(r[k] / r[0] for r in rounds)
print(f"| {sys.argv[1]} | {ascii_text * 1000:.2f} ms | {named * 1000:.2f} ms | {ratio(1):.2f} "
      f"| {chosen * 1000:.2f} ms | {ratio(2):.2f} |")
PY
  rm -f round-*.json
done
