#!/usr/bin/env bash
# Remakes the camera RAW fixtures of the RAW decoder tests: small DNG files
# written by bench/make-dng.cc (libtiff: libtiff-dev, with g++), of the
# heif fixtures' picture of flat blocks, as a camera writes them. The fixtures
# are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046  # pkg-config's words are meant to split
g++ -std=c++20 -O1 -o "$work/make-dng" ../../bench/make-dng.cc $(pkg-config --cflags --libs libtiff-4)

# The blocks of make-heif-fixtures.sh at 96 x 64: a red, green, blue and
# yellow corner, a magenta centre, grey between.
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
RED, GREEN, BLUE, YELLOW = (220, 30, 30), (30, 200, 30), (30, 30, 220), (230, 220, 40)
MAGENTA, GREY = (200, 40, 200), (128, 128, 128)
def colour(x, y, w, h):
    bw, bh = w // 4, h // 4
    left, right, top, bottom = x < bw, x >= w - bw, y < bh, y >= h - bh
    if top and left: return RED
    if top and right: return GREEN
    if bottom and left: return BLUE
    if bottom and right: return YELLOW
    if abs(2 * x + 1 - w) < bw and abs(2 * y + 1 - h) < bh: return MAGENTA
    return GREY
def ppm(name, w, h):
    data = bytes(v for y in range(h) for x in range(w) for v in colour(x, y, w, h))
    open(f'{work}/{name}', 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + data)
ppm('blocks.ppm', 96, 64)
ppm('small.ppm', 24, 16)
PY
cjpeg -quality 95 -outfile "$work/preview.jpg" "$work/blocks.ppm"
cjpeg -quality 95 -outfile "$work/small-preview.jpg" "$work/small.ppm"
# Another picture as the preview: a test sees which was decoded.
convert "$work/blocks.ppm" -flop "$work/flopped.ppm"
cjpeg -quality 95 -outfile "$work/flopped-preview.jpg" "$work/flopped.ppm"

make_dng="$work/make-dng"
# A camera's preview of the picture's own size (the preview flopped, so that
# it tells itself from the developed picture), turned by orientation 6, with
# the photographer's name.
"$make_dng" raw_preview_exif6.dng "$work/blocks.ppm" --preview "$work/flopped-preview.jpg" \
  --orientation 6 --artist "Hanako Yamada"
# No preview at all, 12 bits; a preview too small for any box but the least.
"$make_dng" raw_no_preview.dng "$work/blocks.ppm" --bits 12
"$make_dng" raw_small_preview.dng "$work/blocks.ppm" --preview "$work/small-preview.jpg"
# raw_crashes_libraw.tif is not made here: it is the fuzzer's find kept in
# fuzz/regressions/raw_decoder/ (hasselblad-model-joined-past-its-
# buffer.tif), a TIFF file whose Make is Hasselblad and whose model is long,
# which LibRaw (0.20 and 0.21) joins to the sensor's name past its buffer
# and aborts.
