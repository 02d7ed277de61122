// Lanczos-3 worked out the plain way, in doubles, each target pixel straight
// from every source pixel under the kernel: what the resampler's fixed-point,
// streaming passes must come close to.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

#include "formats/picture_file.h"
#include "pixels/resample.h"
#include "thumbnail/geometry.h"

namespace pixlette::test {

inline double LanczosKernel(double x) {
  auto sinc = [](double v) {
    return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
  };
  return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// The source pixels under target pixel t and their weights, which sum to one
// over the pixels there are.
inline std::vector<std::pair<int32_t, double>> LanczosTaps(int32_t size, double start,
                                                           double length, int32_t target_size,
                                                           int32_t t) {
  const double scale = length / target_size;
  const double stretch = std::max(scale, 1.0);
  const double centre = start + (t + 0.5) * scale - 0.5;
  std::vector<std::pair<int32_t, double>> taps;
  double total = 0;
  for (int32_t i = 0; i < size; ++i) {
    const double w = LanczosKernel((i - centre) / stretch);
    if (w != 0) taps.emplace_back(i, w);
    total += w;
  }
  for (auto& [i, w] : taps) w /= total;
  return taps;
}

// The window of the source (samples, `channels` a pixel) reduced to width x
// height, clamped to 0..255 but not rounded. Separable: the rows first, in
// doubles throughout.
inline std::vector<double> LanczosReference(const std::vector<uint8_t>& samples,
                                            int32_t source_width, int32_t source_height,
                                            int channels, const SourceWindow& window, int32_t width,
                                            int32_t height) {
  std::vector<double> across(static_cast<size_t>(width) * source_height * channels);
  for (int32_t x = 0; x < width; ++x) {
    const auto taps = LanczosTaps(source_width, window.x, window.width, width, x);
    for (int32_t y = 0; y < source_height; ++y) {
      for (int c = 0; c < channels; ++c) {
        double sum = 0;
        for (const auto& [sx, w] : taps) {
          sum += w * samples[(static_cast<size_t>(y) * source_width + sx) * channels + c];
        }
        across[(static_cast<size_t>(y) * width + x) * channels + c] = sum;
      }
    }
  }
  std::vector<double> out(static_cast<size_t>(width) * height * channels);
  for (int32_t y = 0; y < height; ++y) {
    const auto taps = LanczosTaps(source_height, window.y, window.height, height, y);
    for (size_t i = 0; i < static_cast<size_t>(width) * channels; ++i) {
      double sum = 0;
      for (const auto& [sy, w] : taps)
        sum += w * across[static_cast<size_t>(sy) * width * channels + i];
      out[static_cast<size_t>(y) * width * channels + i] = std::clamp(sum, 0.0, 255.0);
    }
  }
  return out;
}

// The part of an RGB picture reduced to width x height, rounded.
inline RgbImage LanczosReference(const RgbImage& source, const PixelRect& part, int32_t width,
                                 int32_t height) {
  const auto exact =
      LanczosReference(source.pixels, source.width, source.height, 3,
                       {static_cast<double>(part.x), static_cast<double>(part.y),
                        static_cast<double>(part.width), static_cast<double>(part.height)},
                       width, height);
  RgbImage image{width, height, {}};
  for (double v : exact) image.pixels.push_back(static_cast<uint8_t>(std::lround(v)));
  return image;
}

}  // namespace pixlette::test
