#!/usr/bin/env bash
# Instructions that pixlette-batch runs over each format's folder, counted by
# valgrind's callgrind: a measure of the work done that a shared, busy
# machine does not disturb, for comparing two builds (before and after a
# change) where processor times are too noisy.
#
#   bench/instructions.sh [--corpus DIR] [--formats "heic png"] [--boxes "128x128 400x300"]
#                         BINARY...
#
#   --corpus DIR    the folders of bench/make-corpus.sh --formats (default:
#                   bench/corpus-formats)
#   --formats LIST  the folders counted (default: heic png)
#   --boxes LIST    the boxes (default: 128x128 400x300)
#   BINARY          each pixlette-batch to count; one worker, threads
#                   included, with the commands of bench/formats-bench.sh:
#                   --window --all-formats, and that with --resample lanczos
#
# Prints one line a format, box, drawing and binary: the instructions in
# millions, and the ratio to the first binary's.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

corpus=bench/corpus-formats formats="heic png" boxes="128x128 400x300"
binaries=()
while [ $# -gt 0 ]; do
  case $1 in
    --corpus) corpus=${2:?--corpus needs a folder}; shift ;;
    --formats) formats=${2:?--formats needs a list}; shift ;;
    --boxes) boxes=${2:?--boxes needs a list}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "instructions: unknown option '$1'" >&2; exit 2 ;;
    *) binaries+=("$(realpath "$1")") ;;
  esac
  shift
done
[ ${#binaries[@]} -gt 0 ] || { echo "instructions: name a pixlette-batch to count" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "instructions: needs valgrind" >&2; exit 1; }
corpus=$(realpath "$corpus")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The instructions of one run, all threads.
count() {  # out-dir command...
  local out=$1
  shift
  rm -rf "$out" && mkdir -p "$out"
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.%p" "$@" "$out" >/dev/null 2>"$work/log"
  awk '/^summary:|^totals:/ { print $2; exit }' "$work"/cg.*
  rm -f "$work"/cg.*
}

for format in $formats; do
  for box in $boxes; do
    for drawing in window lanczos; do
      extra=(--window --all-formats)
      [ "$drawing" = lanczos ] && extra+=(--resample lanczos)
      first=''
      for binary in "${binaries[@]}"; do
        n=$(count "$work/out" "$binary" "${extra[@]}" --quiet --jobs 1 \
          --width "${box%x*}" --height "${box#*x}" "$corpus/$format")
        [ -n "$first" ] || first=$n
        printf '%s %s %s: %.0f M instructions, %s x  (%s)\n' "$format" "$box" "$drawing" \
          "$(awk -v n="$n" 'BEGIN { print n / 1e6 }')" "$(ratio "$n" "$first")" "$binary"
      done
    done
  done
done
