// The PNG decoder's own rows (formats/png_rows.h, png_unfilter.h) against
// libpng's: every file of PngSuite (tests/data/pngsuite) decoded by both,
// sample for sample, its damaged files refused by both; and the vector code
// of the unfiltering against the same filters a byte at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/decoder.h"
#include "formats/png_unfilter.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/png_reference.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using test::DecodeWithLibpng;
using Decoded = test::PngSamples;

// The decoder's rows; none when it refuses the file.
std::optional<Decoded> DecodeWithOurs(const std::string& bytes) {
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      bytes.size());
  try {
    const auto decoder = test::OpenDecoder("PNG", data);
    test::PngSamplesSink rows;
    decoder->Decode(decoder->Size(), rows);
    return rows.samples;
  } catch (const EPictureError&) {
    return std::nullopt;
  }
}

std::vector<std::filesystem::path> PngSuite() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(test::DataFile("pngsuite"))) {
    if (entry.path().extension() == ".png") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Every kind of PNG file: each bit depth and colour type, interlaced or not,
// at sizes 1 to 40, every filter, zlib's compression levels, tRNS of each
// kind, chunks before and after the pixels; the same samples as libpng's.
// Its damaged files (x...) are refused, as libpng refuses them.
TEST(PngRows, EveryPngSuiteFileAsLibpngDecodesIt) {
  const auto files = PngSuite();
  ASSERT_GE(files.size(), 170u);
  for (const auto& file : files) {
    const std::string name = file.filename().string();
    SCOPED_TRACE(name);
    const std::string bytes = test::ReadFile(file);
    const std::optional<Decoded> theirs = DecodeWithLibpng(
        {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    const std::optional<Decoded> ours = DecodeWithOurs(bytes);
    EXPECT_EQ(theirs.has_value(), name[0] != 'x');
    ASSERT_EQ(ours.has_value(), theirs.has_value());
    if (!ours) continue;
    EXPECT_TRUE(*ours == *theirs);
  }
}

// The vector code gives what the filters give a byte at a time: every
// filter, every pixel size from 1 to 8 bytes, rows of one pixel up to many,
// over random bytes and over the first row's zeros above.
TEST(PngUnfilter, VectorCodeAsBytewise) {
  std::mt19937 random(7);
  for (size_t pixel = 1; pixel <= 8; ++pixel) {
    for (const size_t pixels : {1u, 2u, 3u, 5u, 17u, 4273u}) {
      const size_t length = pixel * pixels;
      std::vector<uint8_t> stored(length), above(length), zeros(length, 0);
      for (auto& b : stored) b = static_cast<uint8_t>(random());
      for (auto& b : above) b = static_cast<uint8_t>(random());
      for (uint8_t filter = 0; filter <= 4; ++filter) {
        for (const auto* previous : {&above, &zeros}) {
          SCOPED_TRACE(testing::Message() << "filter " << int{filter} << ", " << pixel
                                          << "-byte pixels, " << pixels << " of them");
          std::vector<uint8_t> fast = stored, slow = stored;
          ASSERT_TRUE(UnfilterRow(filter, fast.data(), previous->data(), length, pixel));
          ASSERT_TRUE(UnfilterRowBytewise(filter, slow.data(), previous->data(), length, pixel));
          EXPECT_TRUE(fast == slow);
        }
      }
    }
  }
}

// The filters themselves, on one 3-byte pixel after another: each
// prediction worked out by hand.
TEST(PngUnfilter, EachFiltersPrediction) {
  const std::vector<uint8_t> above = {10, 100, 30, 10, 0, 250};
  const std::vector<uint8_t> stored = {1, 90, 3, 4, 5, 6};
  struct Case {
    uint8_t filter;
    std::vector<uint8_t> row;
  };
  const Case cases[] = {
      {0, {1, 90, 3, 4, 5, 6}},
      {1, {1, 90, 3, 5, 95, 9}},        // + left
      {2, {11, 190, 33, 14, 5, 0}},     // + above, 256 wrapping to 0
      {3, {6, 140, 18, 12, 75, 140}},   // + (left + above) / 2, left 0 at first
      // + Paeth's choice: above for the first pixel (left and upper left 0);
      // then left (|b - c| = 0), upper left (a 190, b 0, c 100: |a - c| =
      // 90 > |a + b - 2c| = 10 < |b - c| = 100), above.
      {4, {11, 190, 33, 15, 105, 0}},
  };
  for (const Case& c : cases) {
    for (const auto unfilter : {UnfilterRow, UnfilterRowBytewise}) {
      std::vector<uint8_t> row = stored;
      ASSERT_TRUE(unfilter(c.filter, row.data(), above.data(), row.size(), 3));
      EXPECT_EQ(row, c.row) << "filter " << int{c.filter};
    }
  }
  std::vector<uint8_t> row = stored;
  EXPECT_FALSE(UnfilterRow(5, row.data(), above.data(), row.size(), 3));
  EXPECT_EQ(row, stored);
}

}  // namespace
}  // namespace pixlette
