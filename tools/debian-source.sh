#!/usr/bin/env bash
# Unpacks the source of Debian's package PACKAGE into DIR (made if missing) and prints the
# folder that holds it. Where the system has no deb-src entry, adds one for each of its deb
# entries of its release, which needs root.
# Usage: tools/debian-source.sh PACKAGE DIR
set -euo pipefail
[[ $# == 2 ]] || { echo "usage: $0 PACKAGE DIR" >&2; exit 2; }
package=$1
mkdir -p "$2"
dir=$(realpath "$2")

# The source entries follow the system's own entries for its release: the same archive, or
# mirror, and key. The deb822 ones, from .sources files:
deb822_src_entries() {
  local codename=$1 file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file ]] || continue
    awk -v codename="$codename" '
      function flush() {
        if (is_deb && has_suite) printf "%s\n", stanza
        stanza = ""; is_deb = has_suite = 0
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { is_deb = $0 ~ /[ \t]deb([ \t]|$)/; $0 = "Types: deb-src" }
      /^Suites:/ { for (i = 2; i <= NF; ++i) if ($i == codename) has_suite = 1 }
      { stanza = stanza $0 "\n" }
      END { flush() }' "$file"
  done
}

# and the one-line ones, from sources.list and .list files.
one_line_src_entries() {
  local codename=$1 file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $file ]] || continue
    awk -v codename="$codename" '
      $1 == "deb" {
        line = $0
        sub(/\[[^]]*\][ \t]*/, "", line)
        split(line, field)
        if (field[3] == codename) { sub(/^deb/, "deb-src"); print }
      }' "$file"
  done
}

if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  . /etc/os-release
  stanzas=$(deb822_src_entries "$VERSION_CODENAME")
  lines=$(one_line_src_entries "$VERSION_CODENAME")
  [[ -n $stanzas$lines ]] || {
    echo "$0: no deb entry for $VERSION_CODENAME to take a deb-src entry from" >&2
    exit 1
  }
  [[ -z $stanzas ]] || printf '%s\n' "$stanzas" >/etc/apt/sources.list.d/precomma-deb-src.sources
  [[ -z $lines ]] || printf '%s\n' "$lines" >/etc/apt/sources.list.d/precomma-deb-src.list
  apt-get update -qq >&2
fi
(cd "$dir" && apt-get source -qq "$package" 2>&1 | grep -v '^W: Download is performed unsandboxed' ||
  true) >&2
source_dir=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
[[ -n $source_dir ]] || { echo "$0: apt-get source $package gave no source" >&2; exit 1; }
echo "$source_dir"
