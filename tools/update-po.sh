#!/usr/bin/env bash
# Makes po/precomma.pot anew from the sources, and merges it into each po/LANG.po: a message
# added or changed comes out untranslated or fuzzy there, for its translators.
#   tools/update-po.sh          update the catalogues
#   tools/update-po.sh --check  fail where po/precomma.pot is not what the sources make
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(precomma VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
made=$(mktemp)
trap 'rm -f "$made"' EXIT
git ls-files 'src/*.cc' 'src/*.h' | grep -v -e '_test\.cc$' -e '^src/testing/' | LC_ALL=C sort |
  xgettext --files-from=- --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ \
    --flag=Format:1:c-format --add-comments=TRANSLATORS: --package-name=precomma \
    --package-version="$version" --msgid-bugs-address=precomma@invalid --no-wrap \
    --copyright-holder="The precomma developers" --output="$made"
# The date of making changes nothing that a catalogue holds.
sed -i '/^"POT-Creation-Date: /d' "$made"
if [[ ${1:-} == --check ]]; then
  # Where each message stands in the sources moves with every change; its words do not.
  if ! cmp -s <(grep -v '^#: ' "$made") <(grep -v '^#: ' po/precomma.pot); then
    diff -u po/precomma.pot "$made" || true
    echo "po/precomma.pot is not what the sources make: run tools/update-po.sh" >&2
    exit 1
  fi
  exit 0
fi
cp "$made" po/precomma.pot
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-wrap "$po" po/precomma.pot
done
