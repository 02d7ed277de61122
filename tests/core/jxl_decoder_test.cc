// The JPEG XL decoder over files libjxl's encoder writes here and over
// Debian's libjxl-testdata: sizes, samples and alpha; the coded orientation,
// applied once whatever --auto-orient says; an animation's first frame; the
// whole picture for any size; colour spaces; the Exif and XMP boxes; every
// cut, the memory limit and the sniffing.
#include <gtest/gtest.h>
#include <jxl/decode.h>
#include <jxl/encode.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "formats/registry.h"
#include "metadata/exif.h"
#include "pixels/color_profile.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/icc_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"
#include "thumbnail/draw.h"
#include "thumbnail/thumbnail_metadata.h"

namespace pixlette {
namespace {

using test::CollectingSink;
using test::DecodeWith;
using test::PictureErrorOf;
using Bytes = std::vector<uint8_t>;
using Pixel = std::function<int(uint32_t x, uint32_t y, int c)>;

// The JPEG XL decoder, as the registry opens it.
std::unique_ptr<PictureDecoder> OpenJxl(std::span<const uint8_t> bytes) {
  return test::OpenDecoder("JPEG XL", bytes);
}

struct JxlSpec {
  uint32_t width = 16, height = 12;
  int channels = 3;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  int bits = 8;
  bool lossless = true;
  uint32_t orientation = 1;
  std::vector<uint8_t> icc;  // else sRGB, or Display P3 with p3
  bool p3 = false;
  std::vector<Pixel> frames;                               // more than one: an animation
  std::vector<std::pair<std::string, std::string>> boxes;  // type, contents
  bool compress_boxes = false;
};

Bytes MakeJxl(const JxlSpec& spec) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  const bool alpha = spec.channels % 2 == 0;
  const bool grey = spec.channels <= 2;
  if (!spec.boxes.empty()) {
    EXPECT_EQ(JxlEncoderUseBoxes(encoder), JXL_ENC_SUCCESS);
  }
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = spec.width, info.ysize = spec.height;
  info.bits_per_sample = static_cast<uint32_t>(spec.bits);
  info.num_color_channels = grey ? 1 : 3;
  info.alpha_bits = alpha ? static_cast<uint32_t>(spec.bits) : 0;
  info.num_extra_channels = alpha ? 1 : 0;
  info.uses_original_profile = spec.lossless ? JXL_TRUE : JXL_FALSE;
  info.orientation = static_cast<JxlOrientation>(spec.orientation);
  if (spec.frames.size() > 1) {
    info.have_animation = JXL_TRUE;
    info.animation.tps_numerator = 10, info.animation.tps_denominator = 1;
  }
  EXPECT_EQ(JxlEncoderSetBasicInfo(encoder, &info), JXL_ENC_SUCCESS);
  if (!spec.icc.empty()) {
    EXPECT_EQ(JxlEncoderSetICCProfile(encoder, spec.icc.data(), spec.icc.size()), JXL_ENC_SUCCESS);
  } else {
    JxlColorEncoding colours;
    JxlColorEncodingSetToSRGB(&colours, grey ? JXL_TRUE : JXL_FALSE);
    if (spec.p3) colours.primaries = JXL_PRIMARIES_P3;
    EXPECT_EQ(JxlEncoderSetColorEncoding(encoder, &colours), JXL_ENC_SUCCESS);
  }
  for (const auto& [type, contents] : spec.boxes) {
    EXPECT_EQ(
        JxlEncoderAddBox(encoder, type.c_str(), reinterpret_cast<const uint8_t*>(contents.data()),
                         contents.size(), spec.compress_boxes ? JXL_TRUE : JXL_FALSE),
        JXL_ENC_SUCCESS);
  }
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  if (spec.lossless) {
    EXPECT_EQ(JxlEncoderSetFrameLossless(settings, JXL_TRUE), JXL_ENC_SUCCESS);
  } else {
    EXPECT_EQ(JxlEncoderSetFrameDistance(settings, 1.0f), JXL_ENC_SUCCESS);
  }
  const JxlPixelFormat format{static_cast<uint32_t>(spec.channels),
                              spec.bits == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN,
                              0};
  for (const Pixel& pixel : spec.frames) {
    if (spec.frames.size() > 1) {
      JxlFrameHeader header;
      JxlEncoderInitFrameHeader(&header);
      header.duration = 1;
      EXPECT_EQ(JxlEncoderSetFrameHeader(settings, &header), JXL_ENC_SUCCESS);
    }
    const size_t samples = size_t{spec.width} * spec.height * spec.channels;
    std::vector<uint16_t> wide(samples);
    std::vector<uint8_t> narrow(samples);
    for (uint32_t y = 0; y < spec.height; ++y) {
      for (uint32_t x = 0; x < spec.width; ++x) {
        for (int c = 0; c < spec.channels; ++c) {
          const size_t i = (size_t{y} * spec.width + x) * spec.channels + c;
          wide[i] = static_cast<uint16_t>(pixel(x, y, c));
          narrow[i] = static_cast<uint8_t>(pixel(x, y, c));
        }
      }
    }
    const void* data = spec.bits == 16 ? static_cast<const void*>(wide.data()) : narrow.data();
    EXPECT_EQ(JxlEncoderAddImageFrame(settings, &format, data, samples * (spec.bits / 8)),
              JXL_ENC_SUCCESS);
  }
  JxlEncoderCloseInput(encoder);
  Bytes out(64 * 1024);
  uint8_t* next = out.data();
  size_t available = out.size();
  JxlEncoderStatus status;
  while ((status = JxlEncoderProcessOutput(encoder, &next, &available)) ==
         JXL_ENC_NEED_MORE_OUTPUT) {
    const size_t used = static_cast<size_t>(next - out.data());
    out.resize(out.size() * 2);
    next = out.data() + used;
    available = out.size() - used;
  }
  EXPECT_EQ(status, JXL_ENC_SUCCESS);
  out.resize(static_cast<size_t>(next - out.data()));
  JxlEncoderDestroy(encoder);
  return out;
}

// Distinct samples of the bits' range.
Pixel Pattern(int bits) {
  return [bits](uint32_t x, uint32_t y, int c) {
    return static_cast<int>(bits == 16 ? (x * 4099u + y * 257u + c * 12345u) & 0xFFFF
                                       : (x * 37u + y * 11u + c * 85u) & 0xFF);
  };
}

// A smooth picture, which lossy coding keeps within a few levels.
Pixel Smooth() {
  return [](uint32_t x, uint32_t y, int c) { return static_cast<int>(20 + x * 2 + y + c * 20); };
}

JxlSpec Lossless(int channels, int bits) {
  JxlSpec spec;
  spec.channels = channels, spec.bits = bits;
  spec.frames = {Pattern(bits)};
  return spec;
}

void ExpectPixels(const CollectingSink& decoded, const JxlSpec& spec, const Pixel& pixel,
                  int tolerance) {
  ASSERT_EQ(decoded.rows.size(), spec.height);
  for (uint32_t y = 0; y < spec.height; ++y) {
    for (uint32_t x = 0; x < spec.width; ++x) {
      const std::vector<int> got = decoded.At(static_cast<int32_t>(x), static_cast<int32_t>(y));
      for (int c = 0; c < spec.channels; ++c) {
        ASSERT_NEAR(got[c], pixel(x, y, c), tolerance)
            << "at " << x << ", " << y << " sample " << c;
      }
    }
  }
}

TEST(JxlDecoder, SizeSamplesAndAlpha) {
  const struct {
    const char* name;
    JxlSpec spec;
    int tolerance;
  } cases[] = {
      {"RGB, 8 bits", Lossless(3, 8), 0},
      {"RGBA, 8 bits: alpha straight", Lossless(4, 8), 0},
      {"grey, 16 bits", Lossless(1, 16), 0},
      {"grey and alpha, 8 bits", Lossless(2, 8), 0},
      {"RGB, 16 bits", Lossless(3, 16), 0},
      {"lossy RGB",
       [] {
         JxlSpec s = Lossless(3, 8);
         s.lossless = false, s.width = 64, s.height = 48, s.frames = {Smooth()};
         return s;
       }(),
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = MakeJxl(c.spec);
    const auto decoder = OpenJxl(file);
    EXPECT_EQ(decoder->Size(),
              (ThumbSize{static_cast<int32_t>(c.spec.width), static_cast<int32_t>(c.spec.height)}));
    EXPECT_EQ(decoder->Orientation(), 1);
    const CollectingSink decoded = DecodeWith(*decoder);
    EXPECT_EQ(decoded.frame.channels, c.spec.channels);
    EXPECT_EQ(decoded.frame.bits, c.spec.bits);
    EXPECT_TRUE(decoded.frame.icc_profile.empty());  // sRGB
    ExpectPixels(decoded, c.spec, c.spec.frames[0], c.tolerance);
    EXPECT_EQ(DecodeWith(*decoder).rows, decoded.rows);  // and again
  }
}

// The rows come as coded: the codestream's orientation is the caller's to
// apply, always.
TEST(JxlDecoder, TheCodedOrientationIsHandedOnNotApplied) {
  for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
    JxlSpec spec = Lossless(3, 8);
    spec.orientation = orientation;
    const Bytes file = MakeJxl(spec);
    const auto decoder = OpenJxl(file);
    EXPECT_EQ(decoder->Size(), (ThumbSize{16, 12})) << orientation;
    EXPECT_EQ(decoder->Orientation(), static_cast<int>(orientation));
    ExpectPixels(DecodeWith(*decoder), spec, spec.frames[0], 0);
  }
  // Applied whatever --auto-orient says.
  EXPECT_TRUE(FindInputFormat("JPEG XL")->upright);
}

// Quadrants of four colours: which colour lands in the thumbnail's top-left
// corner tells the turn.
Pixel Quadrants() {
  return [](uint32_t x, uint32_t y, int c) {
    static constexpr int kColours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
    return kColours[(y < 12 ? 0 : 2) + (x < 16 ? 0 : 1)][c];
  };
}

std::string ExifWithOrientation(uint16_t orientation) {
  ExifTree tree;
  SetExifNumber(tree.ifd0, 0x0112, orientation, false, true);
  return WriteExif(tree);
}

// A thumbnail of a picture coded on its side comes out upright with or
// without --auto-orient, turned once: an Exif box's other orientation is
// never applied on top of it. The thumbnail's EXIF says it is upright.
TEST(JxlDecoder, AThumbnailIsTurnedByTheCodedOrientationOnce) {
  const test::TempDir dir;
  JxlSpec stored_on_its_side = Lossless(3, 8);
  stored_on_its_side.width = 32, stored_on_its_side.height = 24;
  stored_on_its_side.frames = {Quadrants()};
  stored_on_its_side.orientation = 6;  // turned a quarter clockwise to be seen
  JxlSpec with_exif = stored_on_its_side;
  with_exif.boxes = {{"Exif", std::string(4, '\0') + ExifWithOrientation(3)}};
  for (const auto& [name, spec] :
       {std::pair{"no Exif", stored_on_its_side}, {"Exif orientation 3", with_exif}}) {
    const Bytes bytes = MakeJxl(spec);
    const std::string path = dir.Write("side.jxl", std::string(bytes.begin(), bytes.end()));
    const PictureFile picture =
        PictureFile::Load(path, RealDisk(), nullptr, PictureReading::kByContent);
    EXPECT_STREQ(picture.Format().name, "JPEG XL");
    for (const bool auto_orient : {false, true}) {
      SCOPED_TRACE(std::string(name) + (auto_orient ? ", --auto-orient" : ""));
      const RgbImage thumb = DrawThumbnail(picture, {12, 16}, auto_orient, DrawOptions{});
      ASSERT_EQ(thumb.width, 12);
      ASSERT_EQ(thumb.height, 16);
      // Stored: red top left, green top right, blue bottom left. Turned a
      // quarter clockwise: blue top left, red top right, green bottom right.
      const auto at = [&](int x, int y) {
        const uint8_t* p = &thumb.pixels[(static_cast<size_t>(y) * thumb.width + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
      };
      EXPECT_EQ(at(1, 1), (std::array<int, 3>{0, 0, 255}));
      EXPECT_EQ(at(10, 1), (std::array<int, 3>{255, 0, 0}));
      EXPECT_EQ(at(10, 14), (std::array<int, 3>{0, 255, 0}));
      EXPECT_TRUE(FactsOf(picture, thumb, auto_orient, DrawOptions{}).turned_upright);
    }
  }
}

TEST(JxlDecoder, TheFirstFrameOfAnAnimation) {
  JxlSpec spec = Lossless(3, 8);
  spec.frames = {[](uint32_t, uint32_t, int c) { return c == 0 ? 200 : 10; },
                 [](uint32_t, uint32_t, int c) { return c == 2 ? 200 : 10; }};
  const CollectingSink decoded = DecodeWith(*OpenJxl(MakeJxl(spec)));
  ExpectPixels(decoded, spec, spec.frames[0], 0);
}

// The whole picture, whatever the least size asked: no reduction on load.
TEST(JxlDecoder, TheWholePictureForAnySize) {
  JxlSpec spec = Lossless(3, 8);
  spec.width = 600, spec.height = 450, spec.lossless = false, spec.frames = {Smooth()};
  const Bytes file = MakeJxl(spec);
  const auto decoder = OpenJxl(file);
  for (const ThumbSize at_least : {ThumbSize{1, 1}, ThumbSize{75, 57}, ThumbSize{600, 450}}) {
    CollectingSink decoded;
    decoder->Decode(at_least, decoded);
    EXPECT_EQ(decoded.frame.width, 600);
    EXPECT_EQ(decoded.rows.size(), 450u);
  }
}

// The colours the rows are in: a profile of their own comes with them, an
// encoded space other than sRGB as libjxl's profile of it; a lossy picture
// whose original was a profile comes as sRGB, its colours converted.
TEST(JxlDecoder, TheColoursOfTheRows) {
  const std::vector<uint8_t> adobe = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");
  JxlSpec own = Lossless(3, 8);
  own.icc = adobe;
  EXPECT_EQ(DecodeWith(*OpenJxl(MakeJxl(own))).frame.icc_profile, adobe);

  JxlSpec p3 = Lossless(3, 8);
  p3.p3 = true;
  const Bytes p3_file = MakeJxl(p3);
  const SharedProfile p3_profile = DecodeWith(*OpenJxl(p3_file)).frame.icc_profile;
  ASSERT_FALSE(p3_profile.empty());
  // Display P3's red is beyond sRGB's: through its profile it stays red.
  const ToRgb to_srgb(SampleLayout::kRgb, p3_profile);
  EXPECT_TRUE(to_srgb.Managed());
  const uint8_t p3_red[3] = {200, 60, 60};
  uint8_t srgb[3];
  to_srgb.Convert(p3_red, srgb, 1);
  EXPECT_GT(srgb[0], 210);

  // Lossy over Adobe RGB: the rows in sRGB (libjxl 0.7, which cannot
  // convert into a profile), or in the profile, which comes with them as
  // libjxl writes it anew (0.11): either way the colour lcms2 makes of it in
  // sRGB.
  JxlSpec lossy = own;
  lossy.lossless = false, lossy.width = 32, lossy.height = 32;
  lossy.frames = {[](uint32_t, uint32_t, int c) { return c == 0 ? 180 : c == 1 ? 90 : 60; }};
  const Bytes lossy_file = MakeJxl(lossy);
  const CollectingSink converted = DecodeWith(*OpenJxl(lossy_file));
  uint8_t seen[3];
  for (int c = 0; c < 3; ++c) seen[c] = static_cast<uint8_t>(converted.At(16, 16)[c]);
  if (!converted.frame.icc_profile.empty()) {
    const uint8_t in[3] = {seen[0], seen[1], seen[2]};
    ToRgb(SampleLayout::kRgb, converted.frame.icc_profile).Convert(in, seen, 1);
  }
  cmsHPROFILE from =
      cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
  cmsHPROFILE to = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform =
      cmsCreateTransform(from, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  const uint8_t colour[3] = {180, 90, 60};
  uint8_t expected[3];
  cmsDoTransform(transform, colour, expected, 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(to);
  cmsCloseProfile(from);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[c], expected[c], 5) << c;
}

// The first Exif box without its offset field, the first XMP box, as stored
// or brotli-compressed.
TEST(JxlDecoder, ReadsTheExifAndXmpBoxes) {
  const std::string exif = ExifWithOrientation(8);
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "brob" : "plain");
    JxlSpec spec = Lossless(3, 8);
    spec.boxes = {{"Exif", std::string("\0\0\0\2..", 6) + exif}, {"xml ", xmp}, {"Exif", "second"}};
    spec.compress_boxes = compressed;
    const MetadataBlocks blocks = OpenJxl(MakeJxl(spec))->Metadata();
    EXPECT_EQ(blocks.exif, exif);
    EXPECT_EQ(blocks.xmp, xmp);
    EXPECT_TRUE(blocks.icc.empty());
    EXPECT_TRUE(blocks.iptc.empty());
  }
  JxlSpec own = Lossless(3, 8);
  own.icc = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");
  EXPECT_EQ(OpenJxl(MakeJxl(own))->Metadata().icc, std::string(own.icc.begin(), own.icc.end()));
  EXPECT_TRUE(OpenJxl(MakeJxl(Lossless(3, 8)))->Metadata().Empty());
}

TEST(JxlDecoder, EveryTruncationFailsCleanly) {
  for (const bool lossless : {true, false}) {
    JxlSpec spec = Lossless(4, 8);
    spec.lossless = lossless;
    const Bytes file = MakeJxl(spec);
    test::ExpectEveryCutFails(file, file.size(), "JPEG XL エラー: ",
                              [](std::span<const uint8_t> b) { return OpenJxl(b); });
  }
}

TEST(JxlDecoder, RefusesWhatIsNoJpegXlAndPastTheMemoryLimit) {
  // Told before libjxl sees them, which would print its own words.
  testing::internal::CaptureStderr();
  EXPECT_EQ(PictureErrorOf([] { OpenJxl({}); }),
            "JPEG XL エラー: the file ends before its picture does");
  const std::string words = "not a picture at all";
  EXPECT_EQ(PictureErrorOf([&] {
              OpenJxl({reinterpret_cast<const uint8_t*>(words.data()), words.size()});
            }),
            "JPEG XL エラー: the file is not a JPEG XL file");
  const Bytes whole = MakeJxl(Lossless(3, 8));
  EXPECT_EQ(PictureErrorOf([&] { DecodeWith(*OpenJxl(std::span(whole).first(whole.size() - 3))); }),
            "JPEG XL エラー: the file ends before its picture does");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // 16 x 12 RGB: a frame of floats and 8-bit rows of 15 bytes a pixel.
  const Bytes file = MakeJxl(Lossless(3, 8));
  {
    const test::DecoderMemoryLimitGuard limit(16 * 12 * 15);
    EXPECT_EQ(DecodeWith(*OpenJxl(file)).rows.size(), 12u);
  }
  const test::DecoderMemoryLimitGuard limit(16 * 12 * 15 - 1);
  EXPECT_EQ(PictureErrorOf([&] { OpenJxl(file); }),
            "JPEG XL エラー: the picture of 16 x 12 pixels needs more memory than the decoder "
            "memory limit of 2879 bytes");
}

// A CMYK picture (its black an extra channel, its colours in a CMYK
// profile) would come out in the wrong colours: it is refused.
TEST(JxlDecoder, RefusesCmyk) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = 8, info.ysize = 8, info.bits_per_sample = 8, info.num_color_channels = 3;
  info.num_extra_channels = 1, info.uses_original_profile = JXL_TRUE;
  ASSERT_EQ(JxlEncoderSetBasicInfo(encoder, &info), JXL_ENC_SUCCESS);
  JxlExtraChannelInfo black;
  JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_BLACK, &black);
  black.bits_per_sample = 8;
  ASSERT_EQ(JxlEncoderSetExtraChannelInfo(encoder, 0, &black), JXL_ENC_SUCCESS);
  const std::vector<uint8_t> cmyk = test::ModelCmykProfile();
  ASSERT_EQ(JxlEncoderSetICCProfile(encoder, cmyk.data(), cmyk.size()), JXL_ENC_SUCCESS);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  JxlEncoderSetFrameLossless(settings, JXL_TRUE);
  const JxlPixelFormat colour{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const JxlPixelFormat one{1, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const std::vector<uint8_t> cmy(8 * 8 * 3, 40), k(8 * 8, 200);
  ASSERT_EQ(JxlEncoderAddImageFrame(settings, &colour, cmy.data(), cmy.size()), JXL_ENC_SUCCESS);
  ASSERT_EQ(JxlEncoderSetExtraChannelBuffer(settings, &one, k.data(), k.size(), 0),
            JXL_ENC_SUCCESS);
  JxlEncoderCloseInput(encoder);
  Bytes out(64 * 1024);
  uint8_t* next = out.data();
  size_t available = out.size();
  const JxlEncoderStatus made = JxlEncoderProcessOutput(encoder, &next, &available);
  out.resize(static_cast<size_t>(next - out.data()));
  JxlEncoderDestroy(encoder);
  // libjxl 0.11's encoder checks the profile further, and refuses this one.
  if (made != JXL_ENC_SUCCESS)
    GTEST_SKIP() << "this libjxl makes no CMYK file of the model profile";
  EXPECT_EQ(PictureErrorOf([&] { OpenJxl(out); }),
            "JPEG XL エラー: CMYK pictures are not supported");
}

TEST(JxlDecoder, SniffedByItsSignature) {
  const Bytes bare = MakeJxl(Lossless(3, 8));
  JxlSpec boxed = Lossless(3, 8);
  boxed.boxes = {{"xml ", "<x/>"}};
  const Bytes container = MakeJxl(boxed);
  EXPECT_EQ(bare[0], 0xFF);
  EXPECT_EQ(container[4], 'J');
  for (const Bytes& file : {bare, container}) EXPECT_EQ(test::SniffedName(file), "JPEG XL");
  EXPECT_EQ(test::SniffedName(std::span(bare).first(2)), "JPEG XL");
  EXPECT_EQ(test::SniffedName(std::span(bare).first(1)), "");
  EXPECT_EQ(test::SniffedName(std::span(container).first(11)), "");
}

// --- Debian's libjxl-testdata

const std::filesystem::path kTestdata = "/usr/share/libjxl-testdata/jxl";

Bytes Testdata(const std::string& name) {
  const std::string bytes = test::ReadFile(kTestdata / name);
  return {bytes.begin(), bytes.end()};
}

// The testdata's references: an animation's first frame composed, a layer
// drawn over its first frame, against the PNG drawn of each.
TEST(JxlDecoder, ConformanceFilesAgainstTheirReferences) {
  if (!std::filesystem::exists(kTestdata)) GTEST_SKIP() << "libjxl-testdata is not installed";
  const struct {
    const char* file;
    const char* reference;
    int tolerance;
  } cases[] = {
      {"blending/cropped_traffic_light.jxl", "blending/cropped_traffic_light_frame-0.png", 0},
      {"spline_on_first_frame.jxl", "spline_on_first_frame.png", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes jxl = Testdata(c.file);
    const Bytes png = Testdata(c.reference);
    const auto decoder = OpenJxl(jxl);
    const auto reference = test::OpenDecoder("PNG", png);
    ASSERT_EQ(decoder->Size(), reference->Size());
    const CollectingSink got = DecodeWith(*decoder);
    const CollectingSink want = DecodeWith(*reference);
    // The reference has no alpha where the frame is opaque throughout.
    ASSERT_GE(got.frame.channels, want.frame.channels);
    for (int32_t y = 0; y < want.frame.height; ++y) {
      for (int32_t x = 0; x < want.frame.width; ++x) {
        const std::vector<int> g = got.At(x, y), w = want.At(x, y);
        for (size_t i = 0; i < w.size(); ++i) {
          ASSERT_NEAR(g[i], w[i], c.tolerance) << "at " << x << ", " << y << " sample " << i;
        }
        if (g.size() == 4 && w.size() == 3) {
          ASSERT_EQ(g[3], 255) << "at " << x << ", " << y;
        }
      }
    }
  }
}

// The recompressed JPEG's Exif and XMP boxes hold what the JPEG's APP1
// segments hold; the PQ gradient comes at 16 bits with its signal, for the
// drawing to tone-map, and no profile in its metadata; the rest decode at
// the size their header gives.
TEST(JxlDecoder, ConformanceFilesDecode) {
  if (!std::filesystem::exists(kTestdata)) GTEST_SKIP() << "libjxl-testdata is not installed";
  const MetadataBlocks from_jpeg =
      ReadOriginalMetadata(kJpegInput, Testdata("jpeg_reconstruction/1x1_exif_xmp.jpg"));
  const MetadataBlocks from_jxl =
      OpenJxl(Testdata("jpeg_reconstruction/1x1_exif_xmp.jxl"))->Metadata();
  ASSERT_FALSE(from_jpeg.exif.empty());
  EXPECT_EQ(from_jxl.exif, from_jpeg.exif);
  EXPECT_EQ(from_jxl.xmp, from_jpeg.xmp);

  const Bytes pq_file = Testdata("pq_gradient.jxl");
  const CollectingSink pq = DecodeWith(*OpenJxl(pq_file));
  EXPECT_EQ(pq.frame.channels, 1);
  EXPECT_EQ(pq.frame.bits, 16);
  EXPECT_EQ(pq.frame.hdr.transfer, HdrTransfer::kPq);
  EXPECT_GT(pq.frame.hdr.peak_luminance, 1000);  // the gradient reaches far past SDR white
  EXPECT_TRUE(OpenJxl(pq_file)->Metadata().icc.empty());
  // An SDR picture has no signal.
  EXPECT_FALSE(DecodeWith(*OpenJxl(MakeJxl(Lossless(3, 16)))).frame.hdr.Hdr());

  for (const auto& [file, size] : {std::pair{"splines.jxl", ThumbSize{320, 320}},
                                   {"boxes/square-extended-size-container.jxl", ThumbSize{8, 8}},
                                   {"jpeg_reconstruction/1x1_exif_xmp.jxl", ThumbSize{1, 1}}}) {
    const Bytes bytes = Testdata(file);
    const auto decoder = OpenJxl(bytes);
    EXPECT_EQ(decoder->Size(), size) << file;
    EXPECT_EQ(DecodeWith(*decoder).rows.size(), static_cast<size_t>(size.height)) << file;
  }
}

}  // namespace
}  // namespace pixlette
