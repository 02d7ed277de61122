// The codec against libjpeg's own tools: the decoder's skipping path against
// its full decode and djpeg, the encoder byte for byte against cjpeg, and the
// markers and tables of what it writes.
#include "formats/jpeg_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

// For libjpeg's message codes.
#include <jerror.h>
#include <jpeglib.h>

#include "core/errors.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using jpeg::DecodeStretched;
using jpeg::RowSkipping;
using test::Bytes;
using test::ReadFile;

TEST(NearestSource, PicksThePixelUnderEachTargetCentre) {
  struct Case {
    int32_t target, target_size, source_size, expected;
  } const cases[] = {
      {0, 2, 10, 2},    {1, 2, 10, 7},  // halves: centres at 2.5 and 7.5
      {0, 1, 999, 499}, {0, 3, 3, 0},   // one target: the middle; same size: identity
      {2, 3, 3, 2},     {0, 4, 2, 0},   // enlarged: each source pixel twice
      {1, 4, 2, 0},     {2, 4, 2, 1},   //
      {3, 4, 2, 1},     {127, 128, 65535, 65279},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(jpeg::NearestSource(c.target, c.target_size, c.source_size), c.expected)
        << c.target << " of " << c.target_size << " from " << c.source_size;
  }
}

// The skipping path must give exactly the pixels of a full decode, for every
// kind of file where skipping changes what the library does.
TEST(DecodeStretched, SkippingGivesTheFullDecodesPixels) {
  const test::TempDir dir;
  const RgbImage photo = test::SyntheticPhoto(301, 203, 11);
  // Reduced, full rows far apart, one row or column, the same size,
  // enlarged, odd sizes.
  const std::array<std::pair<int32_t, int32_t>, 10> sizes = {{{128, 86},
                                                              {7, 5},
                                                              {301, 5},
                                                              {301, 13},
                                                              {1, 1},
                                                              {301, 1},
                                                              {1, 203},
                                                              {128, 202},
                                                              {301, 203},
                                                              {450, 310}}};
  for (const test::JpegKind& kind : test::kJpegKinds) {
    const auto path =
        test::CjpegEncode(dir.Path(), kind.name, photo, std::string("-quality 90 ") + kind.options);
    const std::vector<uint8_t> whole = Bytes(ReadFile(path));
    // A progressive file that ends early is decoded with block smoothing.
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
    for (const auto* data : {&whole, &cut}) {
      for (const auto& [width, height] : sizes) {
        const RgbImage full = DecodeStretched(*data, width, height, RowSkipping::kNever);
        const RgbImage skipped = DecodeStretched(*data, width, height, RowSkipping::kWhereExact);
        ASSERT_EQ(full.pixels.size(), static_cast<size_t>(width) * height * 3);
        EXPECT_TRUE(skipped.pixels == full.pixels)
            << kind.name << (data == &cut ? " (cut)" : "") << " at " << width << "x" << height;
      }
    }
  }
}

// Whatever the size, the sampled pixels are djpeg's full decode sampled.
TEST(DecodeStretched, SamplesDjpegsFullDecode) {
  const test::TempDir dir;
  const RgbImage photo = test::SyntheticPhoto(157, 98, 5);
  for (const char* options : {"-sample 2x2", "-sample 2x1 -progressive", "-sample 1x1"}) {
    const auto path = test::CjpegEncode(dir.Path(), "photo.jpg", photo, options);
    const RgbImage reference = test::DjpegDecode(path);
    const std::vector<uint8_t> data = Bytes(ReadFile(path));
    for (const auto& [width, height] :
         {std::pair{128, 80}, std::pair{157, 98}, std::pair{9, 300}}) {
      const RgbImage image = DecodeStretched(data, width, height);
      EXPECT_TRUE(image.pixels == test::SampleNearest(reference, width, height).pixels)
          << options << " at " << width << "x" << height;
    }
  }
}

TEST(DecodeStretched, ASideOfZeroDecodesButDrawsNothing) {
  const std::vector<uint8_t> data = Bytes(ReadFile(test::DataFile("baseline_420.jpg")));
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{128, 0}, std::pair{0, 96}}) {
    const RgbImage image = DecodeStretched(data, width, height);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_TRUE(image.pixels.empty());
  }
}

// A quality's tables: Annex K's example tables scaled, in zigzag order as DQT
// stores them.
std::array<int, 64> ScaledTable(const std::array<int, 64>& natural, int quality) {
  static constexpr std::array<int, 64> kZigzag = {
      0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
      41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
      30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
  const int factor = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  std::array<int, 64> table{};
  for (int i = 0; i < 64; ++i) {
    table[i] = std::clamp((natural[kZigzag[i]] * factor + 50) / 100, 1, 255);
  }
  return table;
}

constexpr std::array<int, 64> kAnnexKLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kAnnexKChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

TEST(Encode, IsByteForByteWhatCjpegWritesForTheSamePixels) {
  const test::TempDir dir;
  const RgbImage image = test::SyntheticPhoto(37, 23, 3);
  for (int quality : {1, 25, 50, 80, 100}) {
    const auto reference = test::CjpegEncode(dir.Path(), "ref.jpg", image,
                                             "-quality " + std::to_string(quality) + " -baseline");
    EXPECT_TRUE(jpeg::Encode(image, quality) == Bytes(ReadFile(reference)))
        << "quality " << quality;
  }
}

TEST(Encode, WritesABaselineJfifFileWithTheFixedMarkers) {
  const RgbImage image = test::SyntheticPhoto(40, 30);
  const std::vector<uint8_t> jpeg = jpeg::Encode(image, 80);
  ASSERT_GE(jpeg.size(), 11u);
  EXPECT_EQ(std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 4),
            (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}));
  EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 11), std::string("JFIF\0", 5));

  std::vector<uint8_t> markers;
  for (const auto& segment : test::Segments(jpeg)) markers.push_back(segment.marker);
  // SOI, APP0, two DQT, SOF0, four DHT, SOS, EOI: nothing else.
  EXPECT_EQ(markers, (std::vector<uint8_t>{0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4,
                                           0xDA, 0xD9}));
  const auto segments = test::Segments(jpeg);
  // JFIF 1.01, density unit 0 (aspect only), 1:1, no embedded thumbnail.
  EXPECT_EQ(segments[1].payload,
            (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  // 8-bit, 30 x 40, three components: Y 2x2 with table 0, Cb and Cr 1x1 with table 1.
  EXPECT_EQ(segments[4].payload,
            (std::vector<uint8_t>{8, 0, 30, 0, 40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
}

TEST(Encode, QuantisationTablesFollowTheQuality) {
  const RgbImage image = test::SyntheticPhoto(16, 16);
  for (int quality : {1, 10, 50, 75, 100}) {
    const auto segments = test::Segments(jpeg::Encode(image, quality));
    ASSERT_GE(segments.size(), 4u);
    for (int table = 0; table < 2; ++table) {
      const std::vector<uint8_t>& dqt = segments[2 + table].payload;
      ASSERT_EQ(dqt.size(), 65u);
      EXPECT_EQ(dqt[0], table);  // 8-bit entries, table number
      const auto expected =
          ScaledTable(table == 0 ? kAnnexKLuminance : kAnnexKChrominance, quality);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dqt.begin() + 1))
          << "quality " << quality << " table " << table;
    }
  }
  // The edge cases by name: all 1 at 100, Annex K itself at 50, all 255 at 1.
  const auto at = [&](int quality) {
    return test::Segments(jpeg::Encode(image, quality))[2].payload;
  };
  const auto table_of = [](uint8_t entry) {
    std::vector<uint8_t> dqt(65, entry);
    dqt[0] = 0;
    return dqt;
  };
  EXPECT_EQ(at(100), table_of(1));
  EXPECT_EQ(at(1), table_of(255));
  EXPECT_EQ(at(50)[1], 16);  // Annex K's first luminance entry, unscaled
}

TEST(Encode, AnImageWithoutPixelsEncodesToNothing) {
  EXPECT_TRUE(jpeg::Encode(RgbImage{}, 80).empty());
  EXPECT_TRUE(jpeg::Encode(RgbImage{128, 0, {}}, 80).empty());
  EXPECT_TRUE(jpeg::Encode(RgbImage{0, 96, {}}, 80).empty());
}

TEST(Encode, AFatalLibraryErrorIsRaisedWithItsCode) {
  // Wider than any JPEG frame can state: libjpeg refuses at the start.
  RgbImage image{70000, 1, std::vector<uint8_t>(70000 * 3, 0)};
  try {
    jpeg::Encode(image, 80);
    FAIL() << "no error";
  } catch (const EJPEG& e) {
    EXPECT_EQ(e.Message(), "JPEG エラー #" + std::to_string(JERR_IMAGE_TOO_BIG));
  }
}

}  // namespace
}  // namespace pixlette
