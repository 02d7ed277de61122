// The drawing every format's pictures go through, fed by a decoder made up
// here that hands on a picture computed pixel by pixel: transparency on
// the background without dark fringes, 16-bit samples kept deep until the
// end, grey, the reduced decode's size and mapping, crop, turn and profile.
#include "thumbnail/draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "pixels/color_profile.h"

namespace pixlette {
namespace {

// A sample's value at (x, y) of a width x height picture, for channel c.
using SampleAt = std::function<uint32_t(int32_t x, int32_t y, int32_t width, int32_t height, int c)>;

// Hands on the picture the function describes: at full size, or, where it
// may reduce, at exactly the size it is asked for at least (the function
// is then evaluated at that size, as a decoder's reduction would give it).
class MadeUpDecoder : public PictureDecoder {
 public:
  MadeUpDecoder(ThumbSize size, int channels, int bits, SampleAt sample, bool reduces = false)
      : size_(size), channels_(channels), bits_(bits), sample_(std::move(sample)),
        reduces_(reduces) {}

  ThumbSize Size() const override { return size_; }
  int Orientation() const override { return 1; }
  void Decode(ThumbSize at_least, FrameSink& sink) override {
    asked_ = at_least;
    const ThumbSize made = hands_.width > 0 ? hands_
                           : reduces_       ? ThumbSize{std::min(at_least.width, size_.width),
                                                  std::min(at_least.height, size_.height)}
                                            : size_;
    DecodedFrame frame{made.width, made.height, channels_, bits_, icc_, hdr_};
    const auto [first, end] = sink.Start(frame);
    EXPECT_LE(0, first);
    EXPECT_LE(end, made.height);
    std::vector<uint8_t> row8(static_cast<size_t>(made.width) * channels_);
    std::vector<uint16_t> row16(row8.size());
    for (int32_t y = 0; y < end; ++y) {
      for (int32_t x = 0; x < made.width; ++x) {
        for (int c = 0; c < channels_; ++c) {
          const uint32_t v = sample_(x, y, made.width, made.height, c);
          row8[static_cast<size_t>(x) * channels_ + c] = static_cast<uint8_t>(v);
          row16[static_cast<size_t>(x) * channels_ + c] = static_cast<uint16_t>(v);
        }
      }
      sink.Row(bits_ == 8 ? static_cast<const void*>(row8.data()) : row16.data());
    }
  }

  ThumbSize asked_{};
  // When set, the size handed on whatever is asked: as a HEIF file's one
  // embedded thumbnail is.
  ThumbSize hands_{};
  std::vector<uint8_t> icc_;
  HdrSignal hdr_;

 private:
  ThumbSize size_;
  int channels_;
  int bits_;
  SampleAt sample_;
  bool reduces_;
};

std::array<int, 3> PixelAt(const RgbImage& image, int32_t x, int32_t y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

DrawOptions With(Resample resample, uint32_t background = DrawOptions::kWhite) {
  DrawOptions options;
  options.resample = resample;
  options.background = background;
  return options;
}

// A red disc, opaque, on a fully transparent field whose hidden colour is
// black: what many editors store under transparency.
uint32_t RedDisc(int32_t x, int32_t y, int32_t width, int32_t height, int c, uint32_t max) {
  const double dx = (x + 0.5) / width - 0.5;
  const double dy = (y + 0.5) / height - 0.5;
  const bool inside = dx * dx + dy * dy < 0.09;
  if (c == 3) return inside ? max : 0;
  return inside && c == 0 ? max : 0;
}

TEST(DrawPicture, TransparencyLiesOnTheBackgroundWithoutDarkFringes) {
  struct Case {
    Resample resample;
    int bits;
    uint32_t background;
  };
  for (const Case& k : {Case{Resample::kNearest, 8, 0xFFFFFF}, Case{Resample::kLanczos, 8, 0xFFFFFF},
                        Case{Resample::kLanczos, 16, 0xFFFFFF}, Case{Resample::kNearest, 16, 0xFFFFFF},
                        Case{Resample::kLanczos, 8, 0xFF0000}}) {
    SCOPED_TRACE(testing::Message() << "bits " << k.bits << " lanczos "
                                    << (k.resample == Resample::kLanczos) << " background "
                                    << std::hex << k.background);
    const uint32_t max = k.bits == 8 ? 255 : 65535;
    MadeUpDecoder decoder({240, 180}, 4, k.bits, [&](int32_t x, int32_t y, int32_t w, int32_t h,
                                                    int c) { return RedDisc(x, y, w, h, c, max); });
    const RgbImage image = DrawPicture(decoder, {40, 30}, With(k.resample, k.background));
    ASSERT_EQ(image.width, 40);
    ASSERT_EQ(image.height, 30);
    const std::array<int, 3> background{static_cast<int>(k.background >> 16 & 0xFF),
                                        static_cast<int>(k.background >> 8 & 0xFF),
                                        static_cast<int>(k.background & 0xFF)};
    EXPECT_EQ(PixelAt(image, 0, 0), background);
    EXPECT_EQ(PixelAt(image, 20, 15), (std::array<int, 3>{255, 0, 0}));
    // Every pixel is a mix of the disc's red and the background: red never
    // drops, as it would where the hidden black bled in at the disc's edge.
    for (int32_t y = 0; y < image.height; ++y) {
      for (int32_t x = 0; x < image.width; ++x) {
        const auto [r, g, b] = PixelAt(image, x, y);
        ASSERT_GE(r, 254) << x << "," << y;
        if (k.background == 0xFFFFFF) {
          ASSERT_EQ(g, b) << x << "," << y;
        }
      }
    }
  }
}

// A blue that fades out smoothly towards the edges, over a hidden green: no
// sharp edge for a Lanczos lobe to ring at, so that laying it on a
// background is a linear mix throughout.
uint32_t FadingBlue(int32_t x, int32_t y, int32_t width, int32_t height, int c, uint32_t max) {
  const double dx = (x + 0.5) / width - 0.5;
  const double dy = (y + 0.5) / height - 0.5;
  const double alpha = std::clamp(1.0 - 2.5 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
  if (c == 3) return static_cast<uint32_t>(std::lround(alpha * max));
  return c == 2 ? max : alpha == 0 ? max : 0;  // green where nothing shows
}

// The picture's transparency kept (PNG's thumbnails, the file managers'):
// the colours resampled premultiplied, so that the kept thumbnail laid on
// any background is, within rounding, the thumbnail drawn on it; the hidden
// black never darkens a disc's edge; an opaque picture gets no alpha plane,
// and grey with alpha keeps both.
TEST(DrawPicture, KeptTransparencyIsWhatTheBackgroundWouldShowThrough) {
  struct Case {
    Resample resample;
    int bits;
    int channels;
  };
  for (const Case& k : {Case{Resample::kLanczos, 8, 4}, Case{Resample::kNearest, 8, 4},
                        Case{Resample::kLanczos, 16, 4}, Case{Resample::kLanczos, 8, 2}}) {
    SCOPED_TRACE(testing::Message() << "bits " << k.bits << " channels " << k.channels
                                    << " lanczos " << (k.resample == Resample::kLanczos));
    const uint32_t max = k.bits == 8 ? 255 : 65535;
    DrawOptions kept = With(k.resample);
    kept.keep_alpha = true;
    // Grey and alpha: channel 0 is the grey, channel 1 the alpha.
    const auto channel = [&](int c) { return k.channels == 2 ? (c == 1 ? 3 : 2) : c; };
    MadeUpDecoder fading({240, 180}, k.channels, k.bits,
                         [&](int32_t x, int32_t y, int32_t w, int32_t h, int c) {
                           return FadingBlue(x, y, w, h, channel(c), max);
                         });
    const RgbImage image = DrawPicture(fading, {40, 30}, kept);
    ASSERT_EQ(image.alpha.size(), size_t{40 * 30});
    EXPECT_EQ(image.alpha[0], 0);
    EXPECT_GE(image.alpha[15 * 40 + 20], 240);
    for (const uint32_t background : {0xFFFFFFu, 0x000000u, 0x3080F0u}) {
      const RgbImage flat = DrawPicture(fading, {40, 30}, With(k.resample, background));
      const int back[3] = {static_cast<int>(background >> 16 & 0xFF),
                           static_cast<int>(background >> 8 & 0xFF),
                           static_cast<int>(background & 0xFF)};
      int worst = 0;
      for (size_t i = 0; i < image.alpha.size(); ++i) {
        const int a = image.alpha[i];
        for (int c = 0; c < 3; ++c) {
          const int laid = (image.pixels[i * 3 + c] * a + back[c] * (255 - a) + 127) / 255;
          worst = std::max(worst, std::abs(laid - flat.pixels[i * 3 + c]));
        }
      }
      EXPECT_LE(worst, 2) << std::hex << background;
    }
    // A sharp disc: wherever any of it shows, its colour is the disc's own.
    MadeUpDecoder disc({240, 180}, k.channels, k.bits,
                       [&](int32_t x, int32_t y, int32_t w, int32_t h, int c) {
                         return RedDisc(x, y, w, h, k.channels == 2 && c == 1 ? 3 : c, max);
                       });
    const RgbImage red = DrawPicture(disc, {40, 30}, kept);
    ASSERT_EQ(red.alpha.size(), size_t{40 * 30});
    size_t edge = 0;
    for (size_t i = 0; i < red.alpha.size(); ++i) {
      if (red.alpha[i] == 0) continue;
      edge += red.alpha[i] < 255;
      ASSERT_GE(red.pixels[i * 3], 253) << i;
      if (k.channels == 4) {
        ASSERT_LE(red.pixels[i * 3 + 1], 2) << i;
      }
    }
    if (k.resample == Resample::kLanczos) {
      EXPECT_GT(edge, 0u) << "the edge is not smooth";
    }
  }
  MadeUpDecoder opaque({64, 48}, 4, 8, [](int32_t x, int32_t, int32_t, int32_t, int c) {
    return c == 3 ? 255u : static_cast<uint32_t>(x * 4);
  });
  DrawOptions kept = With(Resample::kLanczos);
  kept.keep_alpha = true;
  const RgbImage drawn = DrawPicture(opaque, {16, 12}, kept);
  EXPECT_TRUE(drawn.alpha.empty());
  EXPECT_EQ(drawn.pixels, DrawPicture(opaque, {16, 12}, With(Resample::kLanczos)).pixels);
}

TEST(DrawPicture, HalfTransparencyMixesWithTheBackground) {
  // Blue at alpha 128 of 255 (and its 16-bit equal) over white and over black.
  for (const int bits : {8, 16}) {
    const uint32_t max = bits == 8 ? 255 : 65535;
    const uint32_t half = bits == 8 ? 128 : 128 * 257;
    MadeUpDecoder decoder({16, 16}, 4, bits, [&](int32_t, int32_t, int32_t, int32_t, int c) {
      return c == 2 ? max : c == 3 ? half : 0;
    });
    EXPECT_EQ(PixelAt(DrawPicture(decoder, {4, 4}, With(Resample::kLanczos)), 1, 1),
              (std::array<int, 3>{127, 127, 255}))
        << bits;
    EXPECT_EQ(PixelAt(DrawPicture(decoder, {4, 4}, With(Resample::kNearest, 0)), 1, 1),
              (std::array<int, 3>{0, 0, 128}))
        << bits;
  }
}

TEST(DrawPicture, GreyWithAlphaStaysGreyOnAGreyBackgroundAndTakesAColouredOne) {
  // Grey 100 at alpha 0 on the left half, opaque on the right.
  MadeUpDecoder decoder({20, 10}, 2, 8, [](int32_t x, int32_t, int32_t w, int32_t, int c) {
    return c == 0 ? 100u : x < w / 2 ? 0u : 255u;
  });
  RgbImage grey = DrawPicture(decoder, {20, 10}, With(Resample::kNearest, 0x808080));
  EXPECT_EQ(PixelAt(grey, 2, 5), (std::array<int, 3>{128, 128, 128}));
  EXPECT_EQ(PixelAt(grey, 17, 5), (std::array<int, 3>{100, 100, 100}));
  RgbImage green = DrawPicture(decoder, {20, 10}, With(Resample::kNearest, 0x00FF00));
  EXPECT_EQ(PixelAt(green, 2, 5), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(PixelAt(green, 17, 5), (std::array<int, 3>{100, 100, 100}));
}

TEST(DrawPicture, SixteenBitSamplesAreBroughtToEightBitsOnlyAfterResampling) {
  // Columns of 100.49, 100.49 and 101.49 levels (in 8-bit units), over and
  // over: their mean, 100.82, rounds to 101, but each rounded to 8 bits first
  // (100, 100, 101) would average 100.33 and give 100.
  const auto level = [](double v) { return static_cast<uint32_t>(std::lround(v * 257)); };
  MadeUpDecoder decoder({300, 300}, 3, 16, [&](int32_t x, int32_t, int32_t, int32_t, int) {
    return x % 3 == 2 ? level(101.49) : level(100.49);
  });
  const RgbImage image = DrawPicture(decoder, {1, 1}, With(Resample::kLanczos));
  EXPECT_EQ(PixelAt(image, 0, 0), (std::array<int, 3>{101, 101, 101}));

  // A flat 16-bit picture gives the nearest 8-bit level either way.
  for (const Resample resample : {Resample::kNearest, Resample::kLanczos}) {
    for (const double v : {0.0, 37.0, 100.49, 100.51, 254.6, 255.0}) {
      MadeUpDecoder flat({50, 40}, 1, 16,
                         [&](int32_t, int32_t, int32_t, int32_t, int) { return level(v); });
      const auto expected = static_cast<int>(std::lround(v));
      EXPECT_EQ(PixelAt(DrawPicture(flat, {10, 8}, With(resample)), 4, 4),
                (std::array<int, 3>{expected, expected, expected}))
          << v;
    }
  }
}

// Four quadrants of their own colours: red, green / blue, white.
uint32_t Quadrants(int32_t x, int32_t y, int32_t width, int32_t height, int c) {
  static constexpr uint8_t kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  const int quadrant = (y * 2 >= height ? 2 : 0) + (x * 2 >= width ? 1 : 0);
  return kColours[quadrant][c];
}

TEST(DrawPicture, TurnsAndCropsAsTheJpegDrawingDoes) {
  MadeUpDecoder decoder({400, 200}, 3, 8, Quadrants);
  // Orientation 6: a quarter clockwise, so the bottom-left (blue) comes to
  // the top-left and the top-left (red) to the top-right.
  const RgbImage turned = DrawPicture(decoder, {50, 100}, With(Resample::kNearest), 6);
  ASSERT_EQ(turned.width, 50);
  ASSERT_EQ(turned.height, 100);
  EXPECT_EQ(PixelAt(turned, 5, 5), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(PixelAt(turned, 45, 5), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(PixelAt(turned, 45, 95), (std::array<int, 3>{0, 255, 0}));

  // A square box cut from the 2:1 picture's centre: the quadrants' meeting
  // point stays at the centre, each quadrant a quarter of the thumbnail.
  DrawOptions crop = With(Resample::kNearest);
  crop.crop = true;
  const RgbImage cut = DrawPicture(decoder, {20, 20}, crop);
  ASSERT_EQ(cut.width, 20);
  EXPECT_EQ(PixelAt(cut, 0, 0), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(PixelAt(cut, 9, 9), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(PixelAt(cut, 10, 10), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(PixelAt(cut, 19, 0), (std::array<int, 3>{0, 255, 0}));
}

TEST(DrawPicture, AsksForAReducedDecode) {
  // Lanczos weighs twice the target; nearest neighbour takes the target's
  // size, a reduction made by the decoder being finer than one picked pixel.
  for (const auto& [resample, asked] : {std::pair{Resample::kNearest, ThumbSize{128, 96}},
                                        std::pair{Resample::kLanczos, ThumbSize{256, 192}}}) {
    SCOPED_TRACE(resample == Resample::kNearest ? "nearest" : "lanczos");
    MadeUpDecoder decoder({4000, 3000}, 3, 8, Quadrants, /*reduces=*/true);
    const RgbImage image = DrawPicture(decoder, {128, 96}, With(resample));
    EXPECT_EQ(decoder.asked_, asked);
    // The reduced picture is mapped as the full one: each quadrant in its place.
    EXPECT_EQ(PixelAt(image, 10, 10), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(PixelAt(image, 117, 85), (std::array<int, 3>{255, 255, 255}));
  }

  // Cropped, the part has to keep twice the target: the whole picture is
  // asked for larger in the cut direction.
  MadeUpDecoder cropped({4000, 2000}, 3, 8, Quadrants, /*reduces=*/true);
  DrawOptions crop = With(Resample::kLanczos);
  crop.crop = true;
  DrawPicture(cropped, {100, 100}, crop);
  EXPECT_EQ(cropped.asked_, (ThumbSize{400, 200}));
}

// Lanczos over a picture of many times the target averages blocks first. A
// side that is no multiple of the block leaves short blocks at the right and
// bottom: they average the pixels they hold, so a flat picture stays flat to
// its edges, and the quadrants stay in place.
TEST(DrawPicture, LanczosOverAFarLargerPictureKeepsFlatColoursAndPlaces) {
  const std::array<uint32_t, 3> flat{90, 160, 230};
  for (const int bits : {8, 16}) {
    SCOPED_TRACE(bits);
    const uint32_t scale = bits == 8 ? 1 : 257;
    MadeUpDecoder flat_picture(
        {1003, 1001}, 3, bits,
        [&](int32_t, int32_t, int32_t, int32_t, int c) { return flat[c] * scale; });
    const RgbImage image = DrawPicture(flat_picture, {100, 100}, With(Resample::kLanczos));
    ASSERT_EQ(image.width, 100);
    ASSERT_EQ(image.height, 100);
    for (const auto& [x, y] : {std::pair{0, 0}, {99, 0}, {0, 99}, {99, 99}, {50, 50}}) {
      EXPECT_EQ(PixelAt(image, x, y), (std::array<int, 3>{90, 160, 230})) << x << ", " << y;
    }
  }
  MadeUpDecoder quadrants({1003, 1001}, 3, 8, Quadrants);
  const RgbImage image = DrawPicture(quadrants, {100, 100}, With(Resample::kLanczos));
  EXPECT_EQ(PixelAt(image, 2, 2), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(PixelAt(image, 97, 2), (std::array<int, 3>{0, 255, 0}));
  EXPECT_EQ(PixelAt(image, 2, 97), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(PixelAt(image, 97, 97), (std::array<int, 3>{255, 255, 255}));
}

// Columns of one pixel, black and white in turn, at whatever size handed on.
uint32_t Stripes(int32_t x, int32_t, int32_t, int32_t, int) { return x % 2 == 0 ? 0 : 255; }

// The default drawing picks pixels of the full picture or of a reduction
// still twice the target, but reduces a frame the decoder handed on at less
// than that (a thumbnail) smoothly: stripes picked would stay black and white.
TEST(DrawPicture, NearestReducesAFrameReducedNearTheTargetSmoothly) {
  struct Case {
    ThumbSize full;
    ThumbSize handed;
    bool smooth;
  };
  for (const Case& k : {Case{{600, 600}, {150, 150}, true}, Case{{600, 600}, {300, 300}, false},
                        Case{{150, 150}, {150, 150}, false}}) {
    SCOPED_TRACE(testing::Message() << k.full.width << " handed as " << k.handed.width);
    MadeUpDecoder decoder(k.full, 3, 8, Stripes);
    decoder.hands_ = k.handed;
    const RgbImage image = DrawPicture(decoder, {100, 100}, With(Resample::kNearest));
    ASSERT_EQ(image.width, 100);
    int extreme = 0;
    for (int32_t x = 0; x < 100; ++x) {
      const int red = PixelAt(image, x, 50)[0];
      extreme += red < 64 || red > 192;
    }
    EXPECT_EQ(extreme, k.smooth ? 0 : 100);
  }
}

TEST(ReducedDecodeSize, KeepsTheFactorOverThePartAndNeverExceedsThePicture) {
  struct Case {
    ThumbSize full;
    PixelRect part;
    ThumbSize target;
    ThumbSize expected;
    int factor = 2;
  };
  for (const Case& k : {
           Case{{4000, 3000}, {0, 0, 4000, 3000}, {128, 96}, {256, 192}},
           Case{{4000, 3000}, {0, 0, 4000, 3000}, {128, 96}, {128, 96}, 1},
           Case{{4000, 3000}, {500, 0, 3000, 3000}, {128, 128}, {171, 128}, 1},
           Case{{4000, 3000}, {500, 0, 3000, 3000}, {128, 128}, {342, 256}},
           Case{{100, 80}, {0, 0, 100, 80}, {128, 102}, {100, 80}},  // enlarged: full size
           Case{{6000, 4}, {0, 0, 6000, 4}, {400, 1}, {800, 2}},
           Case{{3, 3}, {1, 1, 1, 1}, {1, 1}, {3, 3}},
       }) {
    EXPECT_EQ(ReducedDecodeSize(k.full, k.part, k.target, k.factor), k.expected)
        << k.full.width << "x" << k.full.height;
  }
}

TEST(DrawPicture, ConvertsThroughTheFramesProfileOnlyWhenAskedTo) {
  // An orange as Display P3 stores it: in sRGB it is more saturated than its
  // numbers, so the conversion moves it.
  const std::array<uint8_t, 3> p3{200, 100, 50};
  MadeUpDecoder decoder({8, 8}, 3, 8,
                        [&](int32_t, int32_t, int32_t, int32_t, int c) { return uint32_t{p3[c]}; });
  decoder.icc_ = DisplayP3IccProfile();
  ASSERT_FALSE(decoder.icc_.empty());

  DrawOptions as_stored = With(Resample::kLanczos);
  EXPECT_EQ(PixelAt(DrawPicture(decoder, {4, 4}, as_stored), 2, 2),
            (std::array<int, 3>{200, 100, 50}));

  DrawOptions to_srgb = as_stored;
  to_srgb.to_srgb = true;
  const ToRgb p3_to_srgb(SampleLayout::kRgb, DisplayP3IccProfile());
  ASSERT_TRUE(p3_to_srgb.Managed());
  std::array<uint8_t, 3> expected{};
  p3_to_srgb.Convert(p3.data(), expected.data(), 1);
  const auto converted = PixelAt(DrawPicture(decoder, {4, 4}, to_srgb), 2, 2);
  EXPECT_EQ(converted, (std::array<int, 3>{expected[0], expected[1], expected[2]}));
  EXPECT_GT(converted[0], 200);  // P3's red reaches past sRGB's
  EXPECT_LT(converted[2], 50);
}

TEST(DisplayP3IccProfile, KeepsWhiteAndGreysAndWidensRed) {
  const ToRgb p3_to_srgb(SampleLayout::kRgb, DisplayP3IccProfile());
  ASSERT_TRUE(p3_to_srgb.Managed());
  const uint8_t in[] = {255, 255, 255, 128, 128, 128, 0, 0, 0, 255, 0, 0};
  uint8_t out[12] = {};
  p3_to_srgb.Convert(in, out, 4);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], in[i], 1) << i;
  // P3's red lies outside sRGB: it comes out as sRGB's own red, clipped.
  EXPECT_GE(out[9], 254);
  EXPECT_LE(out[10], 1);
  EXPECT_LE(out[11], 1);
}

}  // namespace
}  // namespace pixlette
