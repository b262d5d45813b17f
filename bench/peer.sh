#!/usr/bin/env bash
# precomma's choice of character set beside a peer's: Google's compact_enc_det (the npm package
# ced, in bench/peer), which names a set from the bytes alone. For the generated families of
# bench/charset_choice.cc and the real banks of REAL (read where they are), the share of banks
# that precomma writes in their own set or refuses advising that set alone, at the system of the
# bank's own set, beside the share where ced names that set. ced never refuses: where it is
# wrong, a program that trusted it would damage the bank.
# Usage: bench/peer.sh [WORDS [REAL]]   (build/words and ../shared/real-banks; either is left
# out where absent.) SEEDS seeds from 0 (3); BENCH, the benchmark (build/charset_choice_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
words=${1:-build/words}
real=${2:-../shared/real-banks}
bench=${BENCH:-build/charset_choice_bench}
[[ -x $bench ]] || { echo "bench/peer.sh: no $bench: build it first" >&2; exit 2; }
command -v node >/dev/null || { echo "bench/peer.sh: node is needed" >&2; exit 2; }
if [[ ! -f bench/peer/node_modules/ced/build/Release/ced.node ]]; then
  (cd bench/peer && npm ci --no-audit --no-fund --loglevel=error)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

options=("--dump=$work/banks")
[[ -d $words ]] && options+=("--words=$words")
[[ -f $real/manifest.json ]] && options+=("--real=$real")
# The benchmark's own tables and exit status are CI's gate on damage; here only its verdict
# at each bank's own system counts, which it writes into the index beside each bank.
status=0
"$bench" "${options[@]}" "${SEEDS:-3}" >"$work/bench.txt" || status=$?
((status < 2)) || { cat "$work/bench.txt"; exit "$status"; }
grep -a -E "cases, [0-9]+ damaged" "$work/bench.txt"
cut -f 1 "$work/banks/index.tsv" | node bench/peer/ced.js >"$work/ced.tsv"

python3 - "$work/banks/index.tsv" "$work/ced.tsv" <<'PY'
import collections, sys

# ced's names (compact_enc_det's EncodingName) as the benchmark names the sets; its "ASCII"
# is ISO-8859-1, its "ASCII-7-bit" plain ASCII.
CED = {"SJS": "SHIFT_JIS", "CP932": "SHIFT_JIS", "X-KDDI-Shift_JIS": "SHIFT_JIS",
       "X-DoCoMo-Shift_JIS": "SHIFT_JIS", "X-SoftBank-Shift_JIS": "SHIFT_JIS",
       "GB": "GBK", "GBK": "GBK", "GB18030": "GBK", "EUC-CN": "GBK",
       "BIG5": "BIG5", "BIG5-CP950": "BIG5", "BIG5_HKSCS": "BIG5",
       "KSC": "CP949", "EUC-KR": "CP949",
       "CP1252": "WINDOWS-1252", "ASCII": "WINDOWS-1252", "ISO-8859-15": "WINDOWS-1252",
       "UTF8": "UTF-8", "ASCII-7-bit": "ASCII", "EUC-JP": "EUC-JP"}
named = {}
for line in open(sys.argv[2], encoding="utf-8"):
    name, path = line.rstrip("\n").split("\t", 1)
    named[path] = name
BANDS = ["1-2", "3-5", "10-30", "100-1000"]
RIGHT = {"written", "advised"}

def ours(saved):
    return {"UTF-8 with a mark": "UTF-8"}.get(saved, saved)

def pct(part, whole):
    return f"{100 * part // whole}%" if whole else "-"

# By row and band: [banks, precomma written or advised, ced right]; ced's wrong names by row;
# and where ced is wrong, what precomma did.
cells = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0, 0]))
wrong_names = collections.defaultdict(collections.Counter)
when_ced_wrong = {"generated": collections.Counter(), "real": collections.Counter()}
real = collections.defaultdict(lambda: [0, 0, 0, 0])
real_names = collections.defaultdict(collections.Counter)
for line in open(sys.argv[1], encoding="utf-8"):
    path, part, family, saved, band, outcome = line.rstrip("\n").split("\t")
    name = named[path]
    ced_right = CED.get(name) == ours(saved)
    if part == "real":
        row = real[saved]
        row[0] += 1
        row[1] += outcome in RIGHT
        row[2] += outcome == "damaged"
        row[3] += ced_right
        real_names[saved][name] += 1
        if not ced_right and saved != "ASCII":
            when_ced_wrong["real"][outcome] += 1
        continue
    # UTF-8 banks of every family in one row each: their set is the same whatever the words.
    key = family if not saved.startswith("UTF-8") else f"every family in {saved}"
    cell = cells[key][band]
    cell[0] += 1
    cell[1] += outcome in RIGHT
    cell[2] += ced_right
    if not ced_right:
        wrong_names[key][name] += 1
        when_ced_wrong["generated"][outcome] += 1

print("\nGenerated families, at the system of the bank's own set: precomma written or advised"
      " / ced right\n")
print("| family, saved in | " + " | ".join(BANDS) + " | ced's commonest wrong name |")
print("| --- " * (len(BANDS) + 2) + "|")
for key in sorted(cells, key=lambda k: (k.startswith("every"), k)):
    row = [f"{pct(c[1], c[0])} / {pct(c[2], c[0])}" if (c := cells[key][b])[0] else "-"
           for b in BANDS]
    common = wrong_names[key].most_common(1)
    print(f"| {key} | " + " | ".join(row) + f" | {common[0][0] if common else ''} |")
if real:
    print("\nReal banks, at the system of the bank's own set:\n")
    print("| saved in | files | precomma written or advised | precomma damaged | ced right "
          "| ced's names |")
    print("| --- | --- | --- | --- | --- | --- |")
    for saved, (files, right, damaged, ced_right) in sorted(real.items()):
        names = ", ".join(f"{n} {c}" for n, c in real_names[saved].most_common())
        if saved == "ASCII":
            # Plain ASCII goes in as it is in any set: precomma has no set to choose.
            print(f"| ASCII | {files} | - | - | {pct(ced_right, files)} | {names} |")
        else:
            print(f"| {saved} | {files} | {pct(right, files)} | {damaged} "
                  f"| {pct(ced_right, files)} | {names} |")
for part, outcomes in when_ced_wrong.items():
    total = sum(outcomes.values())
    said = ", ".join(f"{o} {c}" for o, c in outcomes.most_common()) or "none"
    print(f"\n{part} banks where ced names another set: {total}; precomma at home: {said}")
PY
