#!/usr/bin/env bash
# Puts three thumbnails of one photograph side by side in one picture, to be
# looked at rather than measured: pixlette-batch's default (nearest
# neighbour, the window's), pixlette-batch --smooth and vipsthumbnail's, each
# 128 x 128 at its tool's default quality, enlarged 3 times pixel for pixel
# so that each thumbnail pixel shows.
#
#   bench/side-by-side.sh [--binary PATH] [PHOTO] OUT
#
#   PHOTO          a JPEG photograph; by default the bridge of
#                  bench/make-corpus.sh --small (thin cables across the
#                  sky, the detail a sampler breaks), made in
#                  bench/corpus-small when missing
#   OUT            the picture to write (PNG, or JPEG by its name)
#   --binary PATH  this pixlette-batch instead of building one (Release)
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/lib.sh

binary= photo= out=
while [ $# -gt 0 ]; do
  case $1 in
    --binary) binary=${2:?--binary needs a path}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "side-by-side: unknown argument '$1'" >&2; exit 2 ;;
    *) if [ -z "$out" ]; then out=$1; else photo=$out out=$1; fi ;;
  esac
  shift
done
[ -n "$out" ] || { echo "usage: bench/side-by-side.sh [--binary PATH] [PHOTO] OUT" >&2; exit 2; }

tools/install-deps.sh --bench
if [ -z "$binary" ]; then
  build_bench pixlette-batch
  binary=build-bench/bin/pixlette-batch
fi
if [ -z "$photo" ]; then
  ensure_corpus small bench/corpus-small
  photo=bench/corpus-small/photos/bridge-11mp.JPG
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/nearest" "$work/smooth" "$work/vips"
cp "$photo" "$work/in/photo.JPG"
"$binary" --window --quiet --jobs 1 "$work/in" "$work/nearest"
"$binary" --window --quiet --jobs 1 --smooth "$work/in" "$work/smooth"
vipsthumbnail -s 128x128 -o "$work/vips/%s.jpg" "$work/in/photo.JPG" 2>/dev/null

# Each enlarged by pixel replication, with its caption below.
panel() {  # thumbnail caption output
  convert "$1" -filter point -resize 300% -background white -fill '#222222' \
    -font DejaVu-Sans -pointsize 15 -gravity center label:"$2" -append \
    -bordercolor white -border 10 "$3"
}
panel "$work/nearest/tnyphoto.JPG" 'pixlette-batch (nearest, the default)' "$work/1.png"
panel "$work/smooth/tnyphoto.JPG" 'pixlette-batch --smooth' "$work/2.png"
panel "$work/vips/photo.jpg" 'vipsthumbnail -s 128x128' "$work/3.png"
convert "$work/1.png" "$work/2.png" "$work/3.png" +append -strip -depth 8 "$out"
echo "$out: $(basename "$photo"), three thumbnails side by side"
