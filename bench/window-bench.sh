#!/usr/bin/env bash
# Times the window's batch ("ネール作成" with every photograph selected, the
# window offscreen) against pixlette-batch with the same number of workers
# (one per processor), on the same photographs: once with the options menu
# all unchecked (the forerunner's drawing), once with smooth, upright and
# fill the box checked against pixlette-batch --smooth --auto-orient --crop,
# once writing WebP with the public metadata (smooth and upright) against
# --smooth --auto-orient --format webp --metadata public, and once writing
# AVIF with all the metadata against --format avif --metadata keep.
#
#   bench/window-bench.sh [--repeat N] PHOTOS
#
#   PHOTOS       a folder of *.JPG photographs, such as the 48 that
#                bench/make-corpus.sh --full DIR makes in DIR/photos
#   --repeat N   timed rounds of each (default 5), interleaved; medians reported
#
# Goal: the window's batch takes at most 1.15 x the time of pixlette-batch,
# with and without the options, and writes the same files. Each is timed by
# the wall clock and by processor time (every thread's user and system
# time); on a machine that others use, the processor time is the one to
# read. The number of workers is that of the processors the script may run
# on: `taskset -c 3 bench/window-bench.sh ...` gives both one worker. Both write into
# folders of their own under bench/out-window. Exit status 0 unless a step
# fails; a missed goal is reported, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=5 photos=
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=${2:?--repeat needs a number}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "window-bench: unknown argument '$1'" >&2; exit 2 ;;
    *) photos=$1 ;;
  esac
  shift
done
[ -n "$photos" ] || { echo "usage: bench/window-bench.sh [--repeat N] PHOTOS" >&2; exit 2; }
check_repeat window-bench

tools/install-deps.sh --bench
build_bench --gui window_batch_bench pixlette-batch
window=build-bench-gui/bench/window_batch_bench
batch=build-bench-gui/bin/pixlette-batch

out=bench/out-window
rm -rf "$out"
jobs=$(nproc)
files=("$photos"/*.JPG)
# The two configurations: the window's items, pixlette-batch's options.
configs=(plain options webp avif)
declare -A items=([plain]="" [options]="smooth,upright,crop" [webp]="smooth,upright,webp,public"
  [avif]="avif,keep")
declare -A flags=([plain]="" [options]="--smooth --auto-orient --crop"
  [webp]="--smooth --auto-orient --format webp --metadata public" [avif]="--format avif --metadata keep")
for c in "${configs[@]}"; do mkdir -p "$out/$c/window" "$out/$c/batch"; done
# Each prints the round's wall-clock and processor seconds.
run_window() { "$window" "$photos" "$out/$1/window" 1 ${items[$1]} 2>/dev/null; }
# shellcheck disable=SC2086  # the flags are words
run_batch() {
  /usr/bin/time -f '%e %U %S' "$batch" --window --quiet --jobs "$jobs" ${flags[$1]} "$photos" \
    "$out/$1/batch" 2>&1 >/dev/null | tail -n 1 | awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }'
}

echo "== timing: ${#files[@]} files, $jobs workers, $repeat rounds, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for c in "${configs[@]}"; do run_window "$c" >/dev/null; run_batch "$c" >/dev/null; done  # warm up
declare -A t_window t_batch c_window c_batch
for ((round = 0; round < repeat; round++)); do
  for c in "${configs[@]}"; do
    if ((round % 2)); then
      read -r bw bc < <(run_batch "$c"); read -r ww wc < <(run_window "$c")
    else
      read -r ww wc < <(run_window "$c"); read -r bw bc < <(run_batch "$c")
    fi
    t_window[$c]+="$ww " t_batch[$c]+="$bw " c_window[$c]+="$wc " c_batch[$c]+="$bc "
    echo "   round $((round + 1)) $c: window ${ww}s (processor ${wc}s)," \
      "pixlette-batch ${bw}s (processor ${bc}s)"
  done
done
echo "== results (load average now $(cut -d' ' -f1-3 /proc/loadavg))"
for c in "${configs[@]}"; do
  cmp -s <(cd "$out/$c/window" && cat tny*) <(cd "$out/$c/batch" && cat tny*) &&
    same="the same files" || same="FILES DIFFER"
  echo "   $c: pixlette-batch --jobs $jobs ${flags[$c]}; $same"
  for clock in wall processor; do
    # shellcheck disable=SC2086  # the times are words
    if [ $clock = wall ]; then
      m_window=$(median ${t_window[$c]}) m_batch=$(median ${t_batch[$c]})
    else
      m_window=$(median ${c_window[$c]}) m_batch=$(median ${c_batch[$c]})
    fi
    ratio=$(ratio "$m_window" "$m_batch")
    verdict=$(awk -v r="$ratio" 'BEGIN { print r <= 1.15 ? "met" : "MISSED" }')
    echo "   $c, $clock: median window ${m_window}s, pixlette-batch ${m_batch}s," \
      "window / pixlette-batch $ratio   (goal <= 1.15: $verdict)"
  done
done
