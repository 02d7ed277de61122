#!/usr/bin/env bash
# Times the thumbnail pipeline (load, decode and sample, encode, save) over a
# photo corpus against `djpeg -outfile /dev/null` over the same files, in
# alternating rounds so that both meet the same machine load, and measures the
# peak memory of one process making the thumbnail of the largest baseline file.
# usage: bench/codec-bench.sh [CORPUS_DIR [ROUNDS]]
#   CORPUS_DIR: a folder of *.JPG photographs; by default the 48 of
#   bench/make-corpus.sh --full, made in bench/corpus-full when missing.
#   Box 128x128, quality 80.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh
corpus=${1:-}
rounds=${2:-3}
if [ -z "$corpus" ]; then
  corpus=bench/corpus-full/photos
  [ -f bench/corpus-full/.complete ] || tools/install-deps.sh --bench
  ensure_corpus full bench/corpus-full
fi
build_bench codec_bench
bench=build-bench/formats/codec_bench
out=$(mktemp -d); trap 'rm -rf "$out"' EXIT
files=("$corpus"/*.JPG)
echo "corpus: ${#files[@]} files in $corpus"

# wall seconds and CPU seconds (user + system) of a command
measure() { /usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{print $1, $2 + $3}'; }
djpeg_all() { for f in "${files[@]}"; do djpeg -outfile /dev/null "$f"; done; }

printf '%-6s %12s %12s %12s %12s %8s %8s\n' round "pipeline s" "cpu s" "djpeg s" "cpu s" "wall" "cpu"
for r in $(seq "$rounds"); do
  read -r pw pc < <(measure "$bench" --box 128x128 --quality 80 "$out" "${files[@]}")
  read -r dw dc < <(measure bash -c "$(declare -p files); $(declare -f djpeg_all); djpeg_all")
  awk -v r="$r" -v pw="$pw" -v pc="$pc" -v dw="$dw" -v dc="$dc" \
    'BEGIN { printf "%-6s %12s %12s %12s %12s %8.2f %8.2f\n", r, pw, pc, dw, dc, pw / dw, pc / dc }'
done

# Peak memory: the baseline file of the most pixels, alone in one process.
largest=$(for f in "${files[@]}"; do
  rdjpgcom -verbose "$f" | awk -v f="$f" '
    /JPEG image is/ { split($4, w, "w"); split($6, h, "h"); px = w[1] * h[1] }
    /JPEG process: Baseline/ { print px, f }'; done | sort -n | tail -1 | cut -d' ' -f2-)
if [ -n "$largest" ]; then
  kib=$(/usr/bin/time -f "%M" "$bench" "$out" "$largest" 2>&1 >/dev/null | tail -1)
  echo "peak RSS, $(basename "$largest") alone: $((kib / 1024)) MiB ($kib KiB)"
fi
