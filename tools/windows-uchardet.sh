#!/usr/bin/env bash
# Builds uchardet, the character set detector that precomma links in, from Debian's source
# package (tools/debian-source.sh) with mingw-w64 for Windows ARCH (i686 or x86_64), as a
# static library installed under PREFIX.
# Usage: tools/windows-uchardet.sh ARCH PREFIX
set -euo pipefail
[[ $# == 2 ]] || { echo "usage: $0 ARCH PREFIX" >&2; exit 2; }
arch=$1
prefix=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
[[ -f $prefix/lib/libuchardet.a ]] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source_dir=$("$root/tools/debian-source.sh" uchardet "$work")
cmake -S "$source_dir" -B "$work/build" -G Ninja --toolchain "$root/cmake/mingw-w64-$arch.cmake" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_BINARY=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev -Wno-deprecated >/dev/null
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" >/dev/null
echo "uchardet for $arch Windows: $prefix"
