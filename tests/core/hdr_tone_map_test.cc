// HDR to SDR: the tone mapping against the formulas of BT.2100 and BT.2087
// written out here, and PQ and HLG AVIF files, made here from an SDR
// picture, drawn as that picture.
#include "pixels/hdr_tone_map.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/decoder.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/test_support.h"
#include "thumbnail/draw.h"

namespace pixlette {
namespace {

// --- Coding light as an HDR picture would, the other way from the mapper.

double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// PQ's inverse EOTF (SMPTE ST 2084) of light in cd/m².
double PqCode(double light) {
  const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  const double y = std::pow(std::max(light, 0.0) / 10000, m1);
  return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// HLG's OETF (BT.2100) of scene light 0..1.
double HlgCode(double scene) {
  const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  return scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c;
}

// BT.709 linear light in other primaries (BT.2087's matrix; Display P3's
// from its primaries, rounded alike).
using Matrix = std::array<double, 9>;
constexpr Matrix kBt709ToBt2020 = {0.6274, 0.3293, 0.0433, 0.0691, 0.9195,
                                   0.0114, 0.0164, 0.0880, 0.8956};
constexpr Matrix kBt709ToP3 = {0.8225, 0.1774, 0.0000, 0.0332, 0.9669,
                               0.0000, 0.0171, 0.0724, 0.9108};
constexpr Matrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// The luminance of BT.2020's and Display P3's primaries.
constexpr std::array<double, 3> kBt2020Luminance = {0.2627, 0.6780, 0.0593};

std::array<double, 3> Times(const Matrix& m, const std::array<double, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

uint16_t Sixteen(double code) { return static_cast<uint16_t>(std::lround(65535 * code)); }

// An sRGB colour (0..1) as HDR samples with SDR white at 203 cd/m² (BT.2408),
// in the primaries `to` converts BT.709 into.
std::array<uint16_t, 3> AsHdr(HdrTransfer transfer, const Matrix& to,
                              const std::array<double, 3>& srgb) {
  std::array<double, 3> light{};  // display light / 203 cd/m²
  for (int c = 0; c < 3; ++c) light[c] = SrgbToLinear(srgb[c]);
  light = Times(to, light);
  std::array<uint16_t, 3> out{};
  if (transfer == HdrTransfer::kPq) {
    for (int c = 0; c < 3; ++c) out[c] = Sixteen(PqCode(203 * light[c]));
    return out;
  }
  // HLG: the display light of a 1000 cd/m² display, through its OOTF
  // inverted (Fd = 1000 Ys^0.2 E, Yd = 1000 Ys^1.2).
  const double yd = 0.203 * (kBt2020Luminance[0] * light[0] + kBt2020Luminance[1] * light[1] +
                             kBt2020Luminance[2] * light[2]);
  const double ys = std::pow(yd, 1 / 1.2);
  for (int c = 0; c < 3; ++c) {
    out[c] = Sixteen(HlgCode(ys <= 0 ? 0 : 0.203 * light[c] / std::pow(ys, 0.2)));
  }
  return out;
}

std::array<double, 3> MapOne(const HdrToneMapper& mapper, std::array<uint16_t, 3> samples) {
  mapper.Map(samples.data(), 1, 3);
  return {samples[0] / 65535.0, samples[1] / 65535.0, samples[2] / 65535.0};
}

// --- The mapping of single pixels.

TEST(HdrToneMapper, SdrColoursInAnHdrSignalComeBackAsTheyWere) {
  struct Primaries {
    HdrPrimaries primaries;
    Matrix from_bt709;
  };
  const std::vector<std::array<double, 3>> colours = {
      {0, 0, 0},       {0.02, 0.02, 0.02}, {0.18, 0.18, 0.18}, {0.5, 0.5, 0.5},
      {1, 1, 1},       {1, 0, 0},          {0, 1, 0},          {0, 0, 1},
      {0.9, 0.6, 0.2}, {0.1, 0.4, 0.8},    {0.95, 0.95, 0.3},
  };
  for (const HdrTransfer transfer : {HdrTransfer::kPq, HdrTransfer::kHlg}) {
    for (const Primaries& p : {Primaries{HdrPrimaries::kBt2020, kBt709ToBt2020},
                               Primaries{HdrPrimaries::kDisplayP3, kBt709ToP3},
                               Primaries{HdrPrimaries::kBt709, kIdentity}}) {
      if (transfer == HdrTransfer::kHlg && p.primaries != HdrPrimaries::kBt2020) continue;
      // The content's peak is SDR white: nothing to roll off.
      HdrSignal signal{transfer, p.primaries, kSdrWhiteLuminance};
      const HdrToneMapper mapper(signal);
      for (const auto& colour : colours) {
        SCOPED_TRACE(std::to_string(static_cast<int>(transfer)) + " " +
                     std::to_string(static_cast<int>(p.primaries)) + " " +
                     std::to_string(colour[0]) + "," + std::to_string(colour[1]) + "," +
                     std::to_string(colour[2]));
        const auto mapped = MapOne(mapper, AsHdr(transfer, p.from_bt709, colour));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(mapped[c], colour[c], 1.0 / 255);
      }
    }
  }
}

TEST(HdrToneMapper, HighlightsRollOffToWhiteInOrderAndShadowsStay) {
  // Greys of a PQ picture whose content reaches 1000 cd/m².
  const HdrToneMapper mapper({HdrTransfer::kPq, HdrPrimaries::kBt709, 1000});
  auto grey = [&](double light) {
    const uint16_t code = Sixteen(PqCode(light));
    return MapOne(mapper, {code, code, code});
  };
  // Below BT.2390's knee (some 90 cd/m² for this peak) light stays as an
  // SDR display shows it: 50 cd/m² is 50 / 203 of white.
  for (const double light : {1.0, 10.0, 50.0}) {
    SCOPED_TRACE(light);
    const auto mapped = grey(light);
    EXPECT_NEAR(mapped[0], std::pow(light / 203, 1 / 2.4) * 1.055 - 0.055, 1.0 / 255);
    EXPECT_EQ(mapped[0], mapped[1]);
    EXPECT_EQ(mapped[1], mapped[2]);
  }
  // Above it, brighter stays brighter, and SDR white itself is darkened to
  // make room for what lies above it.
  double before = grey(100)[0];
  for (const double light : {150.0, 203.0, 300.0, 500.0, 800.0}) {
    SCOPED_TRACE(light);
    const double now = grey(light)[0];
    EXPECT_GT(now, before);
    before = now;
  }
  EXPECT_LT(grey(203)[0], 0.95);
  EXPECT_GT(grey(500)[0], 0.98);
  // The peak is white, and so is anything past the peak the file claims.
  EXPECT_EQ(grey(1000)[0], 1.0);
  EXPECT_EQ(grey(4000)[0], 1.0);
}

TEST(HdrToneMapper, KeepsTheHueOfAHighlightItRollsOff) {
  const HdrToneMapper mapper({HdrTransfer::kPq, HdrPrimaries::kBt709, 4000});
  // Orange light of 2000 cd/m² in its red, 1000 in green, 250 in blue.
  const std::array<double, 3> light = {2000, 1000, 250};
  const auto mapped = MapOne(
      mapper, {Sixteen(PqCode(light[0])), Sixteen(PqCode(light[1])), Sixteen(PqCode(light[2]))});
  std::array<double, 3> linear{};
  for (int c = 0; c < 3; ++c) linear[c] = SrgbToLinear(mapped[c]);
  EXPECT_LT(linear[0], 1.0);  // rolled off, not clipped
  EXPECT_GT(linear[0], 0.8);
  EXPECT_NEAR(linear[1] / linear[0], 0.5, 0.01);
  EXPECT_NEAR(linear[2] / linear[0], 0.125, 0.01);
}

TEST(HdrToneMapper, GreyAndAlphaSamples) {
  const HdrToneMapper mapper({HdrTransfer::kPq, HdrPrimaries::kBt2020, kSdrWhiteLuminance});
  const uint16_t white = Sixteen(PqCode(203)), grey = Sixteen(PqCode(203 * SrgbToLinear(0.5)));
  std::vector<uint16_t> grey_alpha = {white, 1234, grey, 0};
  mapper.Map(grey_alpha.data(), 2, 2);
  EXPECT_NEAR(grey_alpha[0], 65535, 2);
  EXPECT_NEAR(grey_alpha[2], 32768, 260);
  EXPECT_EQ(grey_alpha[1], 1234);  // alpha as it was
  EXPECT_EQ(grey_alpha[3], 0);
  std::vector<uint16_t> rgba = {white, white, white, 777};
  mapper.Map(rgba.data(), 1, 4);
  EXPECT_EQ(rgba[3], 777);
  EXPECT_NEAR(rgba[0], 65535, 2);
}

TEST(HdrToneMapper, PeakOfTheLargestSample) {
  EXPECT_NEAR(PeakOfLargestSample(HdrTransfer::kPq, Sixteen(PqCode(1000))), 1000, 2);
  EXPECT_NEAR(PeakOfLargestSample(HdrTransfer::kPq, 65535), 10000, 0.5);
  // HLG's 75 % is BT.2408's reference white, 203 cd/m² on a 1000 cd/m² display.
  EXPECT_NEAR(PeakOfLargestSample(HdrTransfer::kHlg, Sixteen(0.75)), 203, 1);
  EXPECT_NEAR(PeakOfLargestSample(HdrTransfer::kHlg, 65535), 1000, 0.5);
  EXPECT_EQ(PeakOfLargestSample(HdrTransfer::kNone, 65535), 0);
  // An unknown peak is taken as 1000 cd/m².
  EXPECT_EQ(HdrToneMapper({HdrTransfer::kPq, HdrPrimaries::kBt2020, 0}).SourcePeak(), 1000);
}

// --- Signals.

// An ICC profile of just a header and the tags given (signature, data).
std::vector<uint8_t> Profile(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& tags) {
  std::vector<uint8_t> icc(128, 0);
  auto put32 = [&](std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
  };
  put32(icc, static_cast<uint32_t>(tags.size()));
  uint32_t offset = static_cast<uint32_t>(132 + 12 * tags.size());
  for (const auto& [signature, data] : tags) {
    icc.insert(icc.end(), signature.begin(), signature.end());
    put32(icc, offset);
    put32(icc, static_cast<uint32_t>(data.size()));
    offset += static_cast<uint32_t>(data.size());
  }
  for (const auto& tag : tags) icc.insert(icc.end(), tag.second.begin(), tag.second.end());
  const auto size = static_cast<uint32_t>(icc.size());
  for (int i = 0; i < 4; ++i) icc[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  return icc;
}

std::vector<uint8_t> CicpTag(uint8_t primaries, uint8_t transfer) {
  return {'c', 'i', 'c', 'p', 0, 0, 0, 0, primaries, transfer, 0, 1};
}

TEST(HdrSignal, OfCodePointsAndOfAProfilesCicpTag) {
  struct Case {
    int primaries, transfer;
    HdrTransfer expected_transfer;
    HdrPrimaries expected_primaries;
  };
  for (const Case& k : {
           Case{9, 16, HdrTransfer::kPq, HdrPrimaries::kBt2020},
           Case{9, 18, HdrTransfer::kHlg, HdrPrimaries::kBt2020},
           Case{12, 16, HdrTransfer::kPq, HdrPrimaries::kDisplayP3},
           Case{1, 18, HdrTransfer::kHlg, HdrPrimaries::kBt709},
           Case{2, 16, HdrTransfer::kPq, HdrPrimaries::kBt2020},    // unspecified primaries
           Case{9, 14, HdrTransfer::kNone, HdrPrimaries::kBt2020},  // BT.2020's SDR curve
           Case{1, 13, HdrTransfer::kNone, HdrPrimaries::kBt2020},  // sRGB
       }) {
    SCOPED_TRACE(std::to_string(k.primaries) + "/" + std::to_string(k.transfer));
    const HdrSignal signal = HdrSignalOfCicp(k.primaries, k.transfer);
    EXPECT_EQ(signal.transfer, k.expected_transfer);
    if (signal.Hdr()) {
      EXPECT_EQ(signal.primaries, k.expected_primaries);
    }
    const HdrSignal of_icc = HdrSignalOfIcc(Profile(
        {{"desc", std::vector<uint8_t>(20, 'x')},
         {"cicp", CicpTag(static_cast<uint8_t>(k.primaries), static_cast<uint8_t>(k.transfer))}}));
    EXPECT_EQ(of_icc, signal);
  }
  // Profiles that say nothing of it, or cannot be read so far.
  EXPECT_FALSE(HdrSignalOfIcc({}).Hdr());
  EXPECT_FALSE(HdrSignalOfIcc(Profile({{"desc", std::vector<uint8_t>(20, 'x')}})).Hdr());
  std::vector<uint8_t> cut = Profile({{"cicp", CicpTag(9, 16)}});
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(HdrSignalOfIcc(cut).Hdr());
  std::vector<uint8_t> wrong_type = Profile({{"cicp", CicpTag(9, 16)}});
  wrong_type[wrong_type.size() - 12] = 'x';
  EXPECT_FALSE(HdrSignalOfIcc(wrong_type).Hdr());
  std::vector<uint8_t> too_many_tags = Profile({{"cicp", CicpTag(9, 16)}});
  too_many_tags[131] = 200;
  EXPECT_FALSE(HdrSignalOfIcc(too_many_tags).Hdr());
}

// --- The drawing of a decoder's HDR frames.

// Hands on an 8 x 8 frame of one pixel value.
class FlatDecoder : public PictureDecoder {
 public:
  FlatDecoder(DecodedFrame frame, std::vector<uint16_t> pixel)
      : frame_(std::move(frame)), pixel_(std::move(pixel)) {}
  ThumbSize Size() const override { return {frame_.width, frame_.height}; }
  int Orientation() const override { return 1; }
  void Decode(ThumbSize, FrameSink& sink) override {
    const auto [first, end] = sink.Start(frame_);
    (void)first;
    std::vector<uint16_t> row16;
    std::vector<uint8_t> row8;
    for (int32_t x = 0; x < frame_.width; ++x) {
      for (const uint16_t v : pixel_) {
        row16.push_back(v);
        row8.push_back(static_cast<uint8_t>(v >> 8));
      }
    }
    for (int32_t y = 0; y < end; ++y) {
      sink.Row(frame_.bits == 8 ? static_cast<const void*>(row8.data()) : row16.data());
    }
  }

 private:
  DecodedFrame frame_;
  std::vector<uint16_t> pixel_;
};

// A frame's HDR is told by the decoder, or by the cicp tag of the profile
// it hands on; 8-bit frames are mapped too; an SDR frame is drawn as it is.
TEST(HdrPictures, TheDrawingMapsEachHdrFrameAndNoOther) {
  // SDR white in PQ (a little more than half the code range), rounded up to
  // a code that 8 bits hold too.
  const uint16_t white =
      static_cast<uint16_t>((Sixteen(PqCode(kSdrWhiteLuminance)) + 256) / 257 * 257);
  const HdrSignal pq{HdrTransfer::kPq, HdrPrimaries::kBt2020, kSdrWhiteLuminance};
  const std::vector<uint8_t> pq_profile = Profile({{"cicp", CicpTag(9, 16)}});
  struct Case {
    const char* what;
    int channels, bits;
    HdrSignal hdr;
    std::vector<uint8_t> icc;
    std::vector<uint16_t> pixel;
    std::array<int, 3> drawn;
  };
  const int stored = white / 257;  // the sample shown as it is
  for (const Case& k : {
           Case{"16-bit", 3, 16, pq, {}, {white, white, white}, {255, 255, 255}},
           Case{"8-bit", 3, 8, pq, {}, {white, white, white}, {255, 255, 255}},
           // The peak unknown, taken as 1000 cd/m²: SDR white rolled off.
           Case{"by the profile", 3, 16, {}, pq_profile, {white, white, white}, {231, 231, 231}},
           Case{"grey", 1, 16, pq, {}, {white}, {255, 255, 255}},
           // Half transparent: tone-mapped white, then laid on black.
           Case{"with alpha", 4, 16, pq, {}, {white, white, white, 0x8000}, {128, 128, 128}},
           Case{"SDR", 3, 16, {}, {}, {white, white, white}, {stored, stored, stored}},
       }) {
    SCOPED_TRACE(k.what);
    FlatDecoder decoder({8, 8, k.channels, k.bits, k.icc, k.hdr}, k.pixel);
    DrawOptions options;
    options.background = 0;
    options.to_srgb = true;  // the profile, being HDR, is not used as a profile
    const RgbImage drawn = DrawPicture(decoder, {4, 4}, options);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(drawn.pixels[c], k.drawn[c], 1) << c;
  }
}

// --- PQ AVIF files, written here through libheif's AV1 encoder at 8 bits
// (Debian 12's aom asserts on libheif's 10-bit pictures), and made by
// make-heif-fixtures.sh at 10 bits, lossless.

namespace avif {

struct ContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct ImageRelease {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct EncoderRelease {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct HandleRelease {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};

void Check(const heif_error& error) { ASSERT_EQ(error.code, heif_error_Ok) << error.message; }

heif_error Collect(heif_context*, const void* data, size_t size, void* out) {
  auto* bytes = static_cast<std::vector<uint8_t>*>(out);
  bytes->insert(bytes->end(), static_cast<const uint8_t*>(data),
                static_cast<const uint8_t*>(data) + size);
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

// A width x height AVIF of the samples (0..255, red, green, blue at each
// pixel), with the nclx box's primaries and transfer (and their matrix, full
// range), and a content light level box where max_cll is given.
std::vector<uint8_t> Write(int32_t width, int32_t height, int primaries, int transfer,
                           const std::function<std::array<uint16_t, 3>(int32_t, int32_t)>& at,
                           uint16_t max_cll = 0) {
  std::vector<uint8_t> file;
  heif_image* raw = nullptr;
  Check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_444, &raw));
  const std::unique_ptr<heif_image, ImageRelease> image(raw);
  const heif_channel channels[3] = {heif_channel_R, heif_channel_G, heif_channel_B};
  for (int c = 0; c < 3; ++c) {
    Check(heif_image_add_plane(image.get(), channels[c], width, height, 8));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), channels[c], &stride);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        plane[y * stride + x] = static_cast<uint8_t>(at(x, y)[c]);
      }
    }
  }
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  nclx->color_primaries = static_cast<heif_color_primaries>(primaries);
  nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(transfer);
  nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance;
  nclx->full_range_flag = 1;
  Check(heif_image_set_nclx_color_profile(image.get(), nclx));
  heif_nclx_color_profile_free(nclx);
  if (max_cll > 0) {
    const heif_content_light_level level{max_cll, max_cll};
    heif_image_set_content_light_level(image.get(), &level);
  }
  const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  heif_encoder* found = nullptr;
  Check(heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &found));
  const std::unique_ptr<heif_encoder, EncoderRelease> encoder(found);
  Check(heif_encoder_set_lossy_quality(encoder.get(), 100));
  // Options of its own: without them libheif 1.23 writes no nclx box.
  const std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> options(
      heif_encoding_options_alloc(), &heif_encoding_options_free);
  heif_image_handle* handle = nullptr;
  Check(
      heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(), &handle));
  heif_image_handle_release(handle);
  heif_writer writer{1, Collect};
  Check(heif_context_write(context.get(), &writer, &file));
  return file;
}

uint16_t EightBits(double code) { return static_cast<uint16_t>(std::lround(255 * code)); }

}  // namespace avif

std::vector<uint8_t> ReadFixture(const std::string& name) {
  const std::string bytes = test::ReadFile(test::DataFile(name));
  return {bytes.begin(), bytes.end()};
}

// Decodes the AVIF and draws it into 32 x 24 with the resampler.
RgbImage Draw(const std::vector<uint8_t>& file, Resample resample) {
  const auto decoder = test::OpenDecoder("HEIF", file);
  DrawOptions options;
  options.resample = resample;
  return DrawPicture(*decoder, {32, 24}, options);
}

// The frame the decoder hands on.
DecodedFrame FrameOf(const std::vector<uint8_t>& file) {
  struct Sink : FrameSink {
    DecodedFrame frame;
    std::pair<int32_t, int32_t> Start(const DecodedFrame& f) override {
      frame = f;
      return {0, 0};
    }
    void Row(const void*) override {}
  } sink;
  const auto decoder = test::OpenDecoder("HEIF", file);
  decoder->Decode(decoder->Size(), sink);
  return sink.frame;
}

// One SDR picture three times, 10 bits, lossless: as sRGB, and as PQ and
// HLG with BT.2020 primaries and SDR white at 203 cd/m², as the HDR
// formulas above code it.
TEST(HdrPictures, PqAndHlgAvifFromAnSdrPictureDrawAsThatPicture) {
  const std::vector<uint8_t> sdr = ReadFixture("avif_hdr_sdr_original.avif");
  EXPECT_FALSE(FrameOf(sdr).hdr.Hdr());
  for (const auto& [file, transfer] :
       {std::pair{"avif_hdr_pq_from_sdr.avif", HdrTransfer::kPq},
        std::pair{"avif_hdr_hlg_from_sdr.avif", HdrTransfer::kHlg}}) {
    SCOPED_TRACE(file);
    const std::vector<uint8_t> hdr = ReadFixture(file);
    const DecodedFrame frame = FrameOf(hdr);
    EXPECT_EQ(frame.hdr.transfer, transfer);
    EXPECT_EQ(frame.hdr.primaries, HdrPrimaries::kBt2020);
    // No light level box: the brightest sample, SDR white, is the peak (for
    // HLG a little more: its largest sample, of a saturated blue, is taken
    // as if it were grey).
    EXPECT_NEAR(frame.hdr.peak_luminance, kSdrWhiteLuminance, 5);
    for (const Resample resample : {Resample::kNearest, Resample::kLanczos}) {
      const RgbImage expected = Draw(sdr, resample);
      const RgbImage drawn = Draw(hdr, resample);
      ASSERT_EQ(drawn.pixels.size(), expected.pixels.size());
      for (size_t i = 0; i < drawn.pixels.size(); ++i) {
        ASSERT_NEAR(drawn.pixels[i], expected.pixels[i], 2) << "sample " << i;
      }
    }
  }
}

TEST(HdrPictures, HighlightsOfARealPqPictureReachWhiteAndItsLightLevelIsTaken) {
  // Left half 100 cd/m² grey, right half 1000 cd/m².
  auto picture = [](uint16_t max_cll) {
    return avif::Write(
        32, 8, 9, 16,
        [](int32_t x, int32_t) {
          const uint16_t v = avif::EightBits(PqCode(x < 16 ? 100 : 1000));
          return std::array<uint16_t, 3>{v, v, v};
        },
        max_cll);
  };
  struct Case {
    uint16_t max_cll;
    double peak;
    int left, right;  // the two halves drawn, 8 bits
  };
  // Measured (1010 cd/m² at 8 bits), and said by the file, 1000 cd/m²: the
  // highlight is white, and the grey as BT.2390's curve leaves it just past
  // its knee (an SDR display would show 100 cd/m² as 186). Said to be
  // 4000: the highlight stays below white, room for what the file says lies
  // above it, and the grey is darker for it.
  for (const Case& k :
       {Case{0, 1010, 187, 255}, Case{1000, 1000, 187, 255}, Case{4000, 4000, 175, 250}}) {
    SCOPED_TRACE(k.max_cll);
    const std::vector<uint8_t> file = picture(k.max_cll);
    EXPECT_NEAR(FrameOf(file).hdr.peak_luminance, k.peak, 5);
    const auto decoder = test::OpenDecoder("HEIF", file);
    const RgbImage drawn = DrawPicture(*decoder, {32, 8}, {});
    EXPECT_NEAR(drawn.pixels[3 * (4 * 32 + 4)], k.left, 2);
    EXPECT_NEAR(drawn.pixels[3 * (4 * 32 + 28)], k.right, 2);
  }
}

}  // namespace
}  // namespace pixlette
