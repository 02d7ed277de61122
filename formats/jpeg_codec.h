// The JPEG codec behind JPEG's decoder and encoder (jpeg_decoder.cc,
// jpeg_encoder.cc): header reading, the window's full decode sampled by
// nearest neighbour row by row, the reduced decode that hands its rows to a
// FrameSink, the ICC profile, and the baseline encode. Everything that
// touches libjpeg lives in jpeg_codec.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "formats/decoder.h"
#include "pixels/image.h"

namespace pixlette::jpeg {

struct HeaderInfo {
  int32_t width = 0;
  int32_t height = 0;
  bool grayscale = false;
  bool multi_scan = false;
};

// The frame header of a JPEG file held in memory (require_image TRUE).
// Raises EJPEG "JPEG エラー #%d" with libjpeg's message code.
HeaderInfo ReadHeader(std::span<const uint8_t> data);

// How the decoder may pass over source rows that no target pixel samples.
enum class RowSkipping {
  // Whole iMCU rows that hold no sampled row are skipped where that provably
  // leaves every sampled pixel as a full decode gives it.
  kWhereExact,
  // Every row is decoded: the reference the skipping is checked against.
  kNever,
};

// The source index that target index `target` of `target_size` samples out
// of `source_size`: the source pixel under the centre of the target pixel,
// floor((target + 1/2) * source_size / target_size). Both sizes positive.
int32_t NearestSource(int32_t target, int32_t target_size, int32_t source_size);

// Decodes the file at full size with the fixed decoder settings and samples
// it by nearest neighbour into width x height. Keeps only a few rows of the
// source at a time. A side of 0 still decodes the file (its errors are still
// raised) and gives an image without pixels. Raises EJPEG on a fatal error;
// notes, when given, learn of data that ended before the picture did.
RgbImage DecodeStretched(std::span<const uint8_t> data, int32_t width, int32_t height,
                         RowSkipping skipping = RowSkipping::kWhereExact,
                         DecodeNotes* notes = nullptr);

// The ICC profile embedded in the file (APP2 "ICC_PROFILE" markers, also
// when split over several), reassembled; empty when there is none or its
// pieces do not fit together. Raises EJPEG when the header cannot be read.
std::vector<uint8_t> ReadIccProfile(std::span<const uint8_t> data);

// A side of the picture decoded at eighths/8 of its size, as the decoder
// rounds it: up, and never below 1.
int32_t ScaledSide(int32_t side, int eighths);

// The smallest eighths (1..8) that leave `part` (width x height) at least
// margin times the target's size in each direction (twice: the reduction
// JPEG's Lanczos-3 thumbnails are drawn from), or 8 where the photo is too
// small for that.
int DecodeEighths(ThumbSize part, ThumbSize target, int margin = 2);

// Decodes the file at eighths/8 of its size (1..8) in the DCT domain, which
// costs far less than a full decode and then a reduction, and hands its rows
// to the sink as FrameSink says: a frame of the reduced size whose
// jpeg_eighths tells the reduction, then every row up to the end the sink
// asks for. Rows after them are not decoded, and most of those before the
// first it asks for are skipped (handed on as they stand in the buffer, for
// the sink to ignore). Grey files come out grey, YCbCr and RGB files RGB,
// CMYK and YCCK files as ink. Raises EJPEG on a fatal decoder error, also
// past DecoderMemoryLimit(); a file far too small for the size its header
// claims stops at the end of its data, as in DecodeStretched. notes, when
// given, learn of data that ended before the rows wanted did.
void DecodeScaled(std::span<const uint8_t> data, int eighths, FrameSink& sink,
                  DecodeNotes* notes = nullptr);

// The baseline JFIF encoding of the image at the quality (1..100; outside
// values are clamped by libjpeg). Empty when the image has no pixels.
// Raises EJPEG on a fatal error.
std::vector<uint8_t> Encode(const RgbImage& image, int quality);

}  // namespace pixlette::jpeg
