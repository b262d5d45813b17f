#!/usr/bin/env bash
# Writes src/charset/language_frequencies.inc anew from the character frequency tables of Debian's
# uchardet source package (tools/debian-source.sh), with tools/language_frequencies.py.
# Usage: tools/language-frequencies.sh [OUTPUT]   (default: src/charset/language_frequencies.inc)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
output=${1:-$root/src/charset/language_frequencies.inc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_dir=$("$root/tools/debian-source.sh" uchardet "$work")
python3 "$root/tools/language_frequencies.py" "$source_dir" >"$work/frequencies.inc"
mv "$work/frequencies.inc" "$output"
