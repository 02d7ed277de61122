#!/usr/bin/env bash
# Times the preview of one click on a 20-megapixel photograph (load, fit into
# 128 x 128, the thumbnail's decode and sampling, the pixmap) and measures the
# peak memory of a process that makes one such preview.
#
#   bench/preview-bench.sh [--repeat N] [FILE...]
#
#   FILE...      time these JPEG files instead of the corpus's 20-megapixel
#                baseline and progressive photographs
#   --repeat N   Google Benchmark repetitions (default 5); medians are reported
#
# The corpus (bench/make-corpus.sh --small) is kept in bench/corpus-small and
# made again only when missing. Goal: a 20-megapixel baseline photograph
# previewed in 80 ms or less. Times are wall and CPU time; on a busy machine
# the CPU time is the one to read. Peak memory is /usr/bin/time -v's
# "Maximum resident set size", beside that of the same process previewing a
# 64 x 48 picture (what Qt itself takes).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

repeat=5
files=()
while [ $# -gt 0 ]; do
  case $1 in
    --repeat) repeat=${2:?--repeat needs a number}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "preview-bench: unknown argument '$1'" >&2; exit 2 ;;
    *) files+=("$1") ;;
  esac
  shift
done
check_repeat preview-bench

tools/install-deps.sh --bench

build_bench --gui preview_bench
bench=build-bench-gui/bench/preview_bench

if [ ${#files[@]} -eq 0 ]; then
  corpus=bench/corpus-small
  ensure_corpus small "$corpus"
  files=("$corpus"/baseline-20mp/*.JPG "$corpus"/progressive-20mp/*.JPG)
fi

echo "== timing: $repeat repetitions, $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" "${files[@]}" --benchmark_repetitions="$repeat" --benchmark_report_aggregates_only=true \
  2>/dev/null | grep -E '^(Benchmark|-|preview|decode).*' | grep -v -E '_(mean|stddev|cv) '

echo "== peak memory of one preview (maximum resident set)"
peak() {
  /usr/bin/time -v "$bench" --once "$1" 2>&1 >/dev/null |
    awk -F': ' '/Maximum resident set size/ { printf "%.1f MiB", $2 / 1024 }'
}
for f in "${files[@]}" tests/data/baseline_420.jpg; do
  printf '   %-66s %s\n' "$f" "$(peak "$f")"
done
