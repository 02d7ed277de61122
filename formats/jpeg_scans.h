// What a decode at 1/8 of the size needs of a progressive JPEG file.
//
// At 1/8, each 8 x 8 block of a component at the frame's full resolution
// becomes one pixel: the decoder reads its DC coefficient and nothing else.
// A progressive file sends the AC coefficients of such a component in scans
// of their own, which make up most of the file and most of the decoding. A
// subsampled component (the chroma of 4:2:0 and 4:2:2 files) is decoded at
// twice that size, which does read AC coefficients, so its scans stay.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace pixlette::jpeg {

// The file without the AC scans of its full-resolution components: every
// other byte as it stands, in order, up to the first end-of-image marker (or
// the end of the data, for a file cut off). Decoded at 1/8 with block
// smoothing off, it gives the rows that the whole file decoded at 1/8 gives.
// Empty where there is nothing to leave out or the file is not a plain
// progressive one (Huffman-coded, SOF2) whose markers can be followed: the
// whole file is then decoded, and the decoder reports what is wrong with it.
std::vector<uint8_t> WithoutDetailScans(std::span<const uint8_t> data);

}  // namespace pixlette::jpeg
