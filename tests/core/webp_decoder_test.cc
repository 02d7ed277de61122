// The WebP decoder over the fixtures of tests/data/make-webp-fixtures.sh:
// sizes, orientation, channels, profiles and colours; the reduced decode;
// the first frame of an animation against libwebp's own animation decoder;
// truncated files, sniffing and the decoder memory limit.
#include <gtest/gtest.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using test::CollectingSink;
using test::Fixture;

// The whole file decoded, at the size of at_least, or at full size.
CollectingSink DecodeFile(const std::vector<uint8_t>& file,
                          std::optional<ThumbSize> at_least = {}) {
  const auto decoder = test::OpenDecoder("WebP", file);
  CollectingSink sink;
  decoder->Decode(at_least.value_or(decoder->Size()), sink);
  return sink;
}

// A pixel the fixture's maker drew, and how far lossy coding may move it.
// Where alpha is 0, only alpha is compared: the colour hidden under it is
// not seen.
struct ExpectedPixel {
  int32_t x, y;
  std::array<int, 4> rgba;
  int tolerance;
};

struct FixtureCase {
  const char* name;
  ThumbSize size;
  int orientation;
  int channels;
  bool adobe_rgb;  // carries the Adobe RGB compatible profile
  std::vector<ExpectedPixel> pixels;
};

void PrintTo(const FixtureCase& c, std::ostream* out) { *out << c.name; }

class WebpFixtureTest : public testing::TestWithParam<FixtureCase> {};

TEST_P(WebpFixtureTest, ReadsSizeOrientationChannelsProfileAndColours) {
  const FixtureCase& c = GetParam();
  const std::vector<uint8_t> file = Fixture(c.name);
  const auto decoder = test::OpenDecoder("WebP", file);
  EXPECT_EQ(decoder->Size(), c.size);
  EXPECT_EQ(decoder->Orientation(), c.orientation);

  CollectingSink sink;
  decoder->Decode(c.size, sink);
  EXPECT_EQ(sink.starts, 1);
  EXPECT_EQ(sink.frame.width, c.size.width);
  EXPECT_EQ(sink.frame.height, c.size.height);
  EXPECT_EQ(sink.frame.channels, c.channels);
  EXPECT_EQ(sink.frame.bits, 8);
  ASSERT_EQ(sink.rows.size(), static_cast<size_t>(c.size.height));
  if (c.adobe_rgb) {
    EXPECT_EQ(sink.frame.icc_profile, test::FreeIccProfile("compatibleWithAdobeRGB1998.icc"));
  } else {
    EXPECT_TRUE(sink.frame.icc_profile.empty());
  }
  for (const ExpectedPixel& expected : c.pixels) {
    const std::array<int, 4> got = sink.Rgba(expected.x, expected.y);
    SCOPED_TRACE("pixel (" + std::to_string(expected.x) + ", " + std::to_string(expected.y) +
                 ") is " + std::to_string(got[0]) + " " + std::to_string(got[1]) + " " +
                 std::to_string(got[2]) + " " + std::to_string(got[3]));
    const int samples = expected.rgba[3] == 0 ? 1 : 4;
    for (int i = 4 - samples; i < 4; ++i) {
      EXPECT_NEAR(got[i], expected.rgba[i], expected.tolerance) << "sample " << i;
    }
  }
}

constexpr std::array<int, 4> kClear{0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(Fixtures, WebpFixtureTest,
                         testing::Values(
                             // A red square at (12, 8)-(35, 23), lossy; transparent around it.
                             FixtureCase{"lossy_alpha_red_square.webp",
                                         {48, 32},
                                         1,
                                         4,
                                         false,
                                         {{24, 16, {220, 30, 30, 255}, 8},
                                          {0, 0, kClear, 0},
                                          {47, 0, kClear, 0},
                                          {0, 31, kClear, 0},
                                          {47, 31, kClear, 0},
                                          {11, 16, kClear, 0},
                                          {36, 16, kClear, 0},
                                          {24, 7, kClear, 0},
                                          {24, 24, kClear, 0}}},
                             // The same square, lossless: exact to the edge.
                             FixtureCase{"lossless_alpha_red_square.webp",
                                         {48, 32},
                                         1,
                                         4,
                                         false,
                                         {{24, 16, {220, 30, 30, 255}, 0},
                                          {12, 8, {220, 30, 30, 255}, 0},
                                          {35, 23, {220, 30, 30, 255}, 0},
                                          {11, 8, kClear, 0},
                                          {36, 23, kClear, 0},
                                          {0, 0, kClear, 0},
                                          {47, 31, kClear, 0}}},
                             FixtureCase{"lossless_quadrants.webp",
                                         {32, 24},
                                         1,
                                         3,
                                         false,
                                         {{0, 0, {255, 0, 0, 255}, 0},
                                          {15, 11, {255, 0, 0, 255}, 0},
                                          {31, 0, {0, 255, 0, 255}, 0},
                                          {0, 23, {0, 0, 255, 255}, 0},
                                          {16, 12, {255, 255, 255, 255}, 0},
                                          {31, 23, {255, 255, 255, 255}, 0}}},
                             FixtureCase{"lossy_adobe_rgb_halves.webp",
                                         {64, 48},
                                         1,
                                         3,
                                         true,
                                         {{16, 24, {200, 60, 40, 255}, 8},
                                          {0, 0, {200, 60, 40, 255}, 8},
                                          {48, 24, {40, 90, 200, 255}, 8},
                                          {63, 47, {40, 90, 200, 255}, 8}}},
                             // Dark at the top left as stored; orientation 6 is for the caller.
                             FixtureCase{"exif_orientation_6.webp",
                                         {24, 16},
                                         6,
                                         3,
                                         false,
                                         {{2, 1, {30, 30, 30, 255}, 12},
                                          {21, 1, {230, 230, 230, 255}, 12},
                                          {2, 13, {230, 230, 230, 255}, 12}}},
                             // The first frame, blue at (10, 8)-(29, 17) of a 40 x 30 canvas,
                             // transparent around it whatever the background colour field says;
                             // never the red second frame.
                             FixtureCase{"animated_offset_first_frame.webp",
                                         {40, 30},
                                         1,
                                         4,
                                         false,
                                         {{20, 13, {0, 0, 255, 255}, 0},
                                          {10, 8, {0, 0, 255, 255}, 0},
                                          {29, 17, {0, 0, 255, 255}, 0},
                                          {9, 8, kClear, 0},
                                          {30, 17, kClear, 0},
                                          {10, 7, kClear, 0},
                                          {29, 18, kClear, 0},
                                          {0, 0, kClear, 0},
                                          {39, 29, kClear, 0}}},
                             // An opaque first frame over the whole canvas: no alpha.
                             FixtureCase{"animated_opaque.webp",
                                         {40, 30},
                                         1,
                                         3,
                                         false,
                                         {{0, 0, {0, 255, 0, 255}, 0},
                                          {19, 15, {0, 255, 0, 255}, 0},
                                          {20, 15, {255, 255, 0, 255}, 0},
                                          {39, 29, {255, 255, 0, 255}, 0}}}));

// The size the rows come in for a given at_least: the smallest at least that
// large with the aspect kept (a side rounded up), for a still picture that
// libwebp can reduce well; the full size otherwise.
struct ReducedCase {
  const char* name;
  ThumbSize at_least;
  ThumbSize rows;
};

void PrintTo(const ReducedCase& c, std::ostream* out) {
  *out << c.name << " at least " << c.at_least.width << "x" << c.at_least.height;
}

class WebpReducedTest : public testing::TestWithParam<ReducedCase> {};

TEST_P(WebpReducedTest, HandsTheSmallestSizeAtLeastAsLarge) {
  const ReducedCase& c = GetParam();
  const CollectingSink sink = DecodeFile(Fixture(c.name), c.at_least);
  EXPECT_EQ(sink.frame.width, c.rows.width);
  EXPECT_EQ(sink.frame.height, c.rows.height);
  EXPECT_EQ(sink.rows.size(), static_cast<size_t>(c.rows.height));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WebpReducedTest,
                         testing::Values(
                             // 32 x 24: the height needs the larger scale, the width is rounded up.
                             ReducedCase{"lossless_quadrants.webp", {8, 8}, {11, 8}},
                             ReducedCase{"lossless_quadrants.webp", {16, 6}, {16, 12}},
                             ReducedCase{"lossless_quadrants.webp", {31, 23}, {31, 24}},
                             ReducedCase{"lossless_quadrants.webp", {1, 1}, {2, 1}},
                             ReducedCase{"lossless_quadrants.webp", {0, 0}, {2, 1}},
                             ReducedCase{"lossless_quadrants.webp", {32, 1}, {32, 24}},
                             ReducedCase{"lossless_quadrants.webp", {400, 300}, {32, 24}},
                             ReducedCase{"lossy_adobe_rgb_halves.webp", {16, 12}, {16, 12}},
                             ReducedCase{"lossless_alpha_red_square.webp", {10, 6}, {10, 7}},
                             // Lossy with alpha and animations: never reduced on load.
                             ReducedCase{"lossy_alpha_red_square.webp", {12, 8}, {48, 32}},
                             ReducedCase{"animated_offset_first_frame.webp", {10, 10}, {40, 30}},
                             ReducedCase{"animated_opaque.webp", {10, 10}, {40, 30}}));

TEST(WebpDecoder, ReducedPictureKeepsItsColoursAndProfile) {
  const CollectingSink quadrants = DecodeFile(Fixture("lossless_quadrants.webp"), ThumbSize{8, 8});
  ASSERT_EQ(quadrants.frame.width, 11);
  EXPECT_EQ(quadrants.Rgba(0, 0), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(quadrants.Rgba(10, 0), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(quadrants.Rgba(0, 7), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(quadrants.Rgba(10, 7), (std::array<int, 4>{255, 255, 255, 255}));

  const CollectingSink halves =
      DecodeFile(Fixture("lossy_adobe_rgb_halves.webp"), ThumbSize{16, 12});
  EXPECT_EQ(halves.frame.icc_profile, test::FreeIccProfile("compatibleWithAdobeRGB1998.icc"));
  const std::array<int, 4> left = halves.Rgba(3, 6);
  const std::array<int, 4> right = halves.Rgba(12, 6);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(left[i], (std::array{200, 60, 40})[i], 10);
    EXPECT_NEAR(right[i], (std::array{40, 90, 200})[i], 10);
  }
}

// The lossless square hides pure green under its transparent pixels. A
// reduction that averaged colour without weighing it by alpha would tint the
// square's half-covered edge pixels green.
TEST(WebpDecoder, ReducedAlphaEdgesTakeNoHiddenColour) {
  const std::vector<uint8_t> file = Fixture("lossless_alpha_red_square.webp");
  ASSERT_EQ(DecodeFile(file).Rgba(0, 0)[1], 255) << "the fixture hides green";
  const CollectingSink sink = DecodeFile(file, ThumbSize{10, 6});
  ASSERT_EQ(sink.frame.channels, 4);
  int edges = 0;
  for (int32_t y = 0; y < sink.frame.height; ++y) {
    for (int32_t x = 0; x < sink.frame.width; ++x) {
      const std::array<int, 4> p = sink.Rgba(x, y);
      if (p[3] > 0 && p[3] < 255) ++edges;
      if (p[3] < 16) continue;  // too faint for its colour to be exact
      SCOPED_TRACE("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") alpha " +
                   std::to_string(p[3]));
      EXPECT_NEAR(p[0], 220, 12);
      EXPECT_NEAR(p[1], 30, 12);
      EXPECT_NEAR(p[2], 30, 12);
    }
  }
  EXPECT_GT(edges, 0) << "the reduction should leave partly covered pixels";
}

// The rows from row 0 up to the end the sink asks for, and no more: the
// same rows as a decode of them all.
TEST(WebpDecoder, StopsAtTheEndTheSinkAsks) {
  for (const char* name : {"lossless_quadrants.webp", "animated_offset_first_frame.webp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = Fixture(name);
    const CollectingSink all = DecodeFile(file);
    const auto decoder = test::OpenDecoder("WebP", file);
    CollectingSink part(5, 12);
    decoder->Decode(decoder->Size(), part);
    ASSERT_EQ(part.rows.size(), 12u);
    for (size_t y = 0; y < 12; ++y) EXPECT_EQ(part.rows[y], all.rows[y]) << "row " << y;
  }
}

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// An animation's first frame as libwebp's animation decoder composes it on
// the canvas, as RGBA.
std::vector<uint8_t> FirstCanvas(const std::vector<uint8_t>& file) {
  WebPAnimDecoderOptions options;
  EXPECT_TRUE(WebPAnimDecoderOptionsInit(&options));
  options.color_mode = MODE_RGBA;
  const WebPData data{file.data(), file.size()};
  const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(
      WebPAnimDecoderNew(&data, &options));
  EXPECT_NE(decoder, nullptr);
  if (decoder == nullptr) return {};
  WebPAnimInfo info;
  EXPECT_TRUE(WebPAnimDecoderGetInfo(decoder.get(), &info));
  uint8_t* canvas = nullptr;
  int timestamp = 0;
  EXPECT_TRUE(WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp));
  if (canvas == nullptr) return {};
  return {canvas, canvas + size_t{info.canvas_width} * info.canvas_height * 4};
}

TEST(WebpDecoder, FirstFrameOfAnAnimationAsLibwebpComposesIt) {
  for (const char* name : {"animated_offset_first_frame.webp", "animated_opaque.webp"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = Fixture(name);
    const std::vector<uint8_t> canvas = FirstCanvas(file);
    const CollectingSink sink = DecodeFile(file);
    ASSERT_EQ(canvas.size(), size_t{40} * 30 * 4);
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 40; ++x) {
        const uint8_t* want = canvas.data() + (static_cast<size_t>(y) * 40 + x) * 4;
        ASSERT_EQ(sink.Rgba(x, y), (std::array<int, 4>{want[0], want[1], want[2], want[3]}))
            << "pixel (" << x << ", " << y << ")";
      }
    }
  }
}

const char* const kFixtures[] = {
    "lossy_alpha_red_square.webp", "lossless_alpha_red_square.webp",
    "lossless_quadrants.webp",     "lossy_adobe_rgb_halves.webp",
    "exif_orientation_6.webp",     "animated_offset_first_frame.webp",
    "animated_opaque.webp",
};

// Every file cut short fails as a WebP error: the demuxer wants the whole
// RIFF chunk before it hands a frame on.
TEST(WebpDecoder, EveryTruncationFailsCleanly) {
  for (const char* name : kFixtures) {
    const std::vector<uint8_t> file = Fixture(name);
    for (size_t length = 0; length < file.size(); ++length) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length) + " bytes");
      const std::vector<uint8_t> cut(file.begin(), file.begin() + length);
      try {
        DecodeFile(cut);
        ADD_FAILURE() << "decoded";
      } catch (const EPictureError& error) {
        EXPECT_EQ(error.Message().rfind("WebP エラー: ", 0), 0u) << error.Message();
      }
    }
  }
}

// A damaged bitstream in a whole file fails with libwebp's reason.
TEST(WebpDecoder, DamagedBitstreamNamesLibwebpsReason) {
  std::vector<uint8_t> file = Fixture("lossless_quadrants.webp");
  // Past the RIFF and VP8L chunk headers and the VP8L header (signature and
  // size): the transforms and entropy codes, all bits set.
  for (size_t i = 25; i < file.size(); ++i) file[i] = 0xFF;
  try {
    DecodeFile(file);
    FAIL() << "decoded";
  } catch (const EPictureError& error) {
    EXPECT_EQ(error.Message(), "WebP エラー: bitstream error");
  }
}

TEST(WebpDecoder, SniffedByItsRiffHeader) {
  const std::vector<uint8_t> head = Fixture("lossy_adobe_rgb_halves.webp");
  const struct {
    std::string bytes;
    std::string format;
  } cases[] = {
      {std::string(head.begin(), head.begin() + 12), "WebP"},
      {std::string(head.begin(), head.begin() + 11), ""},
      {std::string("RIFF\x24\0\0\0WAVEfmt ", 16), ""},
      {std::string("RIFX\x24\0\0\0WEBPVP8 ", 16), ""},
  };
  for (const auto& c : cases) {
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(test::SniffedName(std::span(data, c.bytes.size())), c.format) << c.bytes;
  }
  for (const char* name : kFixtures) {
    EXPECT_EQ(test::SniffedName(Fixture(name)), "WebP") << name;
  }
}

using MemoryLimitGuard = test::DecoderMemoryLimitGuard;

// A flat grey 2000 x 1500 picture, as libwebp's encoder writes it.
std::vector<uint8_t> LargeGreyPicture(bool lossless) {
  constexpr int kWidth = 2000, kHeight = 1500;
  const std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3, 128);
  uint8_t* output = nullptr;
  const size_t size = lossless
                          ? WebPEncodeLosslessRGB(rgb.data(), kWidth, kHeight, kWidth * 3, &output)
                          : WebPEncodeRGB(rgb.data(), kWidth, kHeight, kWidth * 3, 50, &output);
  std::vector<uint8_t> file(output, output + size);
  WebPFree(output);
  return file;
}

// 9 MB of rows at full size: past a 4 MiB limit, which a reduced decode
// stays well within.
TEST(WebpDecoder, FullSizePastTheMemoryLimitFailsWhereTheReducedOneFits) {
  const std::vector<uint8_t> file = LargeGreyPicture(false);
  const MemoryLimitGuard limit(size_t{4} << 20);
  const auto decoder = test::OpenDecoder("WebP", file);
  ASSERT_EQ(decoder->Size(), (ThumbSize{2000, 1500}));
  CollectingSink reduced;
  decoder->Decode({200, 150}, reduced);
  EXPECT_EQ(reduced.rows.size(), 150u);
  CollectingSink full;
  EXPECT_THROW(decoder->Decode({2000, 1500}, full), EPictureError);
  EXPECT_EQ(full.starts, 0);
}

// A lossless picture is decoded whole inside libwebp at 4 bytes a pixel
// (12 MB here), whatever size it is reduced to: past an 8 MiB limit it
// cannot be opened at all.
TEST(WebpDecoder, LosslessPicturePastTheMemoryLimitFailsToOpen) {
  const std::vector<uint8_t> file = LargeGreyPicture(true);
  {
    const MemoryLimitGuard limit(size_t{8} << 20);
    EXPECT_THROW(test::OpenDecoder("WebP", file), EPictureError);
  }
  const MemoryLimitGuard limit(size_t{16} << 20);
  EXPECT_EQ(DecodeFile(file, ThumbSize{20, 15}).rows.size(), 15u);
}

// The offset animation with its canvas made 40 x 16777216: a first frame of
// 20 x 10 pixels, but rows of 2.7 GB to hand on.
TEST(WebpDecoder, HugeCanvasPastTheMemoryLimitFailsToOpen) {
  std::vector<uint8_t> file = Fixture("animated_offset_first_frame.webp");
  // The VP8X chunk: fourcc, size and flags, then the canvas width less one
  // and the height less one, 3 bytes each, little-endian.
  ASSERT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8X");
  file[27] = file[28] = file[29] = 0xFF;
  const MemoryLimitGuard limit(size_t{256} << 20);
  EXPECT_THROW(test::OpenDecoder("WebP", file), EPictureError);
}

TEST(WebpDecoder, TinyMemoryLimitFailsEveryFixture) {
  const MemoryLimitGuard limit(1000);
  for (const char* name : kFixtures) {
    EXPECT_THROW(DecodeFile(Fixture(name)), EPictureError) << name;
  }
}

}  // namespace
}  // namespace pixlette
