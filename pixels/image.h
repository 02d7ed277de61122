// Pictures as pixels: a picture's size and a part of it, the ways a pixel's
// samples are laid out, and an image of red, green and blue samples, the
// form every thumbnail takes before it is encoded.
#pragma once

#include <cstdint>
#include <vector>

namespace pixlette {

struct ThumbSize {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const ThumbSize&, const ThumbSize&) = default;
};

// A rectangle of a picture, in its pixels.
struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A picture of red, green and blue samples, rows top first, 3 bytes a pixel,
// and, where it keeps its transparency, an alpha sample a pixel.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3
  // width * height straight (not premultiplied) alpha samples, 0 fully
  // transparent; empty for an opaque picture.
  std::vector<uint8_t> alpha{};
};

// How the 8-bit samples of a pixel are laid out, before they are brought to
// red, green and blue.
enum class SampleLayout {
  kGrey,          // 1 sample a pixel
  kRgb,           // 3 samples: red, green, blue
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

}  // namespace pixlette
