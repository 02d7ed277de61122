#!/usr/bin/env bash
# Times the window's batch ("ネール作成" with every photograph selected, the
# window offscreen) against pixlette-batch with the same number of workers
# (one per processor), on the same photographs.
#
#   bench/window-bench.sh [--repeat N] PHOTOS
#
#   PHOTOS       a folder of *.JPG photographs, such as the 48 that
#                bench/make-corpus.sh --full DIR makes in DIR/photos
#   --repeat N   timed rounds of each (default 5), interleaved; medians reported
#
# Goal: the window's batch takes at most 1.15 x the time of pixlette-batch.
# Both write into folders of their own under bench/out-window. Exit status 0
# unless a step fails; a missed goal is reported, not failed.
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
mkdir -p "$out/window" "$out/batch"
jobs=$(nproc)
files=("$photos"/*.JPG)
run_window() { "$window" "$photos" "$out/window" 1 2>/dev/null; }
run_batch() { seconds "$batch" --quiet --jobs "$jobs" "$photos" "$out/batch"; }

echo "== timing: ${#files[@]} files, $jobs workers, $repeat rounds"
run_window >/dev/null; run_batch >/dev/null  # warm the page cache and the binaries
t_window=() t_batch=()
for ((round = 0; round < repeat; round++)); do
  if ((round % 2)); then
    b=$(run_batch); w=$(run_window)
  else
    w=$(run_window); b=$(run_batch)
  fi
  t_window+=("$w") t_batch+=("$b")
  echo "   round $((round + 1)): window ${w}s, pixlette-batch ${b}s"
done
m_window=$(median "${t_window[@]}") m_batch=$(median "${t_batch[@]}")
ratio=$(ratio "$m_window" "$m_batch")
verdict=$(awk -v r="$ratio" 'BEGIN { print r <= 1.15 ? "met" : "MISSED" }')
cmp -s <(cd "$out/window" && cat tny*) <(cd "$out/batch" && cat tny*) &&
  same="the same files" || same="FILES DIFFER"
echo "== results"
echo "   median: window ${m_window}s, pixlette-batch --jobs $jobs ${m_batch}s"
echo "   window / pixlette-batch: $ratio   (goal <= 1.15: $verdict); $same"
