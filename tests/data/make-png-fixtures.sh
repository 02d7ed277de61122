#!/usr/bin/env bash
# Remakes the PNG fixtures of the PNG decoder's tests (png_*.png) and its fuzz
# target's seeds. Needs python3 and the ICC profiles of icc-profiles-free. The
# PNG files are written chunk by chunk here, which fixes exactly their bit
# depth, colour type, palette, tRNS, interlacing and ancillary chunks. The
# fixtures are committed; run this only to change them.
#
# Each picture's samples follow a formula of x and y; the tests compute the
# same formulas (tests/core/png_decoder_test.cc) and compare every pixel.
set -euo pipefail
cd "$(dirname "$0")"

python3 - /usr/share/color/icc/compatibleWithAdobeRGB1998.icc <<'PY'
import struct, sys, zlib

ICC = open(sys.argv[1], 'rb').read()

def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

def pack_row(samples, bits):
    """Packs one row of samples of `bits` bits, big-endian as PNG stores them."""
    if bits == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if bits == 8:
        return bytes(samples)
    out, acc, n = bytearray(), 0, 0
    for s in samples:
        acc = (acc << bits) | s
        n += bits
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)

# Adam7: (x0, y0, dx, dy) of each pass.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]

def image_data(w, h, pixel, bits, interlaced):
    """The filtered scanlines (filter 0): pixel(x, y) gives a pixel's samples."""
    raw = bytearray()
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        xs = range(x0, w, dx)
        if not xs:
            continue
        for y in range(y0, h, dy):
            samples = [s for x in xs for s in pixel(x, y)]
            raw += b'\0' + pack_row(samples, bits)
    return bytes(raw)

def write_png(name, w, h, bits, colour, pixel, interlaced=False, before_idat=(),
              after_idat=(), idat_size=None, level=9):
    data = zlib.compress(image_data(w, h, pixel, bits, interlaced), level)
    ihdr = struct.pack('>IIBBBBB', w, h, bits, colour, 0, 0, 1 if interlaced else 0)
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr)
    for kind, body in before_idat:
        out += chunk(kind, body)
    step = idat_size or len(data)
    for i in range(0, len(data), step):
        out += chunk(b'IDAT', data[i:i + step])
    for kind, body in after_idat:
        out += chunk(kind, body)
    out += chunk(b'IEND', b'')
    open(name, 'wb').write(out)

GREY, RGB, PALETTE, GREY_ALPHA, RGBA = 0, 2, 3, 4, 6

def plte(colours):
    return (b'PLTE', b''.join(bytes(c) for c in colours))

# 1-bit grey: white where (x + y) % 3 == 0.
write_png('png_grey1.png', 13, 9, 1, GREY, lambda x, y: [1 if (x + y) % 3 == 0 else 0])

# 2-bit grey with tRNS: the grey level 1 (85 at 8 bits) is transparent.
write_png('png_grey2_trns.png', 13, 9, 2, GREY, lambda x, y: [(x + y) % 4],
          before_idat=[(b'tRNS', struct.pack('>H', 1))])

# 8-bit grey with tRNS: black is transparent.
write_png('png_grey8_trns.png', 13, 9, 8, GREY, lambda x, y: [(x * 20) % 256],
          before_idat=[(b'tRNS', struct.pack('>H', 0))])

# 2-bit palette: red, green, blue, white.
write_png('png_palette2.png', 13, 9, 2, PALETTE, lambda x, y: [(x // 4 + y) % 4],
          before_idat=[plte([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)])])

# 4-bit palette: colour i is (16 i, 255 - 16 i, 8 i + 7).
write_png('png_palette4.png', 13, 9, 4, PALETTE, lambda x, y: [(x + 2 * y) % 16],
          before_idat=[plte([(16 * i, 255 - 16 * i, 8 * i + 7) for i in range(16)])])

# 8-bit palette with tRNS: colour i is (i, 2 i % 256, 255 - i); the first 64
# entries have alpha 4 i, the rest none in tRNS (opaque).
write_png('png_palette8_trns.png', 13, 9, 8, PALETTE, lambda x, y: [x * 9 + y],
          before_idat=[plte([(i, 2 * i % 256, 255 - i) for i in range(128)]),
                       (b'tRNS', bytes(4 * i for i in range(64)))])

# 1-bit palette, interlaced: black and orange.
write_png('png_palette1_adam7.png', 13, 9, 1, PALETTE, lambda x, y: [(x * y) % 2],
          interlaced=True, before_idat=[plte([(0, 0, 0), (255, 128, 0)])])

# 8-bit RGB with tRNS: (10, 20, 30), on the diagonal, is transparent.
write_png('png_rgb8_trns.png', 13, 9, 8, RGB,
          lambda x, y: [10, 20, 30] if x == y else [x * 19, y * 28, 200],
          before_idat=[(b'tRNS', struct.pack('>HHH', 10, 20, 30))])

# 16-bit RGB, interlaced, with a gAMA chunk (1/2), whose profile the decoder
# hands on with the samples as they are stored.
# The two bytes of each sample differ, so that their order shows. The image
# data is cut into IDAT chunks of 64 bytes: libpng reads a whole chunk at a
# time, and the test of a file cut in its last pass needs them small.
def rgb16(x, y):
    return [(x * 4099 + y * 257 + 1) & 0xffff, (y * 6007 + 11) & 0xffff,
            65535 - x * x * 300 - y]
write_png('png_rgb16_adam7.png', 13, 9, 16, RGB, rgb16, interlaced=True,
          before_idat=[(b'gAMA', struct.pack('>I', 50000))], idat_size=64)

# 16-bit grey and alpha.
write_png('png_grey_alpha16.png', 13, 9, 16, GREY_ALPHA,
          lambda x, y: [x * 5000 + y * 3, 65535 - y * 7000 - x])

# 8-bit RGBA, 16 x 16, stored without compression in one IDAT chunk per 64
# bytes, so that a row's data lies at a known place in the file; a tEXt chunk
# that the decoder skips.
write_png('png_rgba8.png', 16, 16, 8, RGBA,
          lambda x, y: [x * 16, y * 16, (x + y) * 8, 255 - x * y],
          before_idat=[(b'tEXt', b'Comment\0a test picture')], idat_size=64, level=0)

# 8-bit RGB with the Adobe RGB (1998) compatible profile in iCCP.
write_png('png_icc.png', 5, 4, 8, RGB, lambda x, y: [x * 50, y * 60, 128],
          before_idat=[(b'iCCP', b'Adobe RGB\0\0' + zlib.compress(ICC, 9))])

# 8-bit RGB, 6 x 3, with an eXIf chunk (big-endian TIFF) saying orientation 6.
exif = (b'MM\0\x2a' + struct.pack('>I', 8) + struct.pack('>H', 1) +
        struct.pack('>HHIHH', 0x0112, 3, 1, 6, 0) + struct.pack('>I', 0))
write_png('png_exif6.png', 6, 3, 8, RGB, lambda x, y: [x * 40, y * 100, 0],
          before_idat=[(b'eXIf', exif)])
PY

# The fuzz target starts from these.
seeds=../../fuzz/corpus/png_decoder
mkdir -p "$seeds"
cp png_*.png "$seeds/"
