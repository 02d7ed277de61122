#!/usr/bin/env bash
# Remakes the HEIC and AVIF fixtures of the HEIF decoder tests. Needs heif-enc
# (libheif-examples), avifenc (libavif-bin), ImageMagick's convert, python3,
# and g++ with libheif's headers (libheif-dev) for the files heif-enc cannot
# write. The fixtures are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# (ImageMagick writes these few colours as a palette PNG, which heif-enc would
# take for a deep one and write at 10 bits: PNG24 keeps them at 8.)

# Pictures of flat blocks, so that the lossy codecs keep their colours: a
# red, green, blue and yellow corner (top left, top right, bottom left,
# bottom right), a magenta centre, grey between. PPM, or PNG through python's
# zlib where alpha or 16 bits are wanted.
python3 - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
RED, GREEN, BLUE, YELLOW = (220, 30, 30), (30, 200, 30), (30, 30, 220), (230, 220, 40)
MAGENTA, GREY = (200, 40, 200), (128, 128, 128)

def blocks(w, h):
    bw, bh = w // 4, h // 4
    def colour(x, y):
        left, right, top, bottom = x < bw, x >= w - bw, y < bh, y >= h - bh
        if top and left: return RED
        if top and right: return GREEN
        if bottom and left: return BLUE
        if bottom and right: return YELLOW
        if abs(2 * x + 1 - w) < bw and abs(2 * y + 1 - h) < bh: return MAGENTA
        return GREY
    return [[colour(x, y) for x in range(w)] for y in range(h)]

def flat(w, h, c):
    return [[c] * w for _ in range(h)]

def ppm(name, rows):
    h, w = len(rows), len(rows[0])
    data = bytes(v for row in rows for p in row for v in p)
    open(f'{work}/{name}', 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + data)

def png(name, rows, colour_type, depth):
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            for v in p:
                raw += struct.pack('>H', v) if depth == 16 else bytes([v])
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    ihdr = struct.pack('>IIBBBBB', w, h, depth, colour_type, 0, 0, 0)
    open(f'{work}/{name}', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
                                       chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))

ppm('landscape.ppm', blocks(128, 96))
ppm('portrait.ppm', blocks(96, 128))
ppm('square.ppm', blocks(128, 128))
ppm('small.ppm', blocks(16, 16))
ppm('odd.ppm', blocks(65, 49))

# Exact 10-bit values, written as the 16-bit samples that round to them:
# red, a blue with a little green, an olive, white, in four quarters.
def sixteen(v10):
    return round(v10 * 65535 / 1023)
quarters = [[(1023, 0, 0), (0, 300, 1023)], [(512, 513, 1), (1023, 1023, 1023)]]
png('deep.png', [[tuple(sixteen(v) for v in quarters[y // 16][x // 16]) for x in range(32)]
                 for y in range(32)], 2, 16)

# Alpha by column: 0 (left quarter), 128 (second quarter), 255 (right half),
# over one straight colour; and the same picture premultiplied.
ORANGE = (200, 60, 20)
def alpha_of(x):
    return 0 if x < 16 else 128 if x < 32 else 255
png('alpha.png', [[ORANGE + (alpha_of(x),) for x in range(64)] for y in range(64)], 6, 8)
png('premultiplied.png', [[tuple((v * alpha_of(x) + 127) // 255 for v in ORANGE) + (alpha_of(x),)
                           for x in range(64)] for y in range(64)], 6, 8)

# A 200 x 100 picture with thumbnails of several sizes, each one flat colour
# so that a test sees which one was decoded.
ppm('wide.ppm', flat(200, 100, GREY))
for name, (w, h, c) in {
    'yellow': (40, 20, YELLOW),    # the aspect, small
    'cyan': (61, 31, (30, 200, 200)),  # within a pixel of the aspect (30.5)
    'magenta': (57, 30, MAGENTA),  # 1.5 pixels off the aspect (28.5): within two
    'blue': (64, 32, BLUE),        # the aspect
    'red': (80, 50, RED),          # another aspect
    'green': (100, 50, GREEN),     # the aspect, large
}.items():
    ppm(f'thumb-{name}.ppm', flat(w, h, c))
PY

# What heif-enc cannot write: an irot box from an EXIF orientation (Debian's
# heif-enc 1.15 ignores the JPEG's), and thumbnails of chosen sizes. A small
# writer over libheif's encoder: OUT ORIENTATION MAIN.ppm [THUMBNAIL.ppm...].
# The orientation (EXIF numbering) becomes irot/imir boxes on every image and
# is also recorded in an EXIF block, as cameras and phones write both.
cat > "$work/writer.cc" <<'CC'
#include <libheif/heif.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

static void Check(heif_error e) {
  if (e.code != heif_error_Ok) { std::fprintf(stderr, "%s\n", e.message); std::exit(1); }
}

static heif_image* ReadPpm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic; int w, h, max;
  in >> magic >> w >> h >> max;
  in.get();
  heif_image* image = nullptr;
  Check(heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
  Check(heif_image_add_plane(image, heif_channel_interleaved, w, h, 8));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < h; ++y) in.read(reinterpret_cast<char*>(plane + y * stride), w * 3);
  return image;
}

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int orientation = std::atoi(argv[2]);
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
  Check(heif_encoder_set_lossy_quality(encoder, 90));
  Check(heif_encoder_set_parameter_string(encoder, "chroma", "444"));
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(orientation);
  heif_image_handle* primary = nullptr;
  Check(heif_context_encode_image(context, ReadPpm(argv[3]), encoder, options, &primary));
  for (int i = 4; i < argc; ++i) {
    heif_image_handle* thumbnail = nullptr;
    Check(heif_context_encode_image(context, ReadPpm(argv[i]), encoder, options, &thumbnail));
    // libheif 1.15 takes these two the other way round from its header.
    Check(heif_context_assign_thumbnail(context, thumbnail, primary));
  }
  if (orientation != 1) {
    // Big-endian TIFF header, IFD0 with the one Orientation entry.
    const unsigned char exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                                  0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0};
    Check(heif_context_add_exif_metadata(context, primary, exif, sizeof exif));
  }
  Check(heif_context_write_to_file(context, argv[1]));
  return 0;
}
CC
# shellcheck disable=SC2046  # pkg-config's words are meant to split
g++ -std=c++17 -O1 -o "$work/writer" "$work/writer.cc" $(pkg-config --cflags --libs libheif)

# The picture with a 64-pixel thumbnail (64 x 48), as phones write it.
convert "$work/landscape.ppm" PNG24:"$work/landscape.png"
heif-enc -q 90 -t 64 -o heif_thumbnail_64x48.heic "$work/landscape.png" >/dev/null

# A portrait photo stored on its side, turned by irot (EXIF orientation 6, a
# quarter turn clockwise, also recorded in the file), with a thumbnail that
# is turned the same way. Seen upright it is 96 x 128; stored, 128 x 96.
convert "$work/portrait.ppm" -rotate -90 "$work/sideways.ppm"
convert "$work/sideways.ppm" -filter point -resize 64x48 "$work/sideways-thumb.ppm"
"$work/writer" heif_irot_ispe_upright.heic 6 "$work/sideways.ppm" "$work/sideways-thumb.ppm"
# libheif 1.15's encoder gives each turned image's ispe box the size after
# the turn and lists the irot box before it, which libheif 1.15 reads back as
# it was written and later libheifs refuse (the file above keeps that). As
# phones and the standard have it: ispe, the stored size, first; irot after it.
python3 heif-ispe-before-irot.py heif_irot_ispe_upright.heic heif_irot_exif6.heic

# A grid of 2 x 2 tiles of 64 x 64, lossless.
convert "$work/square.ppm" PNG24:"$work/square.png"
avifenc -l --grid 2x2 "$work/square.png" avif_grid_2x2.avif >/dev/null

# The same grid whose description claims a 30000 x 30000 canvas while the
# item declares 128 x 128: a damaged file that would have libheif allocate
# gigabytes for the canvas before it found the tiles do not cover it.
python3 - avif_grid_2x2.avif avif_grid_canvas_30000.avif <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
# version 0, flags 0 (16-bit sizes), 2 rows, 2 columns, 128 x 128
grid = bytes.fromhex('0000010100800080')
assert d.count(grid) == 1
at = d.find(grid)
d[at + 4:at + 8] = (30000).to_bytes(2, 'big') * 2
open(sys.argv[2], 'wb').write(d)
PY

# 10 bits a sample, lossless: the exact samples come back.
# (avifenc warns that 16-bit input may not be lossless at 10 bits: these
# samples are.)
avifenc -l -d 10 "$work/deep.png" avif_10bit.avif >/dev/null 2>&1

# Odd sides with 4:2:0 chroma (half-size chroma planes, rounded up); grey
# only (one plane); alpha in AVIF (an AV1 image of its own).
convert "$work/odd.ppm" PNG24:"$work/odd.png"
avifenc -y 420 --min 10 --max 10 "$work/odd.png" avif_yuv420_65x49.avif >/dev/null
avifenc -y 400 --min 10 --max 10 "$work/odd.png" avif_grey_yuv400.avif >/dev/null
avifenc -l "$work/alpha.png" avif_alpha.avif >/dev/null

# Alpha, lossless, with a 32-pixel thumbnail that has alpha too; the same
# picture whose thumbnail lost its alpha; premultiplied samples.
lossless=(-L -p chroma=444 --matrix_coefficients=0)
heif-enc "${lossless[@]}" -t 32 -o heif_alpha.heic "$work/alpha.png" >/dev/null
heif-enc -q 90 -t 32 --no-thumb-alpha -o heif_alpha_thumbnail_without_alpha.heic \
  "$work/alpha.png" >/dev/null
heif-enc "${lossless[@]}" --premultiplied-alpha -o heif_premultiplied_alpha.heic \
  "$work/premultiplied.png" >/dev/null

# Colours: an embedded ICC profile (Debian's Adobe RGB compatible one), an
# nclx box with Display P3 primaries (as iPhones write), one with BT.2020's.
convert "$work/small.ppm" -profile /usr/share/color/icc/compatibleWithAdobeRGB1998.icc \
  PNG24:"$work/adobe.png"
heif-enc -q 90 -o heif_icc_adobe_rgb.heic "$work/adobe.png" >/dev/null
# (heif-enc 1.15 writes no nclx box into HEIC: avifenc's AVIF has one.)
convert "$work/small.ppm" PNG24:"$work/small.png"
avifenc --cicp 12/13/6 "$work/small.png" avif_nclx_display_p3.avif >/dev/null
avifenc --cicp 9/13/6 "$work/small.png" avif_nclx_bt2020.avif >/dev/null

# Six thumbnails of a 200 x 100 picture: sizes around the picture's aspect.
"$work/writer" heif_several_thumbnails.heic 1 "$work/wide.ppm" \
  "$work"/thumb-{yellow,cyan,magenta,blue,red,green}.ppm

# The alpha picture with its alpha image referring to two pictures at once,
# as some newer phones' files do: libheif 1.15 refuses the file ("Too many
# auxiliary image references"). The auxl reference gets a second item ID; the
# boxes around it grow by two bytes, and so do the offsets of the data after
# the meta box.
python3 - heif_alpha.heic heif_two_auxiliary_references.heic <<'PY'
import struct, sys
d = bytearray(open(sys.argv[1], 'rb').read())

def boxes(start, end):
    while start < end:
        size, kind = struct.unpack('>I4s', d[start:start + 8])
        yield start, size, kind.decode()
        start += size

meta = next(b for b in boxes(0, len(d)) if b[2] == 'meta')
inside = list(boxes(meta[0] + 12, meta[0] + meta[1]))
iref = next(b for b in inside if b[2] == 'iref')
iloc = next(b for b in inside if b[2] == 'iloc')
assert d[iref[0] + 8] == 0, 'iref version 0: 16-bit item IDs'
at = iref[0] + 12
while at < iref[0] + iref[1]:
    size, kind, from_id, count = struct.unpack('>I4sHH', d[at:at + 12])
    if kind == b'auxl':
        assert count == 1
        to_id = d[at + 12:at + 14]
        d[at + 10:at + 12] = struct.pack('>H', 2)
        d[at + 14:at + 14] = to_id
        d[at:at + 4] = struct.pack('>I', size + 2)
        break
    at += size
else:
    sys.exit('no auxl reference')
for box in (meta, iref):
    d[box[0]:box[0] + 4] = struct.pack('>I', box[1] + 2)

# iloc: where items stored in the file begin (the base offset, or without
# one the extent offsets), absolute, moves by the two bytes.
pos = iloc[0] + 8 + (2 if iloc[0] > iref[0] else 0)
version = d[pos]
pos += 4
sizes = int.from_bytes(d[pos:pos + 2], 'big')
offset_size, length_size, base_size = sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15
index_size = sizes & 15 if version in (1, 2) else 0
pos += 2
def field(n, moved=False):
    global pos
    value = int.from_bytes(d[pos:pos + n], 'big')
    if moved:
        d[pos:pos + n] = (value + 2).to_bytes(n, 'big')
    pos += n
    return value
for _ in range(field(2 if version < 2 else 4)):
    field(2 if version < 2 else 4)
    stored = (field(2) & 15 if version in (1, 2) else 0) == 0
    field(2)
    base = int.from_bytes(d[pos:pos + base_size], 'big')
    field(base_size, stored and base != 0)
    for _ in range(field(2)):
        field(index_size)
        field(offset_size, stored and base == 0)
        field(length_size)
open(sys.argv[2], 'wb').write(d)
PY


# One SDR picture three times, 10 bits, lossless (RGB, the identity matrix):
# as sRGB, and as PQ and as HLG with BT.2020 primaries, its colours in
# display light with SDR white at 203 cd/m² (BT.2408's reference white).
# Flat blocks of six colours above, a grey ramp below.
python3 - "$work" <<'PY'
import math, struct, sys, zlib
work = sys.argv[1]
BLOCKS = [(0.9, 0.2, 0.2), (0.2, 0.8, 0.3), (0.2, 0.3, 0.9), (1, 1, 1), (0.95, 0.8, 0.2),
          (0.1, 0.1, 0.1)]
def colour(x, y):
    if y < 24: return BLOCKS[(x // 16 + 4 * (y // 12)) % len(BLOCKS)]
    return (x / 63,) * 3

def linear(v):  # sRGB's curve inverted
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
TO_BT2020 = [(0.6274, 0.3293, 0.0433), (0.0691, 0.9195, 0.0114), (0.0164, 0.0880, 0.8956)]
def pq(light):  # SMPTE ST 2084's inverse EOTF of cd/m²
    m1, m2, c1, c2, c3 = 0.1593017578125, 78.84375, 0.8359375, 18.8515625, 18.6875
    y = (max(light, 0) / 10000) ** m1
    return ((c1 + c2 * y) / (1 + c3 * y)) ** m2
def hlg(scene):  # BT.2100's HLG OETF
    a, b, c = 0.17883277, 0.28466892, 0.55991073
    return math.sqrt(3 * scene) if scene <= 1 / 12 else a * math.log(12 * scene - b) + c

def coded(kind, srgb):
    if kind == 'sdr': return srgb
    lin = [linear(v) for v in srgb]
    lin = [sum(m * v for m, v in zip(row, lin)) for row in TO_BT2020]
    if kind == 'pq': return [pq(203 * v) for v in lin]
    # HLG: through the OOTF of a 1000 cd/m² display inverted.
    ys = (0.203 * (0.2627 * lin[0] + 0.6780 * lin[1] + 0.0593 * lin[2])) ** (1 / 1.2)
    return [hlg(0 if ys == 0 else 0.203 * v / ys ** 0.2) for v in lin]

def png(name, rows):
    h, w = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for p in row:
            for v in p:
                raw += struct.pack('>H', round(65535 * min(max(v, 0), 1)))
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    ihdr = struct.pack('>IIBBBBB', w, h, 16, 2, 0, 0, 0)
    open(f'{work}/{name}', 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
                                       chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))
for kind in ('sdr', 'pq', 'hlg'):
    png(f'hdr-{kind}.png', [[coded(kind, colour(x, y)) for x in range(64)] for y in range(48)])
PY
avifenc -l -d 10 --cicp 1/13/0 "$work/hdr-sdr.png" avif_hdr_sdr_original.avif >/dev/null 2>&1
avifenc -l -d 10 --cicp 9/16/0 "$work/hdr-pq.png" avif_hdr_pq_from_sdr.avif >/dev/null 2>&1
avifenc -l -d 10 --cicp 9/18/0 "$work/hdr-hlg.png" avif_hdr_hlg_from_sdr.avif >/dev/null 2>&1

# HEVC pictures of the own HEVC decoder's tests (heif_libde265_test.cc), of
# 128 x 96 (heif-enc makes a smaller one, or one of odd sides, a grid of one
# padded tile): a textured picture at a low quality, whose loop filters
# change many samples; the same with 4:2:2 chroma, and at 10 bits a sample.
# heif-enc 1.15 writes BT.601 at full range into the HEVC data whatever it is
# told, and no nclx box: two copies are given an nclx box of other colours,
# which libheif converts with (BT.709 at limited range; BT.2020's matrix at
# limited range for 10 bits).
python3 - "$work" <<'PY'
import math, sys
work = sys.argv[1]
w, h = 128, 96
def texture(x, y):
    return tuple(int(127.5 + 127 * math.sin(x * f + y * g)) for f, g in ((0.31, 0.17), (0.13, 0.41), (0.57, 0.23)))
data = bytes(v for y in range(h) for x in range(w) for v in texture(x, y))
open(f'{work}/texture.ppm', 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + data)
PY
convert "$work/texture.ppm" PNG24:"$work/texture.png"
heif-enc -q 20 -o heif_texture_q20.heic "$work/texture.png" >/dev/null
convert "$work/texture.ppm" -depth 16 PNG48:"$work/texture-16.png"
heif-enc -q 60 -p chroma=422 -o heif_yuv422.heic "$work/texture.png" >/dev/null
heif-enc -q 60 -b 10 -o heif_10bit.heic "$work/texture-16.png" >/dev/null
# IN OUT PRIMARIES TRANSFER MATRIX FULL_RANGE: the one-picture HEIC file IN
# with an nclx box of these.
cat > "$work/nclx-box.py" <<'PY'
import struct, sys
source, target = sys.argv[1:3]
primaries, transfer, matrix, full_range = (int(v) for v in sys.argv[3:7])
d = bytearray(open(source, 'rb').read())

def boxes(start, end):
    while start < end:
        size, kind = struct.unpack('>I4s', d[start:start + 8])
        yield start, size, kind.decode()
        start += size

meta = next(b for b in boxes(0, len(d)) if b[2] == 'meta')
inside = list(boxes(meta[0] + 12, meta[0] + meta[1]))
iprp = next(b for b in inside if b[2] == 'iprp')
iloc = next(b for b in inside if b[2] == 'iloc')
ipco, ipma = list(boxes(iprp[0] + 8, iprp[0] + iprp[1]))

# The colr box after the last property, associated with the picture:
# ipco grows by the box, ipma by one association byte.
colr = struct.pack('>I4s4sHHHB', 19, b'colr', b'nclx', primaries, transfer, matrix,
                   0x80 if full_range else 0)
properties = len(list(boxes(ipco[0] + 8, ipco[0] + ipco[1])))
version, flags = d[ipma[0] + 8], int.from_bytes(d[ipma[0] + 9:ipma[0] + 12], 'big')
assert version == 0 and flags & 1 == 0 and properties < 127, 'ipma: 16-bit ids, 7-bit indices'
assert struct.unpack('>I', d[ipma[0] + 12:ipma[0] + 16])[0] == 1, 'one item'
at = ipma[0] + 16
d[at + 3 + d[at + 2]:at + 3 + d[at + 2]] = bytes([properties + 1])
d[at + 2] += 1
d[ipma[0]:ipma[0] + 4] = struct.pack('>I', ipma[1] + 1)
d[ipco[0] + ipco[1]:ipco[0] + ipco[1]] = colr
d[ipco[0]:ipco[0] + 4] = struct.pack('>I', ipco[1] + len(colr))
grow = len(colr) + 1
for box in (meta, iprp):
    d[box[0]:box[0] + 4] = struct.pack('>I', box[1] + grow)
# iloc, before iprp: each extent in the file, past the meta box, moves.
assert iloc[0] < iprp[0]
pos = iloc[0] + 8
version = d[pos]
sizes = d[pos + 4:pos + 6]
offset_size, length_size, base_size = sizes[0] >> 4, sizes[0] & 15, sizes[1] >> 4
assert version in (0, 1) and base_size in (0, 4) and offset_size == 4
count = struct.unpack('>H', d[pos + 6:pos + 8])[0]
at = pos + 8

def move(at):
    d[at:at + 4] = struct.pack('>I', struct.unpack('>I', d[at:at + 4])[0] + grow)

for _ in range(count):
    at += 2                                   # item id
    method = 0
    if version == 1:
        method = struct.unpack('>H', d[at:at + 2])[0] & 15
        at += 2
    at += 2                                   # data reference
    base = d[at:at + base_size]
    if method == 0 and any(base):
        move(at)                              # the extents follow their base
    at += base_size
    extents = struct.unpack('>H', d[at:at + 2])[0]
    at += 2
    for _ in range(extents):
        if method == 0 and not any(base):
            move(at)
        at += offset_size + length_size
open(target, 'wb').write(d)
PY
python3 "$work/nclx-box.py" heif_yuv422.heic heif_nclx_bt709_limited.heic 1 1 1 0
python3 "$work/nclx-box.py" heif_10bit.heic heif_nclx_bt2020_limited_10bit.heic 9 14 9 0

# As iOS 18 and later lay out their files: a picture with a gain map (an
# auxiliary image, here of the picture's size), a thumbnail, Exif (its
# Artist) and XMP (its dc:creator), from a small writer over libheif's
# encoder (the gain map made from an opaque alpha channel and renamed by
# tools/heif-share-references.py); then the same file with the gain map's
# and the metadata items' references naming a second item, which libheif
# 1.15 refuses ("Too many auxiliary image references"); and one with only
# the metadata's references shared ("Metadata not correctly assigned to
# image").
cat > "$work/gain-map-writer.cc" <<'CC'
#include <libheif/heif.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

static void Check(heif_error e) {
  if (e.code != heif_error_Ok) { std::fprintf(stderr, "%s\n", e.message); std::exit(1); }
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  std::string magic; int w, h, max;
  in >> magic >> w >> h >> max;
  in.get();
  heif_image* image = nullptr;
  Check(heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &image));
  Check(heif_image_add_plane(image, heif_channel_interleaved, w, h, 8));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      in.read(reinterpret_cast<char*>(plane + y * stride + 4 * x), 3);
      plane[y * stride + 4 * x + 3] = 255;
    }
  }
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
  Check(heif_encoder_set_lossy_quality(encoder, 90));
  Check(heif_encoder_set_parameter_string(encoder, "chroma", "444"));
  heif_image_handle* primary = nullptr;
  Check(heif_context_encode_image(context, image, encoder, nullptr, &primary));
  Check(heif_context_encode_thumbnail(context, image, primary, encoder, nullptr, 64, nullptr));
  // Big-endian TIFF header, IFD0 with the one Artist entry.
  const char artist[] = "Hanako Yamada";
  unsigned char exif[26 + sizeof artist] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x3B, 0, 2,
                                            0, 0, 0, sizeof artist, 0, 0, 0, 26, 0, 0, 0, 0};
  std::memcpy(exif + 26, artist, sizeof artist);
  Check(heif_context_add_exif_metadata(context, primary, exif, sizeof exif));
  const char xmp[] =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:creator><rdf:Seq><rdf:li>Hanako "
      "Yamada</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>";
  Check(heif_context_add_XMP_metadata(context, primary, xmp, sizeof xmp - 1));
  Check(heif_context_write_to_file(context, argv[1]));
  return 0;
}
CC
# shellcheck disable=SC2046  # pkg-config's words are meant to split
g++ -std=c++17 -O1 -o "$work/gain-map-writer" "$work/gain-map-writer.cc" $(pkg-config --cflags --libs libheif)
"$work/gain-map-writer" "$work/alpha-aux.heic" "$work/landscape.ppm"
share=../../tools/heif-share-references.py
python3 $share "$work/alpha-aux.heic" heif_gain_map.heic --gain-map
python3 $share "$work/alpha-aux.heic" heif_ios18_shared_references.heic --gain-map --share auxl,cdsc
python3 $share "$work/alpha-aux.heic" heif_shared_metadata_references.heic --gain-map --share cdsc
