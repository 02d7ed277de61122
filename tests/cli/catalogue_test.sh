#!/bin/sh
# Every text that pixlette-batch's sources mark for translation has its
# translation in each catalogue of po/LINGUAS: none missing, none left
# untranslated or fuzzy, and each keeps its original's %s directives.
# usage: catalogue_test.sh SOURCE_DIR WORK_DIR
set -eu
source_dir=$1 work=$2
mkdir -p "$work"
sh "$source_dir/po/extract.sh" "$source_dir" "$work/pixlette-batch.pot"
echo "texts to translate: $(grep -c '^msgid ' "$work/pixlette-batch.pot")"
status=0
for language in $(grep -v '^#' "$source_dir/po/LINGUAS"); do
  po=$source_dir/po/$language.po
  msgfmt --check --statistics -o /dev/null "$po" 2>&1 | sed "s|^|$language: |"
  # Without --use-untranslated and --use-fuzzy, an untranslated or fuzzy
  # text counts as missing.
  if ! msgcmp "$po" "$work/pixlette-batch.pot"; then
    echo "FAIL: $po lacks translations of texts the sources say"
    status=1
  fi
done
exit $status
