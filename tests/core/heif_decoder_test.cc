// The HEIC/HEIF and AVIF decoder over the fixtures of make-heif-fixtures.sh:
// the size and orientation once opened, the embedded thumbnail chosen by the
// size asked for, the samples (8 and 16 bits, alpha), the colour profile,
// and the files it must refuse cleanly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/library_versions.h"
#include "formats/decoder.h"
#include "formats/heif_references.h"
#include "formats/picture_file.h"
#include "pixels/color_profile.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/test_support.h"
#include "thumbnail/draw.h"

namespace pixlette {
namespace {

using test::CollectingSink;
using test::Fixture;

CollectingSink DecodeFixture(const std::vector<uint8_t>& bytes, ThumbSize at_least) {
  const auto decoder = test::OpenDecoder("HEIF", bytes);
  CollectingSink sink;
  decoder->Decode(at_least, sink);
  return sink;
}

// The colours the pictures were made of (make-heif-fixtures.sh).
using Rgb = std::vector<int>;
const Rgb kRed{220, 30, 30}, kGreen{30, 200, 30}, kBlue{30, 30, 220}, kYellow{230, 220, 40},
    kMagenta{200, 40, 200}, kGrey{128, 128, 128}, kCyan{30, 200, 200};

struct Probe {
  int32_t x, y;
  std::vector<int> samples;
};

// Probes at the four corner blocks and the centre block of a picture of
// make-heif-fixtures.sh's blocks, seen at width x height.
std::vector<Probe> Blocks(int32_t width, int32_t height) {
  const int32_t in_x = width / 16, in_y = height / 16;
  return {{in_x, in_y, kRed},
          {width - 1 - in_x, in_y, kGreen},
          {in_x, height - 1 - in_y, kBlue},
          {width - 1 - in_x, height - 1 - in_y, kYellow},
          {width / 2, height / 2, kMagenta},
          {width / 2, in_y, kGrey}};
}

int Sixteen(int ten_bits) { return static_cast<int>(std::lround(ten_bits * 65535.0 / 1023)); }

struct Case {
  const char* file;
  ThumbSize at_least;  // {0, 0}: the picture's own size
  ThumbSize size;      // Size()
  ThumbSize frame;     // the rows handed on
  int channels;
  int bits;
  int slack;  // per sample: lossy codecs move colours a little
  std::vector<Probe> probes;
};

TEST(HeifDecoder, SizeSamplesAndTheThumbnailChosen) {
  const Case cases[] = {
      // The picture, and its 64 x 48 thumbnail once that is large enough.
      {"heif_thumbnail_64x48.heic", {0, 0}, {128, 96}, {128, 96}, 3, 8, 12, Blocks(128, 96)},
      {"heif_thumbnail_64x48.heic", {64, 48}, {128, 96}, {64, 48}, 3, 8, 16, Blocks(64, 48)},
      {"heif_thumbnail_64x48.heic", {10, 10}, {128, 96}, {64, 48}, 3, 8, 16, Blocks(64, 48)},
      {"heif_thumbnail_64x48.heic", {65, 10}, {128, 96}, {128, 96}, 3, 8, 12, Blocks(128, 96)},
      {"heif_thumbnail_64x48.heic", {10, 49}, {128, 96}, {128, 96}, 3, 8, 12, Blocks(128, 96)},
      {"heif_thumbnail_64x48.heic", {500, 500}, {128, 96}, {128, 96}, 3, 8, 12, Blocks(128, 96)},
      // Stored on its side, turned upright by irot; so is its thumbnail.
      {"heif_irot_exif6.heic", {0, 0}, {96, 128}, {96, 128}, 3, 8, 12, Blocks(96, 128)},
      {"heif_irot_exif6.heic", {40, 60}, {96, 128}, {48, 64}, 3, 8, 16, Blocks(48, 64)},
      // Four 64 x 64 tiles, lossless: the centre block spans all four.
      {"avif_grid_2x2.avif",
       {0, 0},
       {128, 128},
       {128, 128},
       3,
       8,
       0,
       [] {
         auto probes = Blocks(128, 128);
         for (const auto& [x, y] : {std::pair{63, 63}, {64, 63}, {63, 64}, {64, 64}}) {
           probes.push_back({x, y, kMagenta});
         }
         return probes;
       }()},
      // 10 bits, lossless, scaled to the full 16.
      {"avif_10bit.avif",
       {0, 0},
       {32, 32},
       {32, 32},
       3,
       16,
       0,
       {{4, 4, {65535, 0, 0}},
        {20, 4, {0, Sixteen(300), 65535}},
        {4, 20, {Sixteen(512), Sixteen(513), Sixteen(1)}},
        {31, 31, {65535, 65535, 65535}}}},
      // Odd sides with half-size chroma; grey alone (BT.601 luma of the
      // blocks: red 87, magenta 106).
      {"avif_yuv420_65x49.avif", {0, 0}, {65, 49}, {65, 49}, 3, 8, 20, Blocks(65, 49)},
      {"avif_grey_yuv400.avif",
       {0, 0},
       {65, 49},
       {65, 49},
       3,
       8,
       6,
       {{3, 3, {87, 87, 87}}, {32, 24, {106, 106, 106}}, {32, 3, {128, 128, 128}}}},
      // Straight alpha by column: 0, 128, 255, in AVIF (an image of its own)
      // and in HEIC. The HEIC thumbnail has alpha too.
      {"avif_alpha.avif",
       {0, 0},
       {64, 64},
       {64, 64},
       4,
       8,
       1,
       {{4, 4, {0, 0, 0, 0}}, {20, 9, {200, 60, 20, 128}}, {50, 60, {200, 60, 20, 255}}}},
      {"heif_alpha.heic",
       {0, 0},
       {64, 64},
       {64, 64},
       4,
       8,
       1,
       {{4, 4, {0, 0, 0, 0}}, {20, 9, {200, 60, 20, 128}}, {50, 60, {200, 60, 20, 255}}}},
      {"heif_alpha.heic",
       {32, 32},
       {64, 64},
       {32, 32},
       4,
       8,
       3,
       {{10, 4, {200, 60, 20, 128}}, {25, 30, {200, 60, 20, 255}}}},
      // A thumbnail without the picture's alpha would lose its transparency.
      {"heif_alpha_thumbnail_without_alpha.heic",
       {16, 16},
       {64, 64},
       {64, 64},
       4,
       8,
       12,
       {{20, 9, {200, 60, 20, 128}}, {50, 60, {200, 60, 20, 255}}}},
      // Premultiplied in the file, straight when handed on.
      {"heif_premultiplied_alpha.heic",
       {0, 0},
       {64, 64},
       {64, 64},
       4,
       8,
       2,
       {{4, 4, {0, 0, 0, 0}}, {20, 9, {200, 60, 20, 128}}, {50, 60, {200, 60, 20, 255}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at least " + std::to_string(c.at_least.width) + " x " +
                 std::to_string(c.at_least.height));
    const auto bytes = Fixture(c.file);
    const auto decoder = test::OpenDecoder("HEIF", bytes);
    EXPECT_EQ(decoder->Size(), c.size);
    EXPECT_EQ(decoder->Orientation(), 1);
    CollectingSink sink;
    decoder->Decode(c.at_least == ThumbSize{0, 0} ? c.size : c.at_least, sink);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_EQ((ThumbSize{sink.frame.width, sink.frame.height}), c.frame);
    EXPECT_EQ(sink.frame.channels, c.channels);
    EXPECT_EQ(sink.frame.bits, c.bits);
    ASSERT_EQ(sink.rows.size(), static_cast<size_t>(c.frame.height));
    for (const Probe& probe : c.probes) {
      const auto got = sink.At(probe.x, probe.y);
      // A fully transparent pixel's colour is nobody's business.
      const bool transparent = c.channels == 4 && probe.samples[3] == 0;
      for (size_t i = transparent ? 3 : 0; i < probe.samples.size(); ++i) {
        EXPECT_NEAR(got[i], probe.samples[i], c.slack)
            << "sample " << i << " at " << probe.x << "," << probe.y;
      }
    }
  }
}

// Six thumbnails of a 200 x 100 picture, each a flat colour: the smallest one
// at least as large as asked whose shorter side is within two pixels of the
// picture's aspect; else the picture (grey).
TEST(HeifDecoder, TakesTheSmallestThumbnailOfThePicturesAspect) {
  const auto bytes = Fixture("heif_several_thumbnails.heic");
  const struct {
    ThumbSize at_least;
    ThumbSize frame;
    Rgb colour;
  } cases[] = {
      {{30, 15}, {40, 20}, kYellow},
      // 57 x 30 is 1.5 pixels off the aspect (as an encoder's truncating
      // and rounding to even leaves it), 61 x 31 half a pixel.
      {{41, 20}, {57, 30}, kMagenta},
      {{58, 30}, {61, 31}, kCyan},
      {{62, 31}, {64, 32}, kBlue},
      // 80 x 50 is another aspect.
      {{65, 32}, {100, 50}, kGreen},
      {{101, 50}, {200, 100}, kGrey},
      {{200, 100}, {200, 100}, kGrey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at_least.width) + " x " + std::to_string(c.at_least.height));
    const CollectingSink sink = DecodeFixture(bytes, c.at_least);
    EXPECT_EQ((ThumbSize{sink.frame.width, sink.frame.height}), c.frame);
    ASSERT_EQ(sink.rows.size(), static_cast<size_t>(c.frame.height));
    const auto centre = sink.At(c.frame.width / 2, c.frame.height / 2);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], c.colour[i], 12) << "sample " << i;
  }
}

// What each drawing of a thumbnail box reads of the 200 x 100 picture: the
// default takes a thumbnail at least the target's size and reduces it
// smoothly, Lanczos one at least twice the target; a target larger than
// every thumbnail of the aspect reads the picture (grey).
TEST(HeifDecoder, EachDrawingTakesTheThumbnailItMay) {
  const auto bytes = Fixture("heif_several_thumbnails.heic");
  const struct {
    Resample resample;
    ThumbSize target;
    Rgb colour;
  } cases[] = {
      {Resample::kNearest, {40, 20}, kYellow}, {Resample::kLanczos, {40, 20}, kGreen},
      {Resample::kNearest, {60, 30}, kCyan},   {Resample::kLanczos, {60, 30}, kGrey},
      {Resample::kNearest, {100, 50}, kGreen}, {Resample::kNearest, {150, 75}, kGrey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.resample == Resample::kNearest ? "nearest " : "lanczos ")
                                    << c.target.width << " x " << c.target.height);
    const auto decoder = test::OpenDecoder("HEIF", bytes);
    DrawOptions options;
    options.resample = c.resample;
    const RgbImage image = DrawPicture(*decoder, c.target, options);
    ASSERT_EQ(image.width, c.target.width);
    ASSERT_EQ(image.height, c.target.height);
    const uint8_t* centre =
        &image
             .pixels[(static_cast<size_t>(c.target.height / 2) * image.width + c.target.width / 2) *
                     3];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], c.colour[i], 12) << "sample " << i;
  }
}

TEST(HeifDecoder, HandsOnTheColourProfileOrOneForItsNclxPrimaries) {
  const std::string adobe = test::ReadFile("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc");
  const struct {
    const char* file;
    std::vector<uint8_t> profile;
  } cases[] = {
      {"heif_icc_adobe_rgb.heic", {adobe.begin(), adobe.end()}},
      {"avif_nclx_display_p3.avif", DisplayP3IccProfile()},
      // BT.2020 primaries: nothing this program converts from.
      {"avif_nclx_bt2020.avif", {}},
      // nclx with BT.709 primaries, and no colour box at all: sRGB.
      {"avif_10bit.avif", {}},
      {"heif_thumbnail_64x48.heic", {}},
  };
  ASSERT_FALSE(DisplayP3IccProfile().empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = Fixture(c.file);
    const CollectingSink sink = DecodeFixture(bytes, test::OpenDecoder("HEIF", bytes)->Size());
    EXPECT_TRUE(sink.frame.icc_profile == c.profile)
        << "a profile of " << sink.frame.icc_profile.size() << " bytes";
  }
}

// The sink's answer bounds the rows: every row from 0 up to `end`, no more.
TEST(HeifDecoder, StopsAtTheEndTheSinkAsksFor) {
  const auto bytes = Fixture("heif_irot_exif6.heic");
  const CollectingSink whole = DecodeFixture(bytes, {96, 128});
  const auto decoder = test::OpenDecoder("HEIF", bytes);
  CollectingSink part(10, 20);
  decoder->Decode({96, 128}, part);
  ASSERT_EQ(part.rows.size(), 20u);
  for (size_t y = 0; y < part.rows.size(); ++y) EXPECT_EQ(part.rows[y], whole.rows[y]) << y;
}

// Files that libheif 1.15 and the later libheifs read differently
// (core/library_versions.h): where one refuses a file, libheif's reason
// reaches the message; where one opens it, the picture decodes at the size
// it says.
TEST(HeifDecoder, OpensOrRefusesAFileAsItsLibheifDoes) {
  const struct {
    const char* file;
    bool opens;
    ThumbSize size;       // where it opens
    bool decodes;         // where it opens
    const char* refusal;  // where it is refused, opening or decoding
  } cases[] = {
      // An auxiliary image that names two images as its own, as this year's
      // phones write: the later libheifs open it, and 1.15 a copy of it
      // (formats/heif_references.h).
      {"heif_two_auxiliary_references.heic",
       true,
       {64, 64},
       true,
       "HEIF エラー: Invalid input: Unspecified: Too many auxiliary image references"},
      // libheif 1.15's encoder wrote the size after the turn where the
      // stored size belongs; read back at that size by 1.15, refused later.
      {"heif_irot_ispe_upright.heic", true,
       PIXLETTE_LIBHEIF_KEEPS_TURNED_ISPE ? ThumbSize{96, 128} : ThumbSize{128, 96},
       PIXLETTE_LIBHEIF_KEEPS_TURNED_ISPE,
       "HEIF エラー: Invalid input: Invalid image size: Decoded image does not have the size "
       "signaled in the file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto bytes = Fixture(c.file);
    try {
      const auto decoder = test::OpenDecoder("HEIF", bytes);
      EXPECT_TRUE(c.opens) << "opened";
      EXPECT_EQ(decoder->Size(), c.size);
      CollectingSink sink;
      decoder->Decode(decoder->Size(), sink);
      EXPECT_TRUE(c.decodes) << "decoded";
      EXPECT_EQ((ThumbSize{sink.frame.width, sink.frame.height}), c.size);
      EXPECT_EQ(sink.rows.size(), static_cast<size_t>(c.size.height));
    } catch (const EPictureError& error) {
      EXPECT_FALSE(c.opens && c.decodes) << error.Message();
      EXPECT_EQ(error.Message(), c.refusal);
    }
  }
  const std::vector<uint8_t> nonsense(64, 'x');
  for (const std::vector<uint8_t>& bytes : {nonsense, std::vector<uint8_t>{}}) {
    try {
      test::OpenDecoder("HEIF", bytes);
      FAIL() << "opened";
    } catch (const EPictureError& error) {
      EXPECT_EQ(error.Message().rfind("HEIF エラー: ", 0), 0u) << error.Message();
    }
  }
}

// A file laid out as iOS 18 and later lay theirs out: its gain map (an
// auxiliary image) and its Exif and XMP items refer to a second item beside
// the picture. Debian 12's libheif refuses it; the picture, its thumbnail
// and its metadata are those of the same file without the second
// references. So with an alpha image that refers to two pictures, whose
// picture is then drawn without it.
TEST(HeifDecoder, OpensFilesWhoseAuxiliaryImagesReferToSeveralItems) {
  const auto plain = Fixture("heif_gain_map.heic");
  for (const char* file :
       {"heif_ios18_shared_references.heic", "heif_two_auxiliary_references.heic"}) {
    SCOPED_TRACE(file);
    const auto bytes = Fixture(file);
    const auto decoder = test::OpenDecoder("HEIF", bytes);
    if (file == std::string("heif_two_auxiliary_references.heic")) {
      EXPECT_EQ(decoder->Size(), (ThumbSize{64, 64}));
      continue;
    }
    ASSERT_EQ(decoder->Size(), (ThumbSize{128, 96}));
    for (const ThumbSize at_least : {ThumbSize{128, 96}, ThumbSize{40, 30}}) {
      const CollectingSink expected = DecodeFixture(plain, at_least);
      const CollectingSink decoded = DecodeFixture(bytes, at_least);
      EXPECT_EQ(decoded.frame.width, expected.frame.width);  // the thumbnail, when it may
      EXPECT_EQ(decoded.frame.channels, 3);
      EXPECT_EQ(decoded.rows, expected.rows);
    }
    const MetadataBlocks metadata = decoder->Metadata();
    EXPECT_EQ(metadata.exif, test::OpenDecoder("HEIF", plain)->Metadata().exif);
    EXPECT_NE(metadata.exif.find("Hanako Yamada"), std::string::npos);
    EXPECT_EQ(metadata.xmp, test::OpenDecoder("HEIF", plain)->Metadata().xmp);
    EXPECT_NE(metadata.xmp.find("<dc:creator>"), std::string::npos);
  }
}

// Only libheif's refusal of shared auxiliary images leads to a copy, and
// only with a libheif that refuses them: a file libheif reads, or refuses
// for anything else, is never rewritten. The copy differs from the file in
// the type of each shared auxl and cdsc reference alone.
TEST(HeifDecoder, OnlyTheRefusalOfSharedAuxiliaryImagesLeadsToACopy) {
  struct Case {
    const char* file;
    bool shared_auxiliary_images;  // refused for them by libheif before 1.18
  };
  for (const Case& c : {Case{"heif_ios18_shared_references.heic", true},
                        Case{"heif_two_auxiliary_references.heic", true},
                        Case{"heif_shared_metadata_references.heic", false},
                        Case{"heif_gain_map.heic", false}, Case{"heif_irot_exif6.heic", false},
                        Case{"heif_alpha.heic", false}, Case{"avif_grid_2x2.avif", false},
                        Case{"avif_grid_canvas_30000.avif", false}}) {
    SCOPED_TRACE(c.file);
    const auto bytes = Fixture(c.file);
    heif_context* context = heif_context_alloc();
    const heif_error answer =
        heif_context_read_from_memory_without_copy(context, bytes.data(), bytes.size(), nullptr);
    const std::string message = answer.message;
    // (The answer's message lives in the context.)
    const auto copy = CopyToReadAgain(answer, bytes);
    heif_context_free(context);
    const bool refused_for_shared_auxiliary_images =
        message == "Invalid input: Unspecified: Too many auxiliary image references";
    EXPECT_EQ(refused_for_shared_auxiliary_images,
              kLibheifRefusesSharedReferences && c.shared_auxiliary_images)
        << message;
    ASSERT_EQ(copy.has_value(), refused_for_shared_auxiliary_images);
    if (!copy) continue;
    ASSERT_EQ(copy->size(), bytes.size());
    std::string changed;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if ((*copy)[i] != bytes[i]) changed += static_cast<char>((*copy)[i]);
    }
    EXPECT_TRUE(changed == "AUXL" || changed == "AUXLCDSCCDSC" || changed == "CDSCCDSCAUXL" ||
                changed == "AUXLAUXLCDSCCDSC")
        << changed;
  }
  // Shared metadata alone is refused for what it is by libheif 1.15.
  const auto metadata = Fixture("heif_shared_metadata_references.heic");
  if (kLibheifRefusesSharedReferences) {
    try {
      test::OpenDecoder("HEIF", metadata);
      FAIL() << "opened";
    } catch (const EPictureError& error) {
      EXPECT_EQ(error.Message(),
                "HEIF エラー: Invalid input: Unspecified: Metadata not correctly assigned to image");
    }
  } else {
    EXPECT_EQ(test::OpenDecoder("HEIF", metadata)->Size(), (ThumbSize{128, 96}));
  }
}

// Every file cut short fails with the format's error, or decodes to what its
// header promised.
TEST(HeifDecoder, EveryTruncationFailsCleanly) {
  for (const char* file : {"avif_10bit.avif", "avif_grid_2x2.avif", "heif_irot_exif6.heic"}) {
    const auto bytes = Fixture(file);
    for (size_t length = 0; length < bytes.size(); ++length) {
      SCOPED_TRACE(std::string(file) + " cut to " + std::to_string(length));
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
      try {
        const auto decoder = test::OpenDecoder("HEIF", cut);
        CollectingSink sink;
        decoder->Decode(decoder->Size(), sink);
        EXPECT_EQ(sink.rows.size(), static_cast<size_t>(sink.frame.height));
      } catch (const EPictureError&) {
      }
    }
  }
}

// Writes what is written to stderr (the file descriptor) into a file while
// it lives.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(dup(2)) {
    std::fflush(stderr);
    dup2(fileno(file_), 2);
  }
  ~StderrCapture() {
    Restore();
    std::fclose(file_);
  }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_;
};

// A file whose tail is lost (zeros in its place, so that the boxes still
// read and the codecs meet the damage) fails with the format's error, or
// decodes to what its header promised; nothing is printed: the HEVC
// decoder's log and, where it is Pixlette's own (libheif 1.15), the AV1
// decoder's are off.
TEST(HeifDecoder, DamagedDataFailsQuietlyOrDecodes) {
  for (const char* file : {"avif_yuv420_65x49.avif", "heif_irot_exif6.heic"}) {
    StderrCapture capture;
    const auto bytes = Fixture(file);
    int failed = 0, decoded = 0;
    // Every third position: each decode of the damage is a whole decode.
    for (size_t at = 0; at < bytes.size(); at += 3) {
      SCOPED_TRACE(std::string(file) + " zeroed from " + std::to_string(at));
      auto damaged = bytes;
      std::fill(damaged.begin() + static_cast<ptrdiff_t>(at), damaged.end(), 0);
      try {
        const auto decoder = test::OpenDecoder("HEIF", damaged);
        // The picture, and (for the HEIC file) its thumbnail.
        for (const ThumbSize at_least : {decoder->Size(), ThumbSize{1, 1}}) {
          CollectingSink sink;
          decoder->Decode(at_least, sink);
          EXPECT_EQ(sink.rows.size(), static_cast<size_t>(sink.frame.height));
          ++decoded;
        }
      } catch (const EPictureError&) {
        ++failed;
      }
    }
    // Damage in the coded data is not always seen.
    EXPECT_GT(failed, 0) << file;
    EXPECT_GT(decoded, 0) << file;
    const bool av1 = std::string_view(file).ends_with(".avif");
    if (!av1 || PIXLETTE_OWN_AV1_DECODER) {
      EXPECT_EQ(capture.Text(), "") << file;
    }
  }
}

TEST(HeifDecoder, FailsPastTheDecoderMemoryLimit) {
  const size_t saved = DecoderMemoryLimit();
  struct Restore {
    size_t limit;
    ~Restore() { SetDecoderMemoryLimit(limit); }
  } restore{saved};
  const auto bytes = Fixture("heif_thumbnail_64x48.heic");  // 128 x 96, 8-bit RGB
  // The decoded planes and the interleaved rows: 128 * 96 * 3 * 2 bytes.
  SetDecoderMemoryLimit(128 * 96 * 3 * 2);
  EXPECT_EQ(test::OpenDecoder("HEIF", bytes)->Size(), (ThumbSize{128, 96}));
  EXPECT_EQ(DecodeFixture(bytes, {128, 96}).rows.size(), 96u);
  SetDecoderMemoryLimit(128 * 96 * 3 * 2 - 1);
  EXPECT_THROW(test::OpenDecoder("HEIF", bytes), EPictureError);
  // 16 bits a sample count twice.
  const auto deep = Fixture("avif_10bit.avif");  // 32 x 32
  SetDecoderMemoryLimit(32 * 32 * 3 * 2 * 2 - 1);
  EXPECT_THROW(test::OpenDecoder("HEIF", deep), EPictureError);
  // Set after opening, the limit still holds at the decode.
  SetDecoderMemoryLimit(saved);
  const auto decoder = test::OpenDecoder("HEIF", bytes);
  SetDecoderMemoryLimit(1000);
  CollectingSink sink;
  EXPECT_THROW(decoder->Decode(decoder->Size(), sink), EPictureError);
  EXPECT_EQ(sink.starts, 0);
}

// A grid whose description claims a far larger canvas than its item
// declares (30000 x 30000, some 2.7 GB of planes): refused on opening,
// before libheif allocates it.
TEST(HeifDecoder, RefusesAGridCanvasPastTheMemoryLimit) {
  const auto bytes = Fixture("avif_grid_canvas_30000.avif");
  try {
    test::OpenDecoder("HEIF", bytes);
    FAIL() << "opened";
  } catch (const EPictureError& error) {
    EXPECT_EQ(error.Message(),
              "HEIF エラー: a canvas of 30000 x 30000 pixels needs more memory than the decoder "
              "memory limit of " +
                  std::to_string(DecoderMemoryLimit()) + " bytes");
  }
}

TEST(HeifDecoder, SniffedByTheBrandsOfItsFtypBox) {
  auto head = [](const std::string& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  };
  const std::string ftyp_len_24("\0\0\0\x18", 4);
  const struct {
    std::vector<uint8_t> head;
    std::string format;
  } cases[] = {
      {Fixture("heif_thumbnail_64x48.heic"), "HEIF"},
      {Fixture("avif_grid_2x2.avif"), "HEIF"},
      // The brand among the compatible ones, after another major brand.
      {head(ftyp_len_24 + "ftypmp42" + std::string(4, '\0') + "isomavif"), "HEIF"},
      {head(ftyp_len_24 + "ftypmif1" + std::string(4, '\0') + "mif1heic"), "HEIF"},
      // A video, a camera's raw file: ISO-BMFF too, not pictures of ours.
      {head(ftyp_len_24 + "ftypisom" + std::string(4, '\0') + "isommp41"), ""},
      {head(ftyp_len_24 + "ftypcrx " + std::string(4, '\0') + "crx isom"), "RAW"},
      // Too short to tell.
      {head(std::string("\0\0\0\x18"
                        "ftyphei",
                        11)),
       ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(test::SniffedName(c.head), c.format)
        << std::string(c.head.begin(), c.head.begin() + std::min<size_t>(c.head.size(), 24));
  }
}

}  // namespace
}  // namespace pixlette
