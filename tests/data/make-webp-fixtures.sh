#!/usr/bin/env bash
# Remakes the WebP fixtures of the WebP decoder's tests. Needs cwebp and
# webpmux (Debian's webp), python3 and the Adobe RGB compatible profile of
# icc-profiles-free. The sources are drawn here as PNG files by python3 (zlib
# only), so every colour the tests look for is written below. The fixtures are
# committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
adobe=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc

# png OUT WIDTH HEIGHT [ICC]: a PNG of the picture that the python expression
# on standard input draws: pixel(x, y) gives (r, g, b, a). With ICC, the
# profile goes into an iCCP chunk, from which cwebp -metadata icc takes it.
png() {
  python3 -c '
import struct, sys, zlib
out, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
icc = open(sys.argv[4], "rb").read() if len(sys.argv) > 4 else None
scope = {}
exec(sys.stdin.read(), scope)
rows = b"".join(b"\0" + bytes(v for x in range(w) for v in scope["pixel"](x, y))
                for y in range(h))
def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body +
            struct.pack(">I", zlib.crc32(kind + body)))
data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
if icc:
    data += chunk(b"iCCP", b"profile\0\0" + zlib.compress(icc))
data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
open(out, "wb").write(data)
' "$@"
}

# A red square (220, 30, 30) of 24 x 16 at (12, 8) on a transparent 48 x 32
# background whose hidden colour is pure green. Lossy, as cwebp writes it by
# default (the hidden colour cleaned away); lossless with -exact, which keeps
# the green, so that a reduction that weighs transparent pixels like opaque
# ones shows green fringes at the square's edges.
png "$work/square.png" 48 32 <<'PY'
def pixel(x, y):
    inside = 12 <= x < 36 and 8 <= y < 24
    return (220, 30, 30, 255) if inside else (0, 255, 0, 0)
PY
cwebp -quiet -q 90 -alpha_q 100 "$work/square.png" -o lossy_alpha_red_square.webp
cwebp -quiet -exact -lossless "$work/square.png" -o lossless_alpha_red_square.webp

# Four opaque quadrants of a 32 x 24 picture, losslessly: red top left, green
# top right, blue bottom left, white bottom right.
png "$work/quadrants.png" 32 24 <<'PY'
def pixel(x, y):
    return [[(255, 0, 0, 255), (0, 255, 0, 255)],
            [(0, 0, 255, 255), (255, 255, 255, 255)]][y >= 12][x >= 16]
PY
cwebp -quiet -lossless "$work/quadrants.png" -o lossless_quadrants.webp

# Two opaque halves of a 64 x 48 picture, lossy, in Adobe RGB: its profile
# rides in the ICCP chunk.
png "$work/halves.png" 64 48 "$adobe" <<'PY'
def pixel(x, y):
    return (200, 60, 40, 255) if x < 32 else (40, 90, 200, 255)
PY
cwebp -quiet -q 90 -metadata icc "$work/halves.png" -o lossy_adobe_rgb_halves.webp

# A 24 x 16 picture with its top row's left half dark and the rest light, and
# an EXIF chunk whose orientation 6 turns it a quarter clockwise to be seen.
png "$work/marked.png" 24 16 <<'PY'
def pixel(x, y):
    return (30, 30, 30, 255) if y < 4 and x < 12 else (230, 230, 230, 255)
PY
cwebp -quiet -q 90 "$work/marked.png" -o "$work/marked.webp"
python3 - "$work/orientation6.exif" <<'PY'
import struct, sys
# A big-endian TIFF block: IFD0 at offset 8 with one entry, the orientation
# (tag 0x0112, SHORT, count 1, value 6), and no next IFD.
block = b"MM\0\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1)
block += struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0) + struct.pack(">I", 0)
open(sys.argv[1], "wb").write(block)
PY
webpmux -set exif "$work/orientation6.exif" "$work/marked.webp" -o exif_orientation_6.webp

# An animation on a 40 x 30 canvas whose first frame, a 20 x 10 blue patch at
# (10, 8), leaves the rest of the canvas uncovered; the second frame covers
# it all in red. The background colour field says opaque white: a hint that
# viewers ignore (the uncovered canvas stays transparent).
png "$work/blue.png" 20 10 <<'PY'
def pixel(x, y):
    return (0, 0, 255, 255)
PY
png "$work/red.png" 40 30 <<'PY'
def pixel(x, y):
    return (255, 0, 0, 255)
PY
cwebp -quiet -lossless "$work/blue.png" -o "$work/blue.webp"
cwebp -quiet -lossless "$work/red.png" -o "$work/red.webp"
webpmux -frame "$work/blue.webp" +100+10+8 -frame "$work/red.webp" +100+0+0 \
  -bgcolor 255,255,255,255 -o animated_offset_first_frame.webp

# An animation whose opaque first frame covers its 40 x 30 canvas: green on
# the left, yellow on the right; the second frame is the red one above.
png "$work/green_yellow.png" 40 30 <<'PY'
def pixel(x, y):
    return (0, 255, 0, 255) if x < 20 else (255, 255, 0, 255)
PY
cwebp -quiet -lossless "$work/green_yellow.png" -o "$work/green_yellow.webp"
webpmux -frame "$work/green_yellow.webp" +100 -frame "$work/red.webp" +100 \
  -o animated_opaque.webp

ls -l ./*.webp
