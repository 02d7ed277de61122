// A transparent picture's rows laid on a background colour, before anything
// reduces them: what resampling premultiplied samples and then laying them
// on the background would give, without dark fringes; or, where the
// thumbnail keeps its transparency, premultiplied by their alpha.
#pragma once

#include <cstdint>
#include <type_traits>

namespace pixlette {

// The colour transparency is laid on, 8 bits a sample.
struct Background {
  uint32_t red, green, blue;
  bool Grey() const { return red == green && green == blue; }
};

// One row's pixels laid on the background: straight alpha a of `max` mixes
// the sample and the background's, rounded to the nearest.
template <typename Sample>
void FlattenRow(const Sample* in, int in_channels, Sample* out, int out_channels, int32_t width,
                Background background) {
  constexpr uint64_t kMax = std::is_same_v<Sample, uint8_t> ? 255 : 65535;
  constexpr uint64_t kScale = kMax / 255;  // an 8-bit background in the samples' range
  const uint64_t back[3] = {background.red * kScale, background.green * kScale,
                            background.blue * kScale};
  const int colours = in_channels - 1;
  for (int32_t x = 0; x < width; ++x, in += in_channels, out += out_channels) {
    const uint64_t alpha = in[colours];
    for (int c = 0; c < out_channels; ++c) {
      // Grey and alpha spread over three samples where the background is a colour.
      const uint64_t sample = in[colours == 1 ? 0 : c];
      out[c] = static_cast<Sample>((sample * alpha + back[c] * (kMax - alpha) + kMax / 2) / kMax);
    }
  }
}

// One row's pixels (grey and alpha, or red, green, blue and alpha) as red,
// green, blue and alpha, the colours multiplied by their alpha (rounded to
// the nearest): what the resampler weighs so that a transparent pixel's
// colour counts for nothing.
template <typename Sample>
void PremultiplyRow(const Sample* in, int in_channels, Sample* out, int32_t width) {
  constexpr uint64_t kMax = std::is_same_v<Sample, uint8_t> ? 255 : 65535;
  const int colours = in_channels - 1;
  for (int32_t x = 0; x < width; ++x, in += in_channels, out += 4) {
    const uint64_t alpha = in[colours];
    for (int c = 0; c < 3; ++c) {
      const uint64_t sample = in[colours == 1 ? 0 : c];
      out[c] = static_cast<Sample>((sample * alpha + kMax / 2) / kMax);
    }
    out[3] = static_cast<Sample>(alpha);
  }
}

}  // namespace pixlette
