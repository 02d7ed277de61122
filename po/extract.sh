#!/bin/sh
# Writes the template of pixlette-batch's messages (a .pot file) from the
# sources: _() and N_() mark the program's own texts, P_() those with a
# plural, Words() a failure's words where it is thrown. Comments that start
# with "TRANSLATORS:" go with the text that follows them.
# usage: extract.sh SOURCE_DIR OUTPUT.pot
set -eu
source_dir=$1 output=$2
cd "$source_dir"
# Every folder whose code pixlette-batch runs; the window (app/) has no
# catalogue: its texts are its own Japanese ones.
find cli core collection thumbnail formats pixels metadata batch settings browse desktop \
    -name '*.cc' -o -name '*.h' 2>/dev/null | LC_ALL=C sort >"$output.files"
xgettext --language=C++ --from-code=UTF-8 --add-comments=TRANSLATORS: --sort-by-file \
  --add-location=file \
  --keyword=_ --keyword=N_ --keyword=P_:1,2 --keyword=Words:1 \
  --flag=_:1:c-format --flag=P_:1:c-format --flag=P_:2:c-format \
  --flag=Words:1:c-format \
  --package-name=Pixlette --msgid-bugs-address=developers@pixlette.org \
  --files-from="$output.files" --output="$output"
rm -f "$output.files"
