// Leaving out the scans that a decode at 1/8 does not read: which scans go,
// that the rest of the file stays byte for byte, that the decode at 1/8 is
// unchanged by it, and that files it cannot follow are left whole.
#include "formats/jpeg_scans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/errors.h"
#include "formats/jpeg_codec.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using test::Bytes;
using test::ReadFile;
using test::WriteFile;

// A scan of a well-formed file: its components, its spectral band, and
// where it lies in the file, from its SOS marker to the end of its data.
struct Scan {
  std::vector<uint8_t> components;
  int spectral_start = 0;
  size_t begin = 0;
  size_t end = 0;
};

std::vector<Scan> ReadScans(const std::vector<uint8_t>& jpeg) {
  std::vector<Scan> scans;
  size_t at = 2;
  while (at + 1 < jpeg.size() && jpeg[at + 1] != 0xD9) {
    const size_t length = jpeg[at + 2] * 256u + jpeg[at + 3];
    if (jpeg[at + 1] != 0xDA) {
      at += 2 + length;
      continue;
    }
    const uint8_t* header = &jpeg[at + 4];
    Scan scan;
    scan.begin = at;
    for (int i = 0; i < header[0]; ++i) scan.components.push_back(header[1 + 2 * i]);
    scan.spectral_start = header[1 + 2 * header[0]];
    // Stuffed zeros and restart markers belong to the entropy-coded data.
    at += 2 + length;
    while (!(jpeg[at] == 0xFF && jpeg[at + 1] != 0 && (jpeg[at + 1] & 0xF8) != 0xD0)) ++at;
    scan.end = at;
    scans.push_back(scan);
  }
  return scans;
}

// Libjpeg's own progression comes from cjpeg -progressive; this one sends the
// DC of each component in a scan of its own, and every band in two steps.
constexpr const char* kStepwiseScript =
    "0: 0-0, 0, 1; 1: 0-0, 0, 1; 2: 0-0, 0, 1;\n"
    "0: 1-5, 0, 1; 2: 1-63, 0, 0; 0: 6-63, 0, 1; 1: 1-63, 0, 0;\n"
    "0: 0-0, 1, 0; 1: 0-0, 1, 0; 2: 0-0, 1, 0; 0: 1-63, 1, 0;\n";

TEST(WithoutDetailScans, LeavesOutTheDetailOfFullResolutionComponentsOnly) {
  const test::TempDir dir;
  WriteFile(dir.Path() / "stepwise.txt", kStepwiseScript);
  const std::string stepwise = "-scans " + test::ShellQuote((dir.Path() / "stepwise.txt").string());
  const RgbImage photo = test::SyntheticPhoto(203, 157, 5);
  const struct {
    const char* name;
    std::string options;
    bool subsampled_chroma;  // or every component at full resolution
  } kinds[] = {
      {"progressive_420", "-progressive -sample 2x2", true},
      {"progressive_422", "-progressive -sample 2x1", true},
      {"progressive_440", "-progressive -sample 1x2", true},
      {"progressive_444", "-progressive -sample 1x1", false},
      {"progressive_grey", "-progressive -grayscale", false},
      {"progressive_rgb", "-progressive -rgb", false},
      {"restarts", "-progressive -sample 2x2 -restart 1", true},
      {"stepwise_420", "-sample 2x2 " + stepwise, true},
      {"stepwise_444", "-sample 1x1 " + stepwise, false},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const auto file = test::CjpegEncode(dir.Path(), kind.name, photo, kind.options);
    const std::vector<uint8_t> whole = Bytes(ReadFile(file));

    // The file with the detail scans of the full-resolution components cut
    // out, SOS header and data; everything else, byte for byte.
    std::vector<uint8_t> expected;
    size_t copied = 0;
    int left_out = 0;
    const std::vector<Scan> scans = ReadScans(whole);
    // Every file here starts with the DC of its first component, the luma.
    const uint8_t luma = scans.at(0).components.at(0);
    for (const Scan& scan : scans) {
      const bool full_resolution = !kind.subsampled_chroma || scan.components[0] == luma;
      if (scan.spectral_start == 0 || !full_resolution) continue;
      ASSERT_EQ(scan.components.size(), 1u);
      expected.insert(expected.end(), whole.begin() + copied, whole.begin() + scan.begin);
      copied = scan.end;
      ++left_out;
    }
    expected.insert(expected.end(), whole.begin() + copied, whole.end());
    ASSERT_GT(left_out, 0);
    EXPECT_TRUE(jpeg::WithoutDetailScans(whole) == expected);
  }
}

TEST(WithoutDetailScans, LeavesWholeWhatItDoesNotHandle) {
  const test::TempDir dir;
  const RgbImage photo = test::SyntheticPhoto(64, 48, 9);
  const std::vector<uint8_t> progressive = Bytes(ReadFile(
      test::CjpegEncode(dir.Path(), "progressive.jpg", photo, "-progressive -sample 2x2")));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> changed = progressive;
    std::copy(bytes.begin(), bytes.end(), changed.begin() + at);
    return changed;
  };
  WriteFile(dir.Path() / "dc.txt", "0: 0-0, 0, 0;");
  const std::vector<uint8_t> dc_only = Bytes(ReadFile(test::CjpegEncode(
      dir.Path(), "d.jpg", photo,
      "-grayscale -scans " + test::ShellQuote((dir.Path() / "dc.txt").string()))));
  // The first segment after SOI is cjpeg's APP0 (JFIF) of 16 bytes.
  ASSERT_EQ(progressive[3], 0xE0);
  const struct {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"baseline", Bytes(ReadFile(test::CjpegEncode(dir.Path(), "b.jpg", photo, "")))},
      {"arithmetic progressive",
       Bytes(ReadFile(test::CjpegEncode(dir.Path(), "a.jpg", photo, "-progressive -arithmetic")))},
      {"progressive grey, DC only", dc_only},
      {"not a JPEG file", Bytes(ReadFile(test::DataFile("not_a_jpeg.jpg")))},
      {"empty", {}},
      {"only SOI", {0xFF, 0xD8}},
      {"a segment longer than the file", with(4, {0xFF, 0xFF})},
      {"a segment length under 2", with(4, {0x00, 0x01})},
      {"a byte that is no marker where one belongs", with(20, {0x00})},
      {"a restart marker between segments", with(20, {0xFF, 0xD3})},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(jpeg::WithoutDetailScans(c.data).empty()) << c.name;
  }
}

// Takes every row and keeps nothing.
class IgnoringSink : public FrameSink {
 public:
  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    return {0, frame.height};
  }
  void Row(const void*) override {}
};

// A file cut off anywhere, or with any one byte damaged: the scans are
// followed only as far as the data go (the sanitizer build watches every
// read), and the decode at 1/8 either works or fails with the decoder's error.
TEST(WithoutDetailScans, FollowsOnlyWhatIsThere) {
  const test::TempDir dir;
  const std::vector<uint8_t> whole = Bytes(ReadFile(test::CjpegEncode(
      dir.Path(), "p.jpg", test::SyntheticPhoto(40, 24, 3), "-progressive -sample 2x2")));
  auto decodes_or_fails_cleanly = [](const std::vector<uint8_t>& data) {
    IgnoringSink sink;
    try {
      jpeg::DecodeScaled(data, 1, sink);
    } catch (const EJPEG&) {
    }
  };
  for (size_t size = 0; size < whole.size(); ++size) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
    const std::vector<uint8_t> fewer = jpeg::WithoutDetailScans(cut);
    if (!fewer.empty()) {
      EXPECT_LT(fewer.size(), cut.size()) << size;
      EXPECT_TRUE(std::equal(fewer.begin(), fewer.begin() + 2, cut.begin())) << size;
    }
    decodes_or_fails_cleanly(cut);
  }
  for (size_t at = 2; at < whole.size(); ++at) {
    std::vector<uint8_t> damaged = whole;
    damaged[at] ^= 0xA5;
    decodes_or_fails_cleanly(damaged);
  }
}

}  // namespace
}  // namespace pixlette
