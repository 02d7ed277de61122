#!/bin/sh
# A collection split over two GNU parallel workers, each a pixlette-batch fed
# its share of a find -print0 listing, writes the very files one --recursive
# run writes; a second split run with --update writes nothing.
# usage: parallel_test.sh PIXLETTE_BATCH DATA_DIR
set -eu
batch=$(readlink -f "$1") data=$(readlink -f "$2")
fail() { echo "FAIL: $*"; exit 1; }
command -v parallel >/dev/null || fail "GNU parallel is not installed (tools/install-deps.sh installs it)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
org=$work/photos
# Names with blanks and a line break travel whole through -print0 and -0.
for folder in "" "2023" "2024/day one" "2024/day
two"; do
  mkdir -p "$org/$folder"
  i=0
  for fixture in batch-320x240.jpg batch-48x64.jpg batch-1000x5.jpg progressive.jpg grayscale.jpg; do
    i=$((i + 1))
    cp "$data/$fixture" "$org/$folder/IMG $i.JPG"
  done
done
total=$(find "$org" -name '*.JPG' -printf . | wc -c)
mkdir "$work/one" "$work/split"

"$batch" -q --recursive --jobs 2 "$org" "$work/one" || fail "the --recursive run failed"

# Two workers at once, 3 paths a share, one job each. --pipe cuts the input
# at --recend, which -0 leaves at the line break: a NUL-ended list needs
# --recend '\0' so that a name with a line break stays whole.
run_split() {
  (cd "$org" && find . -name '*.JPG' -print0) |
    (cd "$org" && parallel --pipe --recend '\0' -N 3 -j 2 \
      "$batch" -q --jobs 1 "$@" --null --files-from - . "$work/split")
}
run_split --update || fail "the split run failed"
diff -r -x .pixlette-batch "$work/one" "$work/split" || fail "the split run wrote other files"
[ "$(find "$work/split" -name 'tny*' -type f -printf . | wc -c)" -eq 20 ] || fail "not 20 thumbnails"

# Again: every thumbnail is up to date, so none is written.
before=$(find "$work/split" -name 'tny*' -printf '%p %T@ %i\n' | sort)
out=$(run_split --update --report json)
written=$(printf '%s\n' "$out" | grep -c '"status":"written"' || true)
uptodate=$(printf '%s\n' "$out" | grep -c '"status":"up-to-date"' || true)
[ "$written" -eq 0 ] || fail "$written thumbnails written again"
[ "$uptodate" -eq "$total" ] || fail "$uptodate of $total up to date"
after=$(find "$work/split" -name 'tny*' -printf '%p %T@ %i\n' | sort)
[ "$before" = "$after" ] || fail "thumbnails were touched"
echo "ok: $total originals, split over 2 workers"
