#!/usr/bin/env bash
# Times how soon the window's batch answers Escape: the window offscreen, a
# batch of many 20-megapixel photographs with every original selected, one
# worker for each processor; Escape is pressed a while after the click, and
# the time from the key to the box that ends the batch is taken (the window
# sees the key when the batch next lets it look, as it sees one of the
# keyboard). Rounds with the forerunner's drawing, with smooth, and writing
# WebP with the public metadata and AVIF with all of it.
#
#   bench/stop-bench.sh [--repeat N] [--copies N] [--after SECONDS] [PHOTO]
#
#   PHOTO         the photograph the batch is made of (default: the 20-megapixel
#                 baseline one of bench/make-corpus.sh --full, made in
#                 bench/corpus-full when it is not there)
#   --repeat N    rounds of each (default 5); medians and the slowest reported
#   --copies N    the batch's originals: links to PHOTO (default 300)
#   --after S     seconds from the click to the key (default 0.3)
#
# Goal: the box comes at most 0.3 s after the key. The batch's folders are
# made under a temporary folder and removed. Exit status 0 unless a step
# fails; a missed goal is reported, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=5 copies=300 after=0.3 photo=
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=${2:?--repeat needs a number}; shift ;;
    --copies) copies=${2:?--copies needs a number}; shift ;;
    --after) after=${2:?--after needs seconds}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "stop-bench: unknown argument '$1'" >&2; exit 2 ;;
    *) photo=$1 ;;
  esac
  shift
done
check_repeat stop-bench
if [ -z "$photo" ]; then
  shopt -s nullglob
  found=(bench/corpus-full/baseline-20mp/*.JPG)
  if [ ${#found[@]} -eq 0 ]; then
    ensure_corpus full bench/corpus-full
    found=(bench/corpus-full/baseline-20mp/*.JPG)
  fi
  photo=${found[0]}
fi
photo=$(realpath "$photo")

tools/install-deps.sh --bench
build_bench --gui window_batch_bench
window=build-bench-gui/bench/window_batch_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/stop-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/photos" "$work/out"
for ((i = 0; i < copies; i++)); do ln -s "$photo" "$work/photos/$(printf 'p%05d.JPG' "$i")"; done

configs=(plain smooth webp avif)
declare -A items=([plain]="" [smooth]="smooth" [webp]="smooth,upright,webp,public"
  [avif]="smooth,avif,keep")
echo "== $copies links to $(basename "$photo"), $(nproc) workers, Escape ${after}s after the click," \
  "$repeat rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A answers made
for c in "${configs[@]}"; do
  # Each line: wall, processor, seconds from the key to the box, thumbnails made.
  while read -r _ _ answer count; do
    answers[$c]+="$answer " made[$c]+="$count "
  done < <("$window" "$work/photos" "$work/out" "$repeat" "${items[$c]}" "$after" 2>/dev/null)
done
echo "== results (load average now $(cut -d' ' -f1-3 /proc/loadavg))"
for c in "${configs[@]}"; do
  # shellcheck disable=SC2086  # the times are words
  m=$(median ${answers[$c]}) slowest=$(printf '%s\n' ${answers[$c]} | sort -n | tail -n 1)
  verdict=$(awk -v s="$slowest" 'BEGIN { print s <= 0.3 ? "met" : "MISSED" }')
  echo "   $c (${items[$c]:-nothing checked}): key to box median ${m}s, slowest ${slowest}s" \
    "(goal <= 0.3: $verdict); made before the stop: ${made[$c]}of $copies"
done
