#!/usr/bin/env python3
"""Remakes the --metadata fixtures: metadata_ii.jpg and metadata_mm.jpg, a
160 x 120 photograph (cjpeg) carrying, after its JFIF header, an EXIF block in
little- and big-endian byte order, an XMP packet, IPTC data and an Adobe RGB
ICC profile; and the EXIF blocks as seeds of the metadata fuzz target. The
EXIF block holds every kind of tag the policies tell apart: orientation 6,
camera fields, copyright and artist, GPS, a maker note, serial numbers, a
unique id, an interoperability directory and an embedded thumbnail (IFD1).
Needs cjpeg (libjpeg-turbo-progs) and icc-profiles-free. The fixtures are
committed; run this only to change them."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ICC = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"

ASCII, SHORT, LONG, RATIONAL, UNDEFINED = 2, 3, 4, 5, 7
SIZES = {ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1}


def jpeg(width, height, seed):
    with tempfile.TemporaryDirectory() as work:
        ppm = os.path.join(work, "p.ppm")
        pixels = bytearray()
        for y in range(height):
            for x in range(width):
                pixels += bytes(((x * 255) // width, (y * 255) // height, seed))
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
        return subprocess.run(["cjpeg", "-quality", "85", ppm], check=True,
                              capture_output=True).stdout


def value(fmt, type_, v):
    if type_ == ASCII:
        return v.encode() + b"\0"
    if type_ == UNDEFINED:
        return v
    if type_ == RATIONAL:
        return b"".join(struct.pack(fmt + "II", n, d) for n, d in v)
    code = {SHORT: "H", LONG: "I"}[type_]
    return b"".join(struct.pack(fmt + code, n) for n in v)


def tiff(big_endian):
    """The EXIF block: IFD0, Exif, interoperability and GPS directories and
    IFD1 with its JPEG, laid out one after another."""
    fmt = ">" if big_endian else "<"
    thumb = jpeg(16, 12, 200)
    ifd0 = [(0x010F, ASCII, "PixletteCam"), (0x0110, ASCII, "PX-1"),
            (0x0112, SHORT, [6]), (0x011A, RATIONAL, [(72, 1)]),
            (0x0131, ASCII, "Editor 2.0"), (0x013B, ASCII, "Hanako Yamada"),
            (0x8298, ASCII, "(c) 2026 Hanako Yamada")]
    exif = [(0x829A, RATIONAL, [(1, 250)]), (0x829D, RATIONAL, [(28, 10)]),
            (0x8827, SHORT, [200]), (0x9000, UNDEFINED, b"0232"),
            (0x9003, ASCII, "2026:05:01 10:20:30"),
            (0x920A, RATIONAL, [(35, 1)]),
            (0x927C, UNDEFINED, b"PIXMAKER\0\x01\x02\x03secret-owner-id-0042"),
            (0xA002, LONG, [160]), (0xA003, LONG, [120]),
            (0xA420, ASCII, "0123456789abcdef0123456789abcdef"),
            (0xA431, ASCII, "SN-BODY-998877"), (0xA434, ASCII, "Pix 35mm F2.8"),
            (0xA435, ASCII, "SN-LENS-112233")]
    interop = [(0x0001, ASCII, "R98")]
    gps = [(0x0001, ASCII, "N"), (0x0002, RATIONAL, [(35, 1), (39, 1), (3012, 100)]),
           (0x0003, ASCII, "E"), (0x0004, RATIONAL, [(139, 1), (44, 1), (2856, 100)])]
    ifd1 = [(0x0103, SHORT, [6]), (0x0201, LONG, [0]), (0x0202, LONG, [len(thumb)])]

    def size(entries):
        total = 2 + 12 * len(entries) + 4
        for _, t, v in entries:
            n = len(value(fmt, t, v))
            if n > 4:
                total += n + (n & 1)
        return total

    links = {0x8769: None, 0x8825: None}
    ifd0_all = sorted(ifd0 + [(0x8769, LONG, [0]), (0x8825, LONG, [0])])
    exif_all = sorted(exif + [(0xA005, LONG, [0])])
    at = 8
    offsets = {}
    for name, entries in (("ifd0", ifd0_all), ("exif", exif_all), ("interop", interop),
                          ("gps", gps), ("ifd1", ifd1)):
        offsets[name] = at
        at += size(entries)
    thumb_at = at
    del links

    def fix(entries):
        out = []
        for tag, t, v in entries:
            v = {0x8769: [offsets["exif"]], 0x8825: [offsets["gps"]],
                 0xA005: [offsets["interop"]]}.get(tag, v)
            if tag == 0x0201 and entries is ifd1:
                v = [thumb_at]
            out.append((tag, t, v))
        return out

    def directory(entries, start, next_ifd):
        head = struct.pack(fmt + "H", len(entries))
        values = b""
        value_at = start + 2 + 12 * len(entries) + 4
        for tag, t, v in entries:
            data = value(fmt, t, v)
            count = len(data) // SIZES[t]
            if len(data) <= 4:
                head += struct.pack(fmt + "HHI", tag, t, count) + data.ljust(4, b"\0")
            else:
                head += struct.pack(fmt + "HHII", tag, t, count, value_at + len(values))
                values += data + (b"\0" if len(data) & 1 else b"")
        return head + struct.pack(fmt + "I", next_ifd) + values

    block = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(fmt + "I", 8)
    block += directory(fix(ifd0_all), offsets["ifd0"], offsets["ifd1"])
    block += directory(fix(exif_all), offsets["exif"], 0)
    block += directory(interop, offsets["interop"], 0)
    block += directory(gps, offsets["gps"], 0)
    block += directory(fix(ifd1), offsets["ifd1"], 0)
    assert len(block) == thumb_at
    return block + thumb


XMP = """<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:tiff="http://ns.adobe.com/tiff/1.0/"
    xmlns:exif="http://ns.adobe.com/exif/1.0/"
    xmlns:photoshop="http://ns.adobe.com/photoshop/1.0/"
    xmlns:dc="http://purl.org/dc/elements/1.1/"
   tiff:Orientation="6"
   exif:PixelXDimension="160"
   photoshop:City="Chiyoda">
   <exif:PixelYDimension>120</exif:PixelYDimension>
   <dc:creator><rdf:Seq><rdf:li>Hanako Yamada</rdf:li></rdf:Seq></dc:creator>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>""".encode()


def iptc():
    def dataset(number, text):
        data = text.encode()
        return bytes((0x1C, 2, number)) + struct.pack(">H", len(data)) + data
    iim = dataset(0, "\0\x04") + dataset(80, "Hanako Yamada") + dataset(90, "Chiyoda") + \
        dataset(116, "(c) 2026 Hanako Yamada")
    # A resolution resource beside it, which keep leaves out.
    other = b"8BIM" + struct.pack(">H", 0x03ED) + b"\0\0" + struct.pack(">I", 16) + bytes(16)
    resource = b"8BIM" + struct.pack(">H", 0x0404) + b"\0\0" + struct.pack(">I", len(iim)) + iim
    if len(iim) & 1:
        resource += b"\0"
    return other + resource


def segment(marker, body):
    return bytes((0xFF, marker)) + struct.pack(">H", len(body) + 2) + body


def main():
    picture = jpeg(160, 120, 90)
    assert picture[2:4] == b"\xff\xe0"
    app0_end = 4 + struct.unpack(">H", picture[4:6])[0]
    with open(ICC, "rb") as f:
        icc = f.read()
    for name, big_endian in (("metadata_ii.jpg", False), ("metadata_mm.jpg", True)):
        block = tiff(big_endian)
        segments = (segment(0xE1, b"Exif\0\0" + block) +
                    segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + XMP) +
                    segment(0xE2, b"ICC_PROFILE\0\x01\x01" + icc) +
                    segment(0xED, b"Photoshop 3.0\0" + iptc()))
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(picture[:app0_end] + segments + picture[app0_end:])
        seeds = os.path.join(HERE, "..", "..", "fuzz", "corpus", "metadata")
        os.makedirs(seeds, exist_ok=True)
        # The fuzz input: a byte of flags (upright here), then the block.
        with open(os.path.join(seeds, name.replace(".jpg", ".bin")), "wb") as f:
            f.write(b"\x40" + block)
        with open(os.path.join(seeds, name.replace(".jpg", "_iptc.bin")), "wb") as f:
            f.write(b"\x05" + iptc())
        with open(os.path.join(seeds, name.replace(".jpg", "_file.bin")), "wb") as f:
            f.write(b"\x00" + picture[:app0_end] + segments + b"\xff\xda")


main()
