// The JPEG codec behind PictureFile: header reading, the decode that feeds the
// nearest-neighbour sampler row by row, the reduced decode that hands its rows
// to a resampler, and the baseline encode. Everything that touches libjpeg
// lives in jpeg_codec.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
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
// raised) and gives an image without pixels. Raises EJPEG on a fatal error;
// notes, when given, learn of data that ended before the picture did.
RgbImage DecodeStretched(std::span<const uint8_t> data, int32_t width, int32_t height,
                         RowSkipping skipping = RowSkipping::kWhereExact,
                         DecodeNotes* notes = nullptr);

// How the samples of a decoded row are laid out.
enum class SampleLayout {
  kGrey,          // 1 sample a pixel
  kRgb,           // 3 samples: red, green, blue (YCbCr and RGB files)
  kCmyk,          // 4 samples of ink, 255 meaning full ink
  kInvertedCmyk,  // 4 samples, 255 meaning no ink, as Adobe's applications write them
};
int SamplesPerPixel(SampleLayout layout);

// The red, green and blue of one pixel of ink (kCmyk or kInvertedCmyk)
// without a profile: the light each ink lets through, times the black's.
inline void InkToRgb(const uint8_t* p, SampleLayout layout, uint8_t* out) {
  // Inverted data already hold 255 - ink; plain CMYK is turned into it.
  const bool inverted = layout == SampleLayout::kInvertedCmyk;
  const unsigned k = inverted ? p[3] : 255u - p[3];
  for (int i = 0; i < 3; ++i) {
    const unsigned c = inverted ? p[i] : 255u - p[i];
    out[i] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

// The ICC profile embedded in the file (APP2 "ICC_PROFILE" markers, also
// when split over several), reassembled; empty when there is none or its
// pieces do not fit together. Raises EJPEG when the header cannot be read.
std::vector<uint8_t> ReadIccProfile(std::span<const uint8_t> data);

// A side of the picture decoded at eighths/8 of its size, as the decoder
// rounds it: up, and never below 1.
int32_t ScaledSide(int32_t side, int eighths);

// What a reduced decode puts out.
struct ScaledFrame {
  int32_t width = 0;  // the decoded size
  int32_t height = 0;
  SampleLayout layout = SampleLayout::kRgb;
  SharedProfile icc_profile;  // as ReadIccProfile gives it, held once
};

// Takes the rows of a reduced decode.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Called once, when the decoder has started and before any row: answers
  // the rows wanted, [first, end) within 0..frame.height.
  virtual std::pair<int32_t, int32_t> Start(const ScaledFrame& frame) = 0;
  // The rows wanted, top first: frame.width pixels each.
  virtual void Row(const uint8_t* samples) = 0;
};

// Decodes the file at eighths/8 of its size (1..8) in the DCT domain, which
// costs far less than a full decode and then a reduction, and hands the rows
// the sink asks for to it, one at a time. Rows after them are not decoded;
// most of those before are skipped. Grey files come out grey, YCbCr and RGB
// files RGB, CMYK and YCCK files as CMYK. Raises EJPEG on a fatal decoder
// error, also past DecoderMemoryLimit(); a file far too small for the size
// its header claims stops at the end of its data, as in DecodeStretched.
// notes, when given, learn of data that ended before the rows wanted did.
void DecodeScaled(std::span<const uint8_t> data, int eighths, RowSink& sink,
                  DecodeNotes* notes = nullptr);

// The baseline JFIF encoding of the image at the quality (1..100; outside
// values are clamped by libjpeg). Empty when the image has no pixels.
// Raises EJPEG on a fatal error.
std::vector<uint8_t> Encode(const RgbImage& image, int quality);

}  // namespace pixlette::jpeg
