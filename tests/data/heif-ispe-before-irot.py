#!/usr/bin/env python3
"""Rewrites a HEIF file's turned images as phones and the standard have them.

usage: heif-ispe-before-irot.py IN OUT

libheif 1.15's encoder, asked for an orientation, gives each turned image's
ispe box the size after the turn and lists the irot box before it: libheif
1.15 reads such a file back as it was written, later libheifs refuse to
decode it. Here each image with an irot box gets the stored size in its ispe
box (the two sides swapped for a quarter turn), and the ispe box comes first.
A file that already has them so (a later libheif's) is copied as it is.
"""
import struct
import sys

d = bytearray(open(sys.argv[1], 'rb').read())


def boxes(start, end):
    while start + 8 <= end:
        size, kind = struct.unpack('>I4s', d[start:start + 8])
        if size < 8:
            raise SystemExit('a box of another size form than this script reads')
        yield kind.decode('latin1'), start + 8, start + size
        start += size


def child(kind, start, end, skip=0):
    return next((b, e) for k, b, e in boxes(start + skip, end) if k == kind)


meta = child('meta', 0, len(d))
iprp = child('iprp', *meta, skip=4)
properties = list(boxes(*child('ipco', *iprp)))  # ipma numbers them from 1
ipma, _ = child('ipma', *iprp)
if d[ipma] != 0 or d[ipma + 3] & 1:
    raise SystemExit('an ipma box of another form than this script reads')
at = ipma + 8
resized = set()  # an ispe box two images share is swapped once
for _ in range(struct.unpack('>I', d[ipma + 4:ipma + 8])[0]):
    count = d[at + 2]
    entries = d[at + 3:at + 3 + count]
    kinds = [properties[(e & 0x7f) - 1][0] for e in entries]
    if 'irot' in kinds and 'ispe' in kinds:
        turn, ispe = kinds.index('irot'), kinds.index('ispe')
        if turn < ispe:
            _, rot, _ = properties[(entries[turn] & 0x7f) - 1]
            entries[turn], entries[ispe] = entries[ispe], entries[turn]
            d[at + 3:at + 3 + count] = entries
            size_index = entries[turn] & 0x7f
            if d[rot] & 1 and size_index not in resized:  # a quarter turn: 90 or 270 degrees
                resized.add(size_index)
                _, body, _ = properties[size_index - 1]
                width, height = struct.unpack('>II', d[body + 4:body + 12])
                d[body + 4:body + 12] = struct.pack('>II', height, width)
    at += 3 + count
open(sys.argv[2], 'wb').write(d)
