#!/usr/bin/env python3
"""Edits a HEIC file written by heif-enc into one laid out as iOS 18 and
later lay out theirs, for tests and benchmarks: auxiliary images and metadata
items that refer to several pictures at once.

  heif-share-references.py IN OUT [--gain-map] [--share TYPE[,TYPE...]]

--gain-map   every alpha image (auxC "urn:mpeg:hevc:2015:auxid:1") becomes an
             auxiliary image of another kind, an HDR gain map as iPhones write
             it ("urn:com:apple:photo:2020:aux:hdrgainmap"), which readers do
             not draw
--share      each iref entry of these types (auxl, cdsc, thmb) refers to one
             more item: its first target again

The meta box grows: every box around an edit gets its new size, and the
offsets of the item data stored after the meta box (iloc, construction method
0) move by as much.
"""
import argparse
import struct
import sys

ALPHA = b'urn:mpeg:hevc:2015:auxid:1\0'
GAIN_MAP = b'urn:com:apple:photo:2020:aux:hdrgainmap\0'
# Boxes that hold boxes (after a full box's 4 bytes where marked).
CONTAINERS = {b'meta': 4, b'iprp': 0, b'ipco': 0, b'iinf': None, b'dinf': 0}


def boxes(data, start, end):
    while start + 8 <= end:
        size, kind = struct.unpack('>I4s', data[start:start + 8])
        if size < 8 or start + size > end:
            raise SystemExit(f'heif-share-references: a box at {start} does not fit')
        yield start, size, kind
        start += size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('input')
    parser.add_argument('output')
    parser.add_argument('--gain-map', action='store_true')
    parser.add_argument('--share', default='')
    args = parser.parse_args()
    shared = {t.encode() for t in args.share.split(',') if t}
    data = bytearray(open(args.input, 'rb').read())

    meta = next((b for b in boxes(data, 0, len(data)) if b[2] == b'meta'), None)
    if meta is None:
        raise SystemExit('heif-share-references: no meta box')
    # (offset, bytes inserted there, the boxes around it)
    edits = []

    def walk(start, size, kind, parents):
        inner = CONTAINERS.get(kind, -1)
        if kind == b'auxC' and args.gain_map:
            body = data[start + 12:start + size]
            if body.startswith(ALPHA):
                edits.append((start + 12, len(GAIN_MAP) - len(ALPHA), GAIN_MAP, parents + [start]))
        if kind == b'iref':
            version = data[start + 8]
            id_size = 2 if version == 0 else 4
            at = start + 12
            while at < start + size:
                entry_size, entry_type = struct.unpack('>I4s', data[at:at + 8])
                count_at = at + 8 + id_size
                count = struct.unpack('>H', data[count_at:count_at + 2])[0]
                if entry_type in shared and count >= 1:
                    first = data[count_at + 2:count_at + 2 + id_size]
                    edits.append((count_at, 0, struct.pack('>H', count + 1), None))
                    edits.append((count_at + 2 + id_size * count, id_size, bytes(first),
                                  parents + [start, at]))
                at += entry_size
        if inner is None or inner == -1:
            return
        for child in boxes(data, start + 8 + inner, start + size):
            walk(*child, parents + [start])

    walk(*meta, [])
    if not edits:
        raise SystemExit('heif-share-references: nothing to change')
    meta_end = meta[0] + meta[1]
    grown = sum(e[1] for e in edits if e[3] is not None)

    # The iloc entries' file offsets, read before anything moves.
    iloc = next(b for b in boxes(data, meta[0] + 12, meta_end) if b[2] == b'iloc')
    pos = iloc[0] + 8
    version = data[pos]
    pos += 4
    sizes = struct.unpack('>H', data[pos:pos + 2])[0]
    offset_size, length_size, base_size = sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15
    index_size = sizes & 15 if version in (1, 2) else 0
    pos += 2
    moved = []  # (position, size) of each absolute offset past the meta box

    def field(n):
        nonlocal pos
        value = int.from_bytes(data[pos:pos + n], 'big')
        pos += n
        return value
    for _ in range(field(2 if version < 2 else 4)):
        field(2 if version < 2 else 4)
        method = field(2) & 15 if version in (1, 2) else 0
        field(2)
        base_at = pos
        base = field(base_size)
        if method == 0 and base_size and base >= meta_end:
            moved.append((base_at, base_size))
        for _ in range(field(2)):
            field(index_size)
            offset_at = pos
            offset = field(offset_size)
            if method == 0 and base == 0 and offset >= meta_end:
                moved.append((offset_at, offset_size))
            field(length_size)
    for at, n in moved:
        value = int.from_bytes(data[at:at + n], 'big') + grown
        data[at:at + n] = value.to_bytes(n, 'big')

    # The edits, last first, so that earlier positions stay put; each box
    # around one grows by what it inserts.
    for at, growth, replacement, parents in sorted(edits, key=lambda e: e[0], reverse=True):
        if parents is None:  # a count, written over in place
            data[at:at + len(replacement)] = replacement
            continue
        removed = len(replacement) - growth
        data[at:at + removed] = replacement
        for box in parents:
            size = struct.unpack('>I', data[box:box + 4])[0]
            data[box:box + 4] = struct.pack('>I', size + growth)
    open(args.output, 'wb').write(data)


if __name__ == '__main__':
    sys.exit(main())
