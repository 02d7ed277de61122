#!/bin/sh
# The manual page of pixlette-batch describes the options that --help lists,
# no more and no fewer, and every manual page formats without a warning.
# usage: man_page_test.sh PIXLETTE_BATCH DOCS_DIR
set -eu
batch=$1 docs=$2
fail() { echo "FAIL: $*"; exit 1; }

for page in "$docs"/*.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed on $page"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

help_options=$("$batch" --help | grep -oE -- '--[a-z][a-z-]*' | sort -u)
# The OPTIONS section's, not those of other programs in the examples. A
# hyphen inside a name is written "\-" in the page, as the ones before it.
man_options=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$docs/pixlette-batch.1" |
  grep -oE -- '\\-\\-[a-z]([a-z]|\\-)*' | tr -d '\\' | sort -u)
echo "--help: $(echo $help_options)"
echo "manual: $(echo $man_options)"
[ "$help_options" = "$man_options" ] || fail "the manual page and --help name different options"
echo "ok"
