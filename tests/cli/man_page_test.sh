#!/bin/sh
# The option texts of pixlette-batch agree: the manual page describes the
# options that --help lists, no more and no fewer, with the same short
# forms, and so does its Japanese translation; the synopsis of its reference
# page (docs/pixlette-batch.md) names each of them; and every manual page
# formats without a warning. The thumbnailer's page likewise describes the
# options its --help lists.
# usage: man_page_test.sh PIXLETTE_BATCH DOCS_DIR PIXLETTE_THUMBNAILER
set -eu
batch=$1 docs=$2 thumbnailer=$3
reference=$docs/pixlette-batch.md
fail() { echo "FAIL: $*"; exit 1; }

# -k: preconv reads the page's coding line, as man does.
for page in "$docs"/*.1 "$docs"/*/*.1; do
  warnings=$(groff -k -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed on $page"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

help_text=$("$batch" --help)
help_options=$(echo "$help_text" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
# The OPTIONS section's, not those of other programs in the examples. A
# hyphen inside a name is written "\-" in the page, as the ones before it.
man_section=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$docs/pixlette-batch.1")
man_options=$(echo "$man_section" | grep -oE -- '\\-\\-[a-z]([a-z]|\\-)*' | tr -d '\\' | sort -u)
ja_section=$(sed -n '/^\.SH オプション/,/^\.SH /p' "$docs/ja/pixlette-batch.1")
ja_options=$(echo "$ja_section" | grep -oE -- '\\-\\-[a-z]([a-z]|\\-)*' | tr -d '\\' | sort -u)
# The synopsis: the first code block of the reference's Synopsis section.
synopsis=$(awk '/^## / { section = $0 == "## Synopsis"; next }
  section && /^```/ { if (block) exit; block = 1; next }
  block { print }' "$reference")
[ -n "$synopsis" ] || fail "no synopsis in $reference"
synopsis_options=$(echo "$synopsis" | grep -oE -- '--[a-z][a-z-]*' | sort -u)
echo "--help:    $(echo $help_options)"
echo "manual:    $(echo $man_options)"
echo "japanese:  $(echo $ja_options)"
echo "synopsis:  $(echo $synopsis_options)"
[ "$help_options" = "$man_options" ] || fail "the manual page and --help name different options"
[ "$help_options" = "$ja_options" ] ||
  fail "the Japanese manual page and --help name different options"
[ "$help_options" = "$synopsis_options" ] ||
  fail "the synopsis of $reference and --help name different options"

# "-r, --recursive" in --help, ".BR \-r \", \" \-\-recursive" in the page.
help_short=$(echo "$help_text" | grep -oE -- '^  -[a-zA-Z0-9], --[a-z-]+' | sed 's/^  //' | sort)
man_short=$(echo "$man_section" | grep -E '^\.B[IR]* \\-[a-zA-Z0-9] ' |
  sed -E 's/^\.B[IR]* \\-([a-zA-Z0-9]) ", " ((\\-|[a-z])*).*/-\1, \2/' | tr -d '\\' | sort)
ja_short=$(echo "$ja_section" | grep -E '^\.B[IR]* \\-[a-zA-Z0-9] ' |
  sed -E 's/^\.B[IR]* \\-([a-zA-Z0-9]) ", " ((\\-|[a-z])*).*/-\1, \2/' | tr -d '\\' | sort)
echo "--help short: $(echo $help_short)"
echo "manual short: $(echo $man_short)"
[ "$help_short" = "$man_short" ] || fail "the manual page and --help give different short options"
[ "$help_short" = "$ja_short" ] || fail "the Japanese manual page and --help give different short options"

thumbnailer_help=$("$thumbnailer" --help | grep -oE -- '-[a-zA-Z], --[a-z-]+' | sort)
thumbnailer_man=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$docs/pixlette-thumbnailer.1" |
  grep -E '^\.BR \\-[a-zA-Z] ' | sed -E 's/^\.BR \\-([a-zA-Z]) ", " ((\\-|[a-z])*).*/-\1, \2/' |
  tr -d '\\' | sort)
echo "thumbnailer --help: $(echo $thumbnailer_help)"
echo "thumbnailer manual: $(echo $thumbnailer_man)"
[ -n "$thumbnailer_help" ] && [ "$thumbnailer_help" = "$thumbnailer_man" ] ||
  fail "pixlette-thumbnailer's manual page and --help give different options"
echo "ok"
