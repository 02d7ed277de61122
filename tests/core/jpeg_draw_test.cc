// A JPEG picture's thumbnail with each choice: the default as the window draws
// it, Lanczos-3 against a reduction of djpeg's full decode, colours through
// embedded profiles, and the centre crop, also turned upright.
#include "thumbnail/draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "formats/decoder.h"
#include "formats/jpeg_codec.h"
#include "formats/registry.h"
#include "metadata/exif.h"
#include "pixels/orient.h"
#include "tests/core/icc_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/lanczos_reference.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using test::Bytes;
using test::ReadFile;

std::vector<uint8_t> Fixture(const std::string& name) {
  return Bytes(ReadFile(test::DataFile(name)));
}

std::array<int, 3> PixelAt(const RgbImage& image, int32_t x, int32_t y) {
  const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
  return {p[0], p[1], p[2]};
}

// The JPEG file's thumbnail, drawn by its decoder; notes, when given, learn
// what the decode met.
RgbImage DrawJpeg(std::span<const uint8_t> data, ThumbSize target, const DrawOptions& options,
                  int orientation = 1, DecodeNotes* notes = nullptr) {
  const std::unique_ptr<PictureDecoder> decoder = kJpegInput.open(data);
  RgbImage image = DrawPicture(*decoder, target, options, orientation);
  if (notes != nullptr) *notes = decoder->Notes();
  return image;
}

DrawOptions Options(Resample resample, bool to_srgb = false, bool crop = false) {
  DrawOptions options;
  options.resample = resample;
  options.to_srgb = to_srgb;
  options.crop = crop;
  return options;
}

TEST(DrawJpegPicture, DefaultIsTheWindowsDrawingByteForByte) {
  for (const char* name : {"baseline_420.jpg", "progressive.jpg", "grayscale.jpg", "cmyk_adobe.jpg",
                           "ycck_adobe.jpg", "wide_1000x5.jpg"}) {
    const std::vector<uint8_t> data = Fixture(name);
    for (int orientation : {1, 3, 6, 8}) {
      const ThumbSize target =
          OrientationSwapsSides(orientation) ? ThumbSize{17, 23} : ThumbSize{23, 17};
      const RgbImage expected = OrientImage(jpeg::DecodeStretched(data, 23, 17), orientation);
      for (bool to_srgb : {false, true}) {  // no profile: nothing changes
        const RgbImage got =
            DrawJpeg(data, target, Options(Resample::kNearest, to_srgb), orientation);
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_TRUE(got.pixels == expected.pixels) << name << " turned " << orientation;
      }
    }
  }
}

TEST(DrawJpegPicture, GivesExactlyTheTargetSizeForEveryShape) {
  const test::TempDir dir;
  const struct {
    int32_t width, height;
    ThumbSize target;
  } cases[] = {
      {640, 480, {128, 96}}, {480, 640, {96, 128}}, {1000, 5, {128, 1}}, {5, 1000, {1, 128}},
      {1, 1, {128, 128}},    {17, 13, {400, 300}},  {2, 600, {1, 300}},  {3000, 7, {400, 1}},
  };
  for (const auto& c : cases) {
    const auto file = test::CjpegEncode(dir.Path(), "shape.jpg",
                                        test::SyntheticPhoto(c.width, c.height, 3), "-quality 90");
    const std::vector<uint8_t> data = Bytes(ReadFile(file));
    for (const Resample resample : {Resample::kNearest, Resample::kLanczos}) {
      for (bool crop : {false, true}) {
        for (int orientation : {1, 6}) {
          const RgbImage image =
              DrawJpeg(data, c.target, Options(resample, false, crop), orientation);
          EXPECT_EQ(image.width, c.target.width);
          EXPECT_EQ(image.height, c.target.height);
          EXPECT_EQ(image.pixels.size(), static_cast<size_t>(c.target.width) * c.target.height * 3)
              << c.width << "x" << c.height;
        }
      }
    }
  }
}

// Fine detail: a 1-pixel checkerboard must come out as the grey it looks
// like, not as the noise nearest-neighbour sampling makes of it.
TEST(DrawJpegPicture, LanczosTurnsAOnePixelCheckerboardIntoMidGrey) {
  const test::TempDir dir;
  for (const auto& [width, height] : {std::pair{400, 300}, {1200, 900}, {301, 203}}) {
    RgbImage board{width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x)
        board.pixels.insert(board.pixels.end(), 3, (x + y) % 2 ? 255 : 0);
    }
    const auto file = test::CjpegEncode(dir.Path(), "board.jpg", board, "-quality 100 -sample 1x1");
    const std::vector<uint8_t> data = Bytes(ReadFile(file));
    const ThumbSize target{128, static_cast<int32_t>(128 * height / width)};
    const RgbImage smooth = DrawJpeg(data, target, Options(Resample::kLanczos));
    int worst = 0;
    for (uint8_t v : smooth.pixels) worst = std::max(worst, static_cast<int>(std::abs(v - 127.5)));
    EXPECT_LE(worst, 6) << width << "x" << height;
    const RgbImage nearest = DrawJpeg(data, target, Options(Resample::kNearest, false, true));
    int far = 0;  // pixels far from grey
    for (uint8_t v : nearest.pixels) far += std::abs(v - 127.5) > 60;
    EXPECT_GT(far, static_cast<int>(nearest.pixels.size() / 2)) << "nearest shows the pattern";
  }
}

// The reduced decode and the filter against the full decode reduced in
// double precision, compared by luma as a viewer sees it: a window put a
// pixel wrong, or a wrong scale, shows here.
TEST(DrawJpegPicture, LanczosIsCloseToAReductionOfTheFullDecode) {
  const test::TempDir dir;
  auto luma = [](const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; };
  for (const char* options : {"-quality 100 -sample 1x1", "-quality 95 -sample 2x2 -progressive"}) {
    const auto file =
        test::CjpegEncode(dir.Path(), "photo.jpg", test::SyntheticPhoto(803, 601, 9), options);
    const RgbImage full = test::DjpegDecode(file);
    for (const auto& [crop, target] : {std::pair{false, ThumbSize{128, 95}},
                                       {false, ThumbSize{200, 149}},
                                       {true, ThumbSize{100, 100}}}) {
      const RgbImage got =
          DrawJpeg(Bytes(ReadFile(file)), target, Options(Resample::kLanczos, false, crop));
      const PixelRect part = crop ? CentreCrop(target.width, target.height, full.width, full.height)
                                  : PixelRect{0, 0, full.width, full.height};
      const RgbImage expected = test::LanczosReference(full, part, target.width, target.height);
      double total = 0;
      for (size_t i = 0; i < got.pixels.size(); i += 3) {
        total += std::abs(luma(&got.pixels[i]) - luma(&expected.pixels[i]));
      }
      EXPECT_LT(total / (got.pixels.size() / 3), 1.5)
          << options << (crop ? " cropped to " : " to ") << target.width << "x" << target.height;
    }
  }
}

// A flat patch of Adobe RGB (60, 170, 90), a green that sRGB cannot hold.
std::vector<uint8_t> AdobeRgbPatch(const test::TempDir& dir, int markers) {
  RgbImage patch{64, 48, {}};
  for (int i = 0; i < 64 * 48; ++i) patch.pixels.insert(patch.pixels.end(), {60, 170, 90});
  const auto file = test::CjpegEncode(dir.Path(), "adobe.jpg", patch, "-quality 100 -sample 1x1");
  return test::SpliceAfterSoi(
      Bytes(ReadFile(file)),
      test::IccSegments(test::FreeIccProfile("compatibleWithAdobeRGB1998.icc"), markers));
}

TEST(DrawJpegPicture, ToSrgbConvertsThroughTheEmbeddedProfile) {
  const test::TempDir dir;
  for (int markers : {1, 2}) {
    const std::vector<uint8_t> data = AdobeRgbPatch(dir, markers);
    for (const Resample resample : {Resample::kNearest, Resample::kLanczos}) {
      for (bool crop : {false, true}) {
        const auto converted = DrawJpeg(data, {32, 24}, Options(resample, true, crop));
        const auto kept = DrawJpeg(data, {32, 24}, Options(resample, false, crop));
        for (const auto& [x, y] : {std::pair{0, 0}, {16, 12}, {31, 23}}) {
          const auto c = PixelAt(converted, x, y);
          const auto k = PixelAt(kept, x, y);
          const std::array<int, 3> srgb = {0, 172, 84}, adobe = {60, 170, 90};
          for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(c[i], srgb[i], 3) << markers << " markers, pixel " << x << "," << y;
            EXPECT_NEAR(k[i], adobe[i], 2) << markers << " markers, pixel " << x << "," << y;
          }
        }
      }
    }
  }
}

// The green patch of the CMYK fixtures (full cyan and yellow ink) through a
// printer profile whose cyan also takes away 30 % of the green light.
TEST(DrawJpegPicture, ToSrgbTakesCmykThroughItsProfile) {
  const auto profile = test::IccSegments(test::ModelCmykProfile(), 2);
  for (const char* name : {"cmyk_adobe.jpg", "cmyk_plain.jpg", "ycck_adobe.jpg"}) {
    const std::vector<uint8_t> data = test::SpliceAfterSoi(Fixture(name), profile);
    for (const Resample resample : {Resample::kNearest, Resample::kLanczos}) {
      // 96 x 16 at 96 x 16: the green patch's middle is at 24, 8.
      const auto managed = PixelAt(DrawJpeg(data, {96, 16}, Options(resample, true)), 24, 8);
      const auto plain = PixelAt(DrawJpeg(data, {96, 16}, Options(resample)), 24, 8);
      EXPECT_NEAR(managed[0], 0, 8) << name;
      EXPECT_NEAR(managed[1], 179, 8) << name;
      EXPECT_NEAR(managed[2], 0, 8) << name;
      EXPECT_GT(plain[1], 235) << name << ": without --to-srgb the ink is taken as it is";
    }
  }
}

// A picture of three bands, dark, mid and light, left to right as stored.
// Turned a quarter clockwise it stands 100 x 300 with the dark band on top.
TEST(DrawJpegPicture, CropCutsTheUprightPicturesCentre) {
  const test::TempDir dir;
  RgbImage bands{300, 100, {}};
  for (int32_t y = 0; y < 100; ++y) {
    for (int32_t x = 0; x < 300; ++x)
      bands.pixels.insert(bands.pixels.end(), 3, x < 100 ? 30 : x < 200 ? 128 : 220);
  }
  const auto file = test::CjpegEncode(dir.Path(), "bands.jpg", bands, "-quality 100 -sample 1x1");
  const std::vector<uint8_t> data = Bytes(ReadFile(file));
  for (const Resample resample : {Resample::kNearest, Resample::kLanczos}) {
    // Upright, a square crop is the middle band alone.
    const RgbImage square = DrawJpeg(data, {64, 64}, Options(resample, false, true));
    // (The kernel reaches a little past the cut, so the outermost columns
    // take a trace of the outer bands.)
    for (int32_t x : {3, 32, 60}) EXPECT_NEAR(PixelAt(square, x, 32)[0], 128, 3);
    // Turned, a 1:2 crop of the 1:3 picture keeps a quarter of each outer band.
    const RgbImage tall = DrawJpeg(data, {64, 128}, Options(resample, false, true), 6);
    ASSERT_EQ(tall.width, 64);
    ASSERT_EQ(tall.height, 128);
    EXPECT_NEAR(PixelAt(tall, 32, 10)[0], 30, 3);
    EXPECT_NEAR(PixelAt(tall, 32, 64)[0], 128, 3);
    EXPECT_NEAR(PixelAt(tall, 32, 118)[0], 220, 3);
    // Without the crop the whole picture is squeezed in: a third each.
    const RgbImage whole = DrawJpeg(data, {64, 128}, Options(resample), 6);
    EXPECT_NEAR(PixelAt(whole, 32, 36)[0], 30, 3);
    EXPECT_NEAR(PixelAt(whole, 32, 50)[0], 128, 3);
  }
}

// Damaged files fail or draw as in the window's path: a header claiming
// billions of pixels must neither take gigabytes nor make up rows for minutes.
// A file cut short draws, and the decode notes it, in every drawing.
TEST(DrawJpegPicture, DamagedFilesFailOrDrawAsTheDefaultDoes) {
  const struct {
    const char* file;
    bool fails;
    bool cut_short;
  } cases[] = {
      {"huge_header_progressive.jpg", true, false},
      {"huge_header_grayscale.jpg", true, false},
      {"bad_progression.jpg", true, false},
      {"not_a_jpeg.jpg", true, false},
      {"truncated.jpg", false, true},
      {"truncated_progressive.jpg", false, true},
      {"baseline_420.jpg", false, false},
      {"progressive.jpg", false, false},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> data = Fixture(c.file);
    for (const DrawOptions& options : {Options(Resample::kLanczos, true),
                                       Options(Resample::kNearest, false, true), DrawOptions{}}) {
      DecodeNotes notes;
      if (c.fails) {
        EXPECT_THROW(DrawJpeg(data, {128, 96}, options, 1, &notes), EJPEG) << c.file;
      } else {
        EXPECT_EQ(DrawJpeg(data, {128, 96}, options, 1, &notes).pixels.size(), 128u * 96 * 3)
            << c.file;
        EXPECT_EQ(notes.cut_short, c.cut_short) << c.file;
      }
    }
  }
}

// By default twice the target; with a margin of 1 (the file managers'
// thumbnails) the target itself.
TEST(DecodeEighths, KeepsThePartTwiceTheTargetWherePossible) {
  const struct {
    ThumbSize part, target;
    int margin;
    int expected;
  } cases[] = {
      {{6000, 4000}, {128, 85}, 2, 1},  // 750 x 500
      {{2560, 1600}, {128, 80}, 2, 1},  // 320 x 200
      {{1024, 768}, {128, 96}, 2, 2},   // 256 x 192
      {{1000, 750}, {128, 96}, 2, 3},   // 375 x 282 (250 x 188 at 2/8 is too small)
      {{200, 150}, {128, 96}, 2, 8},    // too small: full size
      {{1000, 5}, {128, 1}, 2, 3},      // 375 x 2
      {{2560, 1600}, {256, 160}, 2, 2}, // 640 x 400: 320 x 200 is less than twice
      {{2560, 1600}, {256, 160}, 1, 1}, // 320 x 200
      {{1024, 768}, {256, 192}, 1, 2},  // 256 x 192
      {{1000, 750}, {256, 192}, 1, 3},  // 375 x 282
      {{200, 150}, {256, 192}, 1, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jpeg::DecodeEighths(c.part, c.target, c.margin), c.expected)
        << c.part.width << "x" << c.part.height << " for " << c.target.width << "x"
        << c.target.height;
  }
}

}  // namespace
}  // namespace pixlette
