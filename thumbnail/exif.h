// The orientation a camera records in a JPEG file's EXIF block: which way up
// the stored picture is meant to be seen. Plain C++, read straight from the
// file's bytes; nothing past the buffer is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixlette {

// The EXIF orientation 1..8 of a JPEG file: the value of tag 0x0112 (a SHORT,
// count 1) in IFD0 of the first APP1 "Exif\0\0" segment before the start of
// scan. 1 (as stored, no turn) when the file has no such segment, the segment
// is damaged or cut short, or the value is outside 1..8.
int ExifOrientation(const uint8_t* data, size_t size);
int ExifOrientation(const std::vector<uint8_t>& file);

// The orientation 1..8 in a TIFF-structured EXIF block as other formats
// carry it (PNG's eXIf chunk, WebP's EXIF chunk): the block starts with its
// byte-order mark "II" or "MM", or with "Exif\0\0" before it, as some
// writers leave it. 1 on the same grounds as above.
int TiffOrientation(const uint8_t* data, size_t size);

// Whether the orientation swaps width and height (5..8 turn by a quarter).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace pixlette
