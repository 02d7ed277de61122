#!/usr/bin/env bash
# Remakes the JPEG fixtures of the picture tests. Needs cjpeg/wrjpgcom
# (libjpeg-turbo-progs), ImageMagick's convert, python3 and a C compiler with
# libjpeg headers. The fixtures are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

# A small photo-like picture: smooth colour ramps, a hard edge and some noise,
# so that upsampling and the quantiser have something to do.
ppm() {  # width height file
  python3 - "$1" "$2" "$3" <<'PY'
import sys, random
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rnd = random.Random(7)
px = bytearray()
for y in range(h):
    for x in range(w):
        r = (x * 255) // max(w - 1, 1)
        g = (y * 255) // max(h - 1, 1)
        b = 200 if (x // 8 + y // 8) % 2 else 40
        n = rnd.randint(-12, 12)
        px += bytes(max(0, min(255, v + n)) for v in (r, g, b))
open(out, 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + px)
PY
}

ppm 64 48 "$work/photo.ppm"
cjpeg -quality 85 -outfile baseline_420.jpg "$work/photo.ppm"
cjpeg -quality 85 -progressive -outfile progressive.jpg "$work/photo.ppm"
cjpeg -quality 85 -grayscale -outfile grayscale.jpg "$work/photo.ppm"
ppm 1000 5 "$work/wide.ppm"
cjpeg -quality 85 -outfile wide_1000x5.jpg "$work/wide.ppm"

# A baseline file cut off in its entropy-coded data.
ppm 96 64 "$work/cut.ppm"
cjpeg -quality 90 -outfile "$work/whole.jpg" "$work/cut.ppm"
head -c $(( $(stat -c %s "$work/whole.jpg") * 6 / 10 )) "$work/whole.jpg" > truncated.jpg
# A progressive file cut off after its first scans: the decoder smooths the
# blocks whose coefficients are missing.
cjpeg -quality 90 -progressive -outfile "$work/whole-progressive.jpg" "$work/cut.ppm"
head -c $(( $(stat -c %s "$work/whole-progressive.jpg") * 4 / 10 )) "$work/whole-progressive.jpg" \
  > truncated_progressive.jpg

# Metadata that must not reach a thumbnail: a comment marker.
wrjpgcom -comment "source comment" baseline_420.jpg > with_comment.jpg

# A progressive file whose header reads but whose second scan asks for an
# impossible spectral band (Ss > Se): fatal only when decoding.
python3 - progressive.jpg bad_progression.jpg <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
i, sos = 2, 0
while True:
    marker, length = d[i + 1], d[i + 2] * 256 + d[i + 3]
    if marker == 0xDA:
        sos += 1
        if sos == 2:
            ns = d[i + 4]
            at = i + 5 + 2 * ns          # Ss, Se follow the component list
            d[at], d[at + 1] = 10, 5
            break
        # skip the entropy-coded data up to the next marker
        j = i + 2 + length
        while not (d[j] == 0xFF and d[j + 1] not in (0x00,) and not 0xD0 <= d[j + 1] <= 0xD7):
            j += 1
        i = j
        continue
    i += 2 + length
open(sys.argv[2], 'wb').write(d)
PY

# Headers that claim 64636 x 63461 pixels for a few hundred bytes of data (a
# damaged or crafted file): a progressive one, whose whole-image buffer would
# take some 12 GB, and a grayscale baseline one, whose every row the library
# would make up and dither once the data end.
huge_header() {  # source target
  python3 - "$1" "$2" <<'PY'
import sys
d = bytearray(open(sys.argv[1], 'rb').read())
i = 2
while d[i + 1] not in (0xC0, 0xC1, 0xC2):
    i += 2 + d[i + 2] * 256 + d[i + 3]
d[i + 5:i + 9] = (63461).to_bytes(2, 'big') + (64636).to_bytes(2, 'big')
open(sys.argv[2], 'wb').write(d)
PY
}
huge_header progressive.jpg huge_header_progressive.jpg
huge_header grayscale.jpg huge_header_grayscale.jpg

# Colour patches (red, green, blue, white, black, grey) in 16-pixel blocks.
patches() {
  convert -size 96x16 xc:red \
    -fill '#00ff00' -draw 'rectangle 16,0 31,15' -fill blue -draw 'rectangle 32,0 47,15' \
    -fill white -draw 'rectangle 48,0 63,15' -fill black -draw 'rectangle 64,0 79,15' \
    -fill '#808080' -draw 'rectangle 80,0 95,15' "$@"
}
# ImageMagick writes CMYK as Adobe YCCK (APP14 transform 2), inverted.
patches -colorspace CMYK -quality 95 ycck_adobe.jpg
# CMYK with the Adobe marker (transform 0, inverted, as Adobe applications
# write it) and plain CMYK without any marker.
patches -colorspace CMYK -depth 8 "cmyk:$work/patches.cmyk"
cat > "$work/cmyk.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
int main(int argc, char** argv) {  /* raw.cmyk out.jpg adobe(0|1) */
  int adobe = atoi(argv[3]);
  unsigned char px[96 * 16 * 4];
  FILE* in = fopen(argv[1], "rb");
  if (fread(px, 1, sizeof px, in) != sizeof px) return 1;
  if (adobe) for (size_t i = 0; i < sizeof px; i++) px[i] = 255 - px[i];
  struct jpeg_compress_struct c; struct jpeg_error_mgr e;
  c.err = jpeg_std_error(&e); jpeg_create_compress(&c);
  FILE* out = fopen(argv[2], "wb"); jpeg_stdio_dest(&c, out);
  c.image_width = 96; c.image_height = 16; c.input_components = 4; c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c); jpeg_set_quality(&c, 95, TRUE);
  c.write_Adobe_marker = adobe; c.write_JFIF_header = FALSE;
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < 16; y++) { JSAMPROW row = px + y * 96 * 4; jpeg_write_scanlines(&c, &row, 1); }
  jpeg_finish_compress(&c); fclose(out); return 0;
}
C
cc -o "$work/cmyk" "$work/cmyk.c" -ljpeg
"$work/cmyk" "$work/patches.cmyk" cmyk_adobe.jpg 1
"$work/cmyk" "$work/patches.cmyk" cmyk_plain.jpg 0

printf 'This is a text file, not a picture.\n' > not_a_jpeg.jpg
: > empty.jpg

# A settings file as the Windows original writes it: Shift-JIS (CP932), CR LF,
# "key=value" with no blanks, no blank lines. Spelled out byte by byte, so it
# owes nothing to any converter. Its texts: a folder holding "ソ" and "表",
# whose second bytes are "\", half-width katakana, "～" and "①".
{
  printf '[\x91\x4f\x89\xf1\x8e\x67\x97\x70\x82\xb5\x82\xbd\x82\xcc\x90\xdd\x92\xe8]\r\n'
  printf 'txtOrgDir=C:\\\x8e\xca\x90\x5e\\\x83\x5c\x83\x74\x83\x67\r\n'
  printf 'txtNailDir=C:\\\x8e\xca\x90\x5e\\\xbb\xd1\xc8\xb0\xd9\r\n'
  printf 'txtBefore=tny\r\nSpnQuality=80\r\ntxtSizeX=128\r\ntxtSizeY=96\r\n'
  printf '[\x97\xb7\x8d\x73]\r\n'
  printf 'txtOrgDir=D:\\\x97\xb7\x8d\x73\\\x95\x5c\r\n'
  printf 'txtNailDir=D:\\\x97\xb7\x8d\x73\r\n'
  printf 'txtBefore=\x81\x60\x87\x40\r\n'
  printf 'SpnQuality=75\r\ntxtSizeX=400\r\ntxtSizeY=300\r\n'
} > settings_windows.ini

# A flat patch of Adobe RGB (60, 170, 90), a green outside sRGB, tagged with
# Debian's Adobe RGB compatible profile (icc-profiles-free), the profile split
# over two APP2 markers as large profiles are.
python3 - "$work/adobe.ppm" <<'PY'
import sys
open(sys.argv[1], 'wb').write(b'P6\n64 48\n255\n' + bytes((60, 170, 90)) * (64 * 48))
PY
cjpeg -quality 100 -sample 1x1 -outfile "$work/adobe.jpg" "$work/adobe.ppm"
python3 - "$work/adobe.jpg" /usr/share/color/icc/compatibleWithAdobeRGB1998.icc adobe_rgb_patch.jpg <<'PY'
import sys
jpeg = open(sys.argv[1], 'rb').read()
profile = open(sys.argv[2], 'rb').read()
half = (len(profile) + 1) // 2
pieces = [profile[:half], profile[half:]]
segments = b''
for i, piece in enumerate(pieces):
    body = b'ICC_PROFILE\0' + bytes((i + 1, len(pieces))) + piece
    segments += b'\xff\xe2' + (len(body) + 2).to_bytes(2, 'big') + body
open(sys.argv[3], 'wb').write(jpeg[:2] + segments + jpeg[2:])
PY
