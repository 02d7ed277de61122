// The JPEG codec behind PictureFile: header reading, the decode that feeds the
// nearest-neighbour sampler row by row, and the baseline encode. Everything
// that touches libjpeg lives in jpeg_codec.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "thumbnail/picture.h"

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
// raised) and gives an image without pixels. Raises EJPEG on a fatal error.
RgbImage DecodeStretched(std::span<const uint8_t> data, int32_t width, int32_t height,
                         RowSkipping skipping = RowSkipping::kWhereExact);

// The baseline JFIF encoding of the image at the quality (1..100; outside
// values are clamped by libjpeg). Empty when the image has no pixels.
// Raises EJPEG on a fatal error.
std::vector<uint8_t> Encode(const RgbImage& image, int quality);

}  // namespace pixlette::jpeg
