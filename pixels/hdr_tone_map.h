// HDR pictures drawn as SDR: samples coded with the PQ (SMPTE ST 2084) or
// HLG (ARIB STD-B67) transfer of ITU-R BT.2100 are tone-mapped to SDR sRGB
// while they are still deep, before anything brings them to 8 bits. Any
// decoder that learns a picture's transfer (HEIF's nclx box, an ICC profile's
// cicp tag, JPEG XL's colour encoding) describes it with an HdrSignal; the
// drawing maps the rows with an HdrToneMapper.
//
// The operator is ITU-R BT.2390's EETF (its Hermite knee, no black lift),
// applied in the PQ domain to the largest of a pixel's three components in
// display light, whose gain then scales all three: hues and the ratios of
// the components stay, highlights roll off instead of clipping. The source
// peak is the content light level (MaxCLL) the file gives, or what the
// decoder measured of the picture; the target peak is SDR white, which
// BT.2408 puts at 203 cd/m² in HDR, so that content that never goes past
// reference white (an SDR photo carried in an HDR container) is left as it
// is. HLG is first brought to display light by its OOTF for a nominal
// 1000 cd/m² display (system gamma 1.2). The primaries (BT.2020, Display P3,
// BT.709) are then converted to sRGB's in linear light, clipped to its
// gamut, and coded with sRGB's curve.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace pixlette {

// How a picture's samples code light.
enum class HdrTransfer {
  kNone,  // SDR: the samples are shown as they are coded
  kPq,    // SMPTE ST 2084, absolute: 1.0 is 10,000 cd/m²
  kHlg,   // ARIB STD-B67, relative to the display's peak
};

// The primaries an HDR picture's samples are in.
enum class HdrPrimaries {
  kBt709,      // also sRGB's
  kBt2020,     // also BT.2100's, what HDR files use unless they say otherwise
  kDisplayP3,  // SMPTE EG 432-1: DCI-P3 primaries, D65 white
};

struct HdrSignal {
  HdrTransfer transfer = HdrTransfer::kNone;
  HdrPrimaries primaries = HdrPrimaries::kBt2020;
  // The brightest colour component of the content in cd/m² (display light):
  // the file's MaxCLL, or what the decoder measured (PeakOfLargestSample).
  // 0 where neither is known: 1000 cd/m² is taken, the mastering peak of
  // most HDR content.
  double peak_luminance = 0;

  bool Hdr() const { return transfer != HdrTransfer::kNone; }
  bool operator==(const HdrSignal&) const = default;
};

// The signal of ITU-T H.273 code points (an nclx box, a cicp tag): transfer
// 16 is PQ, 18 is HLG; primaries 1 BT.709, 9 BT.2020, 12 Display P3 (any
// other, 2 "unspecified" among them, is taken as BT.2020). kNone for every
// other transfer, whatever the primaries.
HdrSignal HdrSignalOfCicp(int colour_primaries, int transfer_characteristics);

// The signal an ICC profile gives through its cicp tag (ICC.1:2022, the tag
// an HDR profile carries); kNone for a profile without one, or that cannot
// be read as far as that tag.
HdrSignal HdrSignalOfIcc(std::span<const uint8_t> icc_profile);

// The peak (HdrSignal::peak_luminance) of a picture whose largest colour
// sample, over every pixel and component, is `largest` (of 0..65535): what
// that sample's code gives in display light, for HLG as a grey of it.
double PeakOfLargestSample(HdrTransfer transfer, uint16_t largest);

// The level, in cd/m², that SDR white stands for: BT.2408's HDR reference
// white. The tone mapping's target peak.
inline constexpr double kSdrWhiteLuminance = 203.0;

// Maps rows of 16-bit samples (0..65535) of an HDR signal to SDR sRGB, in
// place: 1 (grey), 2 (grey, alpha), 3 (red, green, blue) or 4 (and alpha)
// samples a pixel; alpha is left as it is. Made once a picture (a few
// small tables); Map may be called from one thread at a time.
class HdrToneMapper {
 public:
  explicit HdrToneMapper(const HdrSignal& signal);

  void Map(uint16_t* row, int32_t width, int channels) const;

  // The picture's source peak in cd/m², as taken (after the default).
  double SourcePeak() const { return source_peak_; }

 private:
  // Display light, in cd/m², of one component's sample.
  float Light(uint16_t sample) const;
  // The gain the EETF gives a pixel whose largest component has `light`.
  float Gain(float light) const;
  // An sRGB-coded 16-bit sample of linear light 0..1 of SDR white.
  static uint16_t Encode(float linear);

  HdrTransfer transfer_;
  double source_peak_;
  // Linear light of the source primaries into sRGB's, 3 x 3, rows first.
  std::array<float, 9> to_srgb_{};
  // The source primaries' luminance weights, for HLG's OOTF.
  std::array<float, 3> luminance_{};
  // Gain by the fourth root of light / 10,000 cd/m², 0..1 in kGainSteps.
  std::vector<float> gain_;
};

}  // namespace pixlette
