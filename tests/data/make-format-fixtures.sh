#!/usr/bin/env bash
# Remakes the JPEG XL, TIFF and GIF fixtures of pixlette-batch's tests: a
# photo-like picture of 64 x 48 (ImageMagick's plasma, seeded) as an 8-bit
# LZW TIFF, a lossy JPEG XL (cjxl) and a GIF of 64 colours. Needs
# ImageMagick and cjxl (Debian's libjxl-tools). The fixtures are committed;
# run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
convert -size 64x48 -seed 11 plasma:fractal "$work/picture.png"
convert "$work/picture.png" -compress lzw scan_lzw_64x48.tif
cjxl -d 1 "$work/picture.png" photo_lossy_64x48.jxl >/dev/null 2>&1
convert "$work/picture.png" -colors 64 palette_64x48.gif
