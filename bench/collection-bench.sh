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
#              to exit (goal: under 0.2 s)
#   recording  a full `pixlette-batch --jobs 2` run over PHOTOS into an empty
#              DEST with --update against the same run without it, interleaved
#              (goal: at most 1.05 times)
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
    -h|--help) usage; exit 0 ;;
    -*) echo "collection-bench: unknown argument '$1'" >&2; exit 2 ;;
    *) photos=$(readlink -f "$1") ;;
  esac
  shift
done
check_repeat collection-bench

tools/install-deps.sh --bench
build_bench pixlette-batch tree_bench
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
"$batch" --window -q --recursive --update "$out/photos" "$out/thumbs"
t_update=()
for _ in $(seq "$repeat"); do
  t_update+=("$(seconds "$batch" --window -q --recursive --update "$out/photos" "$out/thumbs")")
done
summary=$("$batch" --window --recursive --update "$out/photos" "$out/thumbs")
echo "   $summary"
m_update=$(median "${t_update[@]}")
echo "   median ${m_update}s (goal: under 0.2 s) over ${t_update[*]}"

[ -n "$photos" ] || { echo "== recording, parallel: left out (no PHOTOS given)"; exit 0; }
echo "== recording: a full run over $photos with --update against one without"
full_run() {
  rm -rf "$out/full" && mkdir "$out/full"
  "$batch" --window -q --jobs 2 "$@" "$photos" "$out/full"
}
t_with=() t_without=()
for round in $(seq "$repeat"); do
  if [ $((round % 2)) = 1 ]; then
    t_with+=("$(seconds full_run --update)"); t_without+=("$(seconds full_run)")
  else
    t_without+=("$(seconds full_run)"); t_with+=("$(seconds full_run --update)")
  fi
done
m_with=$(median "${t_with[@]}") m_without=$(median "${t_without[@]}")
echo "   median: --update ${m_with}s, without ${m_without}s (ratio $(ratio "$m_with" "$m_without"), goal <= 1.05)"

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
    parallel --pipe --recend '\0' -N 60 -j 2 "$batch" --window -q --jobs 1 --null --files-from - . "$out/split")
}
jobs_run() {
  rm -rf "$out/jobs2" && mkdir "$out/jobs2"
  "$batch" --window -q --recursive --jobs 2 "$out/collection" "$out/jobs2"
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
