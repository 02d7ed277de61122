#!/usr/bin/env bash
# pixlette-batch over whole collections.
#
#   bench/collection-bench.sh [--repeat N] [PHOTOS]
#
#   --repeat N   timed rounds of each step (default 5); medians reported
#   PHOTOS       a folder of *.JPG photographs for the GNU parallel step, such
#                as the 48 that bench/make-corpus.sh --full DIR makes in
#                DIR/photos;
#                without it that step is left out
#
# Steps:
#   listing    WalkTree over 100,000 "*.JPG" files in 1,000 folders, the
#              names cached (Google Benchmark, build-bench/bench/tree_bench)
#   --update   a second `pixlette-batch --recursive --update` run over 10,000
#              unchanged photos in 100 folders: the whole process, from start
#              to exit (goal: well under 1 s)
#   parallel   a collection of 10 folders, each holding PHOTOS (hard links),
#              split over two local GNU parallel workers (a find -print0
#              listing, 60 photos a share, each share a `pixlette-batch
#              --jobs 1 --files-from -`) against one `pixlette-batch
#              --recursive --jobs 2` run, interleaved
# The trees are made under bench/out-collection and removed at the end. Exit
# status 0 unless a step fails; a missed goal is reported, not failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=5 photos=
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=${2:?--repeat needs a number}; shift ;;
    -h|--help) sed -n '2,/^set -e/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "collection-bench: unknown argument '$1'" >&2; exit 2 ;;
    *) photos=$(readlink -f "$1") ;;
  esac
  shift
done
[[ $repeat =~ ^[1-9][0-9]*$ ]] || { echo "collection-bench: --repeat needs a number >= 1" >&2; exit 2; }

tools/install-deps.sh --bench
echo "== building (Release)"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPIXLETTE_GUI=OFF -DPIXLETTE_TESTS=OFF \
  >/dev/null
cmake --build build-bench -j2 --target pixlette-batch tree_bench >/dev/null
batch=$(readlink -f build-bench/bin/pixlette-batch)

out=$(readlink -f bench)/out-collection
rm -rf "$out"
mkdir -p "$out"
trap 'rm -rf "$out"' EXIT


echo "== listing: 100,000 files in 1,000 folders"
build-bench/bench/tree_bench --benchmark_repetitions="$repeat" \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^(Benchmark|BM_)' | grep -vE '_(mean|stddev|cv) '

echo "== --update: a second run over 10,000 unchanged photos"
mkdir -p "$out/photos" "$out/thumbs"
for f in $(seq -w 0 99); do
  mkdir "$out/photos/$f"
  for i in $(seq -w 0 99); do cp tests/data/batch-320x240.jpg "$out/photos/$f/IMG_$i.JPG"; done
done
"$batch" -q --recursive --update "$out/photos" "$out/thumbs"
t_update=()
for _ in $(seq "$repeat"); do
  t_update+=("$(seconds "$batch" -q --recursive --update "$out/photos" "$out/thumbs")")
done
summary=$("$batch" --recursive --update "$out/photos" "$out/thumbs")
echo "   $summary"
m_update=$(median "${t_update[@]}")
echo "   median ${m_update}s (goal: well under 1 s) over ${t_update[*]}"

[ -n "$photos" ] || { echo "== parallel: left out (no PHOTOS given)"; exit 0; }
mkdir "$out/collection"
for f in $(seq 0 9); do
  mkdir "$out/collection/$f"
  cp -l "$photos"/*.JPG "$out/collection/$f/" 2>/dev/null || cp "$photos"/*.JPG "$out/collection/$f/"
done
count=$(find "$out/collection" -name '*.JPG' -printf . | wc -c)
echo "== parallel: $count photos (10 x $photos), two GNU parallel workers against --jobs 2"
split_run() {
  rm -rf "$out/split" && mkdir "$out/split"
  (cd "$out/collection" && find . -name '*.JPG' -print0 |
    parallel --pipe --recend '\0' -N 60 -j 2 "$batch" -q --jobs 1 --null --files-from - . "$out/split")
}
jobs_run() {
  rm -rf "$out/jobs2" && mkdir "$out/jobs2"
  "$batch" -q --recursive --jobs 2 "$out/collection" "$out/jobs2"
}
t_split=() t_jobs=()
for round in $(seq "$repeat"); do
  if [ $((round % 2)) = 1 ]; then
    t_split+=("$(seconds split_run)"); t_jobs+=("$(seconds jobs_run)")
  else
    t_jobs+=("$(seconds jobs_run)"); t_split+=("$(seconds split_run)")
  fi
done
diff -r "$out/split" "$out/jobs2" >/dev/null || { echo "the two runs wrote different files" >&2; exit 1; }
m_split=$(median "${t_split[@]}") m_jobs=$(median "${t_jobs[@]}")
echo "   median: parallel -j 2 ${m_split}s, --jobs 2 ${m_jobs}s (ratio $(ratio "$m_split" "$m_jobs"))"
