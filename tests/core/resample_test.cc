// The streaming resampler against a plain double-precision Lanczos-3 worked
// out pixel by pixel, and the pictures that show a resampler's faults: a
// 1-pixel checkerboard, flat colours at the edges, the nearest pixel.
#include "pixels/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/core/jpeg_test_support.h"
#include "tests/core/lanczos_reference.h"

namespace pixlette {
namespace {

struct Image {
  int32_t width = 0;
  int32_t height = 0;
  int channels = 3;
  std::vector<uint8_t> samples;
};

// Pushes the rows the resampler asks for, and only those: the source's
// samples, or `samples` of the source's size in their place (16-bit ones).
template <typename Sample = uint8_t>
std::vector<uint8_t> Resize(Resample filter, const Image& source, const SourceWindow& window,
                            int32_t width, int32_t height,
                            const std::vector<Sample>* samples = nullptr) {
  Resampler resampler(filter, source.width, source.height, window, width, height, source.channels);
  EXPECT_GE(resampler.FirstRow(), 0);
  EXPECT_LE(resampler.EndRow(), source.height);
  const size_t row = static_cast<size_t>(source.width) * source.channels;
  for (int32_t y = resampler.FirstRow(); y < resampler.EndRow(); ++y) {
    EXPECT_FALSE(resampler.Done()) << "done before row " << y;
    if (samples != nullptr) {
      resampler.PushRow(&(*samples)[row * y]);
    } else {
      resampler.PushRow(&source.samples[row * y]);
    }
  }
  EXPECT_TRUE(resampler.Done());
  return resampler.TakeTarget();
}

std::vector<uint8_t> RunWhole(Resample filter, const Image& source, int32_t width, int32_t height) {
  return Resize(filter, source,
                {0, 0, static_cast<double>(source.width), static_cast<double>(source.height)},
                width, height);
}

Image Noise(int32_t width, int32_t height, int channels, uint32_t seed) {
  Image image{width, height, channels, {}};
  image.samples.resize(static_cast<size_t>(width) * height * channels);
  uint32_t state = seed;
  for (uint8_t& s : image.samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<uint8_t>(state >> 24);
  }
  return image;
}

TEST(Resampler, MatchesADoublePrecisionLanczos) {
  struct Case {
    int32_t source_width, source_height;
    SourceWindow window;  // width 0: the whole picture
    int32_t width, height;
    int channels;
  } const cases[] = {
      {97, 61, {}, 23, 17, 3},                    // reduced by odd factors
      {64, 64, {}, 32, 32, 1},                    // halved, grey
      {40, 30, {}, 40, 30, 4},                    // the same size
      {13, 9, {}, 40, 27, 3},                     // enlarged
      {200, 7, {}, 50, 2, 3},                     // wide and thin
      {5, 150, {}, 1, 37, 1},                     // one column
      {80, 60, {10.5, 5.25, 40, 30}, 20, 15, 3},  // a crop falling between pixels
      {80, 60, {0, 20, 80, 20}, 9, 2, 4},         // a band in the middle
  };
  for (const Case& c : cases) {
    const Image source = Noise(c.source_width, c.source_height, c.channels, 5);
    const SourceWindow window = c.window.width > 0
                                    ? c.window
                                    : SourceWindow{0, 0, static_cast<double>(c.source_width),
                                                   static_cast<double>(c.source_height)};
    const auto got = Resize(Resample::kLanczos, source, window, c.width, c.height);
    const auto expected = test::LanczosReference(source.samples, source.width, source.height,
                                                 source.channels, window, c.width, c.height);
    ASSERT_EQ(got.size(), expected.size());
    double worst = 0;
    double signed_sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      const double error = got[i] - expected[i];
      worst = std::max(worst, std::abs(error));
      signed_sum += error;
    }
    const double mean = signed_sum / static_cast<double>(got.size());
    // Fixed point rounds to the nearest level, the other way at worst where
    // the exact value lies a hair from a half, and leans neither way on the
    // whole. A rounding that drops its half-unit term is off by up to a whole
    // level and darkens everything by half a level, which flat pictures
    // cannot show: they come out exact either way.
    SCOPED_TRACE(::testing::Message()
                 << c.source_width << "x" << c.source_height << " to " << c.width << "x" << c.height
                 << " with " << c.channels << " channels");
    EXPECT_LT(worst, 0.6);
    EXPECT_NEAR(mean, 0.0, 0.2);
  }
}

// 16-bit samples are 8-bit ones in finer steps: 8-bit values times 257 must
// give the very thumbnail the 8-bit samples give, both passes rounding alike.
// The 16-bit horizontal pass divides by 257 as well as by its weights' scale;
// a division that truncated would lose up to a level below the sample's
// unit and darken the thumbnail, and no flat picture would show it.
TEST(Resampler, SixteenBitSamplesOfEightBitValuesGiveTheEightBitThumbnail) {
  struct Case {
    int32_t source_width, source_height, width, height;
    int channels;
    Resample filter;
  } const cases[] = {
      {97, 61, 23, 17, 3, Resample::kLanczos},  // reduced by odd factors
      {64, 64, 32, 32, 1, Resample::kLanczos},  // halved, grey
      {13, 9, 40, 27, 4, Resample::kLanczos},   // enlarged, with alpha
      {200, 7, 50, 2, 3, Resample::kLanczos},   // wide and thin
      {97, 61, 23, 17, 3, Resample::kNearest},
  };
  for (const Case& c : cases) {
    const Image source = Noise(c.source_width, c.source_height, c.channels, 11);
    std::vector<uint16_t> wide(source.samples.begin(), source.samples.end());
    for (uint16_t& sample : wide) sample = static_cast<uint16_t>(sample * 257);
    const SourceWindow whole{0, 0, static_cast<double>(c.source_width),
                             static_cast<double>(c.source_height)};
    EXPECT_EQ(Resize(c.filter, source, whole, c.width, c.height, &wide),
              Resize(c.filter, source, whole, c.width, c.height))
        << c.source_width << "x" << c.source_height << " to " << c.width << "x" << c.height
        << " with " << c.channels << " channels";
  }
}

// Nearest-neighbour sampling turns a fine pattern into noise; the filter must
// average it to the grey it looks like from afar.
TEST(Resampler, OnePixelCheckerboardBecomesMidGrey) {
  const struct {
    int32_t size, width, height;
  } cases[] = {{256, 37, 29}, {600, 128, 128}, {101, 50, 50}, {64, 17, 23}};
  for (const auto& c : cases) {
    Image board{c.size, c.size, 1, {}};
    for (int32_t y = 0; y < c.size; ++y) {
      for (int32_t x = 0; x < c.size; ++x) board.samples.push_back((x + y) % 2 ? 255 : 0);
    }
    const auto smooth = RunWhole(Resample::kLanczos, board, c.width, c.height);
    for (size_t i = 0; i < smooth.size(); ++i) {
      ASSERT_NEAR(smooth[i], 127.5, 4)
          << c.size << " to " << c.width << "x" << c.height << ", pixel " << i;
    }
    const auto nearest = RunWhole(Resample::kNearest, board, c.width, c.height);
    for (uint8_t v : nearest) ASSERT_TRUE(v == 0 || v == 255);
  }
}

// Weights that do not sum to one darken or lighten; at the edges only part of
// the kernel has pixels under it.
TEST(Resampler, FlatColourStaysExactlyTheSameEverywhere) {
  const struct {
    int32_t source_width, source_height, width, height;
  } sizes[] = {{1, 1, 1, 1},      {1, 1, 128, 96},  {300, 200, 128, 85}, {1000, 5, 128, 1},
               {5, 1000, 1, 128}, {7, 3, 400, 300}, {4000, 3, 2, 2}};
  for (int channels : {1, 3, 4}) {
    for (const auto& s : sizes) {
      for (const Resample filter : {Resample::kLanczos, Resample::kNearest}) {
        Image flat{s.source_width, s.source_height, channels, {}};
        for (int32_t i = 0; i < s.source_width * s.source_height; ++i) {
          for (int c = 0; c < channels; ++c)
            flat.samples.push_back(static_cast<uint8_t>(200 - 50 * c));
        }
        const auto out = RunWhole(filter, flat, s.width, s.height);
        ASSERT_EQ(out.size(), static_cast<size_t>(s.width) * s.height * channels);
        for (size_t i = 0; i < out.size(); ++i) {
          ASSERT_EQ(out[i], flat.samples[i % channels])
              << s.source_width << "x" << s.source_height << " to " << s.width << "x" << s.height
              << ", " << channels << " channels, sample " << i;
        }
      }
    }
  }
}

TEST(Resampler, NearestTakesThePixelUnderEachCentre) {
  const RgbImage photo = test::SyntheticPhoto(301, 203, 3);
  const Image source{photo.width, photo.height, 3, photo.pixels};
  for (const auto& [w, h] : {std::pair{128, 86}, {7, 5}, {301, 1}, {1, 203}, {450, 310}}) {
    const auto got = RunWhole(Resample::kNearest, source, w, h);
    EXPECT_EQ(got, test::SampleNearest(photo, w, h).pixels) << w << "x" << h;
  }
  // A window: as if the picture had been cut first.
  const RgbImage part = [&] {
    RgbImage cut{100, 50, {}};
    for (int32_t y = 0; y < 50; ++y) {
      const auto* row = &photo.pixels[(static_cast<size_t>(y + 70) * photo.width + 30) * 3];
      cut.pixels.insert(cut.pixels.end(), row, row + 100 * 3);
    }
    return cut;
  }();
  EXPECT_EQ(Resize(Resample::kNearest, source, {30, 70, 100, 50}, 33, 17),
            test::SampleNearest(part, 33, 17).pixels);
}

TEST(Resampler, AsksOnlyForTheRowsItsWindowReaches) {
  const Image source = Noise(100, 400, 3, 9);
  Resampler lanczos(Resample::kLanczos, 100, 400, {0, 100, 100, 100}, 25, 25, 3);
  // Reduced 4 times, the kernel reaches 12 rows beyond each side.
  EXPECT_GE(lanczos.FirstRow(), 100 - 12);
  EXPECT_LT(lanczos.FirstRow(), 100);
  EXPECT_GT(lanczos.EndRow(), 200);
  EXPECT_LE(lanczos.EndRow(), 200 + 12);
  Resampler nearest(Resample::kNearest, 100, 400, {0, 100, 100, 100}, 25, 25, 3);
  EXPECT_EQ(nearest.FirstRow(), 102);
  EXPECT_EQ(nearest.EndRow(), 199);
}

TEST(Resampler, RefusesEmptySidesAndOddChannelCounts) {
  EXPECT_THROW(Resampler(Resample::kLanczos, 0, 5, {0, 0, 1, 1}, 1, 1, 3), std::invalid_argument);
  EXPECT_THROW(Resampler(Resample::kLanczos, 5, 5, {0, 0, 5, 5}, 0, 1, 3), std::invalid_argument);
  EXPECT_THROW(Resampler(Resample::kLanczos, 5, 5, {0, 0, 5, 5}, 1, 1, 2), std::invalid_argument);
}

}  // namespace
}  // namespace pixlette
