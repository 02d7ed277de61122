// PNG's five row filters undone: None, Sub, Up, Average and Paeth, on the
// bytes of one row, each byte predicted from the byte a pixel to its left
// (a), the one above (b) and the one above that left one (c). Sub, Average
// and Paeth chain each pixel to the one before, so a row takes one step a
// pixel; with SSE2 each step handles the pixel's bytes at once, in vector
// registers, for pixels of 2 to 8 bytes, where libpng goes byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pixlette {

enum class PngFilter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Undoes `filter` on row[0, length) in place. previous: the row above,
// unfiltered, of the same length (all zeros for a pass's first row).
// pixel_bytes: the bytes of one pixel, 1 to 8 (1 for bit depths below 8).
// False for a filter type that PNG does not have, with the row unchanged.
bool UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t length,
                 size_t pixel_bytes);

// The same a byte at a time, without vector code: what the tests hold the
// vector code to.
bool UnfilterRowBytewise(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t length,
                         size_t pixel_bytes);

}  // namespace pixlette
