// Colours of a decoded picture as red, green and blue: through the picture's
// embedded ICC profile into sRGB (lcms2), or, without a usable profile, the
// samples as they are. A thumbnail carries no profile, so a viewer shows it
// as sRGB: a photo taken in a wider space looks right only once converted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "pixels/image.h"

namespace pixlette {

struct IccTransform;

class ToRgb {
 public:
  // Converts samples of `layout`; without a profile (an empty one), grey is
  // spread to three equal samples and ink becomes light as the decoder's
  // nearest-neighbour path has it. A profile that lcms2 cannot read, or that
  // describes another colour space than the samples' (an RGB profile on a
  // CMYK file), is ignored, as if the file had none.
  ToRgb(SampleLayout layout, std::span<const uint8_t> icc_profile);
  ~ToRgb();
  ToRgb(const ToRgb&) = delete;
  ToRgb& operator=(const ToRgb&) = delete;

  // Whether the samples go through a profile.
  bool Managed() const { return transform_ != nullptr; }

  // Writes 3 * pixels samples from `pixels` pixels of the layout.
  void Convert(const uint8_t* in, uint8_t* out, size_t pixels) const;

 private:
  SampleLayout layout_;
  std::shared_ptr<const IccTransform> transform_;
};

// An ICC profile of Display P3 (P3 primaries, D65 white, the sRGB tone
// curve), for pictures that say so through other means than a profile of
// their own (a HEIF file's nclx colour box, as phones write it). Made once.
const std::vector<uint8_t>& DisplayP3IccProfile();

// What a PNG file's gAMA and cHRM chunks say, in their units of 1/100000:
// the gamma its samples were encoded with (45455 for 1/2.2), and the white
// point's and the red, green and blue primaries' x and y, in that order.
struct PngGammaChunks {
  std::optional<uint32_t> gamma;
  std::optional<std::array<uint32_t, 8>> chromaticities;
};

// The ICC profile that a PNG file's gAMA and cHRM chunks describe, for
// samples of grey or of red, green and blue: the primaries of cHRM (sRGB's
// without one) and a curve of gAMA's gamma (sRGB's curve without one, or
// for gAMA's 1/2.2, which stands for it). Empty where the chunks say sRGB
// (both absent, or gAMA 45455 and sRGB's primaries, as ImageMagick writes
// them into every file) or are not usable (a gamma of 0, primaries that
// make no colour space): the samples are then taken as sRGB, as without
// the chunks. Whether an iCCP or sRGB chunk makes these void is the
// caller's to know.
std::vector<uint8_t> PngGammaProfile(const PngGammaChunks& chunks, bool grey);

}  // namespace pixlette
