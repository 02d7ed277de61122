// The reduced decode against djpeg's -scale, the rows it hands over, the
// sample layouts of each kind of file, and the ICC profile it finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "formats/jpeg_codec.h"
#include "formats/jpeg_scans.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using test::Bytes;
using test::ReadFile;

using test::CollectingSink;

// The rows as RGB, grey spread to three samples, as djpeg's PNM gives them.
std::vector<uint8_t> AsRgb(const CollectingSink& sink) {
  std::vector<uint8_t> out;
  for (const auto& row : sink.WantedRows()) {
    if (sink.frame.channels == 1) {
      for (uint8_t v : row) out.insert(out.end(), 3, v);
    } else {
      out.insert(out.end(), row.begin(), row.end());
    }
  }
  return out;
}

TEST(DecodeScaled, GivesDjpegsReducedDecodeAtEveryScale) {
  const test::TempDir dir;
  const RgbImage photo = test::SyntheticPhoto(301, 203, 17);
  for (const test::JpegKind& kind : test::kJpegKinds) {
    const auto file = test::CjpegEncode(dir.Path(), kind.name, photo, kind.options);
    const std::vector<uint8_t> data = Bytes(ReadFile(file));
    for (int eighths = 1; eighths <= 8; ++eighths) {
      CollectingSink sink;
      jpeg::DecodeScaled(data, eighths, sink);
      const RgbImage expected = test::DjpegDecode(file, "-scale " + std::to_string(eighths) + "/8");
      SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(eighths) + "/8");
      EXPECT_EQ(sink.starts, 1);
      EXPECT_EQ(sink.frame.width, expected.width);
      EXPECT_EQ(sink.frame.height, expected.height);
      EXPECT_EQ(sink.frame.width, jpeg::ScaledSide(301, eighths));
      EXPECT_EQ(sink.frame.height, jpeg::ScaledSide(203, eighths));
      EXPECT_EQ(sink.frame.channels, kind.grey ? 1 : 3);
      EXPECT_EQ(sink.frame.jpeg_eighths, eighths);
      EXPECT_TRUE(AsRgb(sink) == expected.pixels);
    }
  }
}

// Rows above the wanted ones are skipped (whole iMCU rows), those below never
// decoded: the rows handed over must still be a full decode's.
TEST(DecodeScaled, HandsOverExactlyTheRowsAskedFor) {
  const test::TempDir dir;
  const RgbImage photo = test::SyntheticPhoto(320, 480, 23);
  for (const char* options : {"-sample 2x2", "-sample 2x2 -progressive", "-sample 1x2"}) {
    const auto file = test::CjpegEncode(dir.Path(), "tall.jpg", photo, options);
    const std::vector<uint8_t> data = Bytes(ReadFile(file));
    for (int eighths : {1, 2, 8}) {
      const RgbImage whole = test::DjpegDecode(file, "-scale " + std::to_string(eighths) + "/8");
      for (const auto& [first, end] : {std::pair{0, 1},
                                       {17, 18},
                                       {33, std::min(70, whole.height)},
                                       {whole.height - 3, whole.height}}) {
        CollectingSink sink(first, end);
        jpeg::DecodeScaled(data, eighths, sink);
        // Every row up to the end, as FrameSink has it; those before the
        // first are ignored.
        ASSERT_EQ(sink.rows.size(), static_cast<size_t>(end))
            << options << " at " << eighths << "/8, rows " << first << ".." << end;
        const size_t row = static_cast<size_t>(whole.width) * 3;
        const std::vector<uint8_t> expected(whole.pixels.begin() + row * first,
                                            whole.pixels.begin() + row * end);
        EXPECT_TRUE(AsRgb(sink) == expected)
            << options << " at " << eighths << "/8, rows " << first << ".." << end;
      }
    }
  }
}

TEST(DecodeScaled, TellsHowEachKindOfFileLaysOutItsSamples) {
  using Ink = DecodedFrame::Ink;
  const struct {
    const char* file;
    int channels;
    Ink ink;
  } cases[] = {
      {"baseline_420.jpg", 3, Ink::kNone},     {"progressive.jpg", 3, Ink::kNone},
      {"grayscale.jpg", 1, Ink::kNone},        {"cmyk_plain.jpg", 4, Ink::kCmyk},
      {"cmyk_adobe.jpg", 4, Ink::kInvertedCmyk}, {"ycck_adobe.jpg", 4, Ink::kInvertedCmyk},
  };
  for (const auto& c : cases) {
    CollectingSink sink;
    jpeg::DecodeScaled(Bytes(ReadFile(test::DataFile(c.file))), 4, sink);
    EXPECT_EQ(sink.frame.channels, c.channels) << c.file;
    EXPECT_EQ(sink.frame.ink, c.ink) << c.file;
    EXPECT_EQ(sink.rows.size(), static_cast<size_t>(sink.frame.height)) << c.file;
  }
  // The ink of a red patch (no cyan, full magenta and yellow, no black), as
  // ImageMagick wrote it: plain, and inverted with Adobe's marker.
  CollectingSink plain, adobe;
  jpeg::DecodeScaled(Bytes(ReadFile(test::DataFile("cmyk_plain.jpg"))), 8, plain);
  jpeg::DecodeScaled(Bytes(ReadFile(test::DataFile("cmyk_adobe.jpg"))), 8, adobe);
  const int* p = &plain.rows[8][4 * 8];
  const int* a = &adobe.rows[8][4 * 8];
  EXPECT_NEAR(p[0], 0, 3);
  EXPECT_NEAR(p[1], 255, 3);
  EXPECT_NEAR(a[0], 255, 3);
  EXPECT_NEAR(a[1], 0, 3);
}

TEST(DecodeScaled, RaisesTheDecodersErrors) {
  CollectingSink sink;
  EXPECT_THROW(jpeg::DecodeScaled(Bytes(ReadFile(test::DataFile("not_a_jpeg.jpg"))), 8, sink),
               EJPEG);
  EXPECT_THROW(jpeg::DecodeScaled(Bytes(ReadFile(test::DataFile("bad_progression.jpg"))), 8, sink),
               EJPEG);
}

TEST(ReadIccProfile, PutsTheProfileTogetherFromItsMarkers) {
  const std::vector<uint8_t> plain = Bytes(ReadFile(test::DataFile("baseline_420.jpg")));
  const std::vector<uint8_t> profile = test::FreeIccProfile("sRGB.icc");
  EXPECT_TRUE(jpeg::ReadIccProfile(plain).empty());
  for (int pieces : {1, 2, 3}) {
    const auto tagged = test::SpliceAfterSoi(plain, test::IccSegments(profile, pieces));
    EXPECT_TRUE(jpeg::ReadIccProfile(tagged) == profile) << pieces << " markers";
    CollectingSink sink;
    jpeg::DecodeScaled(tagged, 8, sink);
    EXPECT_TRUE(sink.frame.icc_profile == profile) << pieces << " markers";
  }
  // A progressive file at 1/8, read without its detail scans, keeps its
  // profile's markers.
  const auto progressive = test::SpliceAfterSoi(Bytes(ReadFile(test::DataFile("progressive.jpg"))),
                                                test::IccSegments(profile, 2));
  ASSERT_FALSE(jpeg::WithoutDetailScans(progressive).empty());
  CollectingSink reduced;
  jpeg::DecodeScaled(progressive, 1, reduced);
  EXPECT_TRUE(reduced.frame.icc_profile == profile);
  // The markers in reverse order: their numbers put them in place.
  const auto two = test::IccSegments(profile, 2);
  const auto second = two.begin() + 2 + (two[2] << 8 | two[3]);  // the second marker
  std::vector<uint8_t> reversed(second, two.end());
  reversed.insert(reversed.end(), two.begin(), second);
  EXPECT_TRUE(jpeg::ReadIccProfile(test::SpliceAfterSoi(plain, reversed)) == profile);
  // One of two pieces missing: no profile rather than half of one.
  const std::vector<uint8_t> half(two.begin(), second);
  EXPECT_TRUE(jpeg::ReadIccProfile(test::SpliceAfterSoi(plain, half)).empty());
}

// The longest chain a JPEG file holds, 255 full segments (16,707,345 bytes
// of profile, just under the largest block a decoder takes), is read whole,
// also with stray bytes between two segments, which libjpeg passes over as
// it reads the header. A 256th segment repeats a sequence number, and the
// profile is left out however many more follow.
TEST(ReadIccProfile, TheLongestChainAndOneSegmentMore) {
  const std::vector<uint8_t> plain = Bytes(ReadFile(test::DataFile("baseline_420.jpg")));
  std::vector<uint8_t> profile(size_t{255} * 65519);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint8_t>(i * 7 + i / 65519);
  ASSERT_LT(profile.size(), kLargestMetadataBlock);
  std::vector<uint8_t> chain = test::IccSegments(profile, 255);
  ASSERT_EQ(chain[2] << 8 | chain[3], 0xFFFF);  // each segment as long as a segment can be
  EXPECT_TRUE(jpeg::ReadIccProfile(test::SpliceAfterSoi(plain, chain)) == profile);
  std::vector<uint8_t> stray = chain;
  stray.insert(stray.begin() + 2 + 0xFFFF, {0x12, 0x00, 0x34});
  EXPECT_TRUE(jpeg::ReadIccProfile(test::SpliceAfterSoi(plain, stray)) == profile);
  const std::vector<uint8_t> first(chain.begin(), chain.begin() + 2 + 0xFFFF);
  for (int more = 0; more < 3; ++more) chain.insert(chain.end(), first.begin(), first.end());
  const std::vector<uint8_t> tagged = test::SpliceAfterSoi(plain, chain);
  EXPECT_TRUE(jpeg::ReadIccProfile(tagged).empty());
  CollectingSink sink;
  jpeg::DecodeScaled(tagged, 8, sink);
  EXPECT_TRUE(sink.frame.icc_profile.empty());
  EXPECT_EQ(sink.rows.size(), static_cast<size_t>(sink.frame.height));
}

}  // namespace
}  // namespace pixlette
