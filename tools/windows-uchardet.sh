#!/usr/bin/env bash
# Builds uchardet, the character set detector that precomma links in, from Debian's source
# package with mingw-w64 for Windows ARCH (i686 or x86_64), as a static library installed
# under PREFIX. Adds a deb-src entry for Debian's main archive where the system has none,
# which needs root.
# Usage: tools/windows-uchardet.sh ARCH PREFIX
set -euo pipefail
[[ $# == 2 ]] || { echo "usage: $0 ARCH PREFIX" >&2; exit 2; }
arch=$1
prefix=$(realpath -m "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
[[ -f $prefix/lib/libuchardet.a ]] && exit 0

if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  . /etc/os-release
  cat >/etc/apt/sources.list.d/precomma-deb-src.sources <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $VERSION_CODENAME
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  apt-get update -qq
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get source -qq uchardet 2>&1 | grep -v '^W: Download is performed unsandboxed' || true)
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'uchardet-*' | head -n 1)
[[ -n $source_dir ]] || { echo "$0: apt-get source uchardet gave no source" >&2; exit 1; }
cmake -S "$source_dir" -B "$work/build" -G Ninja --toolchain "$root/cmake/mingw-w64-$arch.cmake" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_BINARY=OFF -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -Wno-dev -Wno-deprecated >/dev/null
cmake --build "$work/build" >/dev/null
cmake --install "$work/build" >/dev/null
echo "uchardet for $arch Windows: $prefix"
