#include "pixels/hdr_tone_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pixlette {
namespace {

// --- Transfer functions (ITU-R BT.2100).

// PQ's constants (SMPTE ST 2084).
constexpr double kM1 = 2610.0 / 16384;
constexpr double kM2 = 2523.0 / 4096 * 128;
constexpr double kC1 = 3424.0 / 4096;
constexpr double kC2 = 2413.0 / 4096 * 32;
constexpr double kC3 = 2392.0 / 4096 * 32;
constexpr double kPqPeak = 10000.0;  // cd/m² of the code 1.0

// Display light / 10,000 cd/m² of a PQ code, both 0..1.
double PqToLinear(double code) {
  const double p = std::pow(std::clamp(code, 0.0, 1.0), 1 / kM2);
  return std::pow(std::max(p - kC1, 0.0) / (kC2 - kC3 * p), 1 / kM1);
}

double LinearToPq(double linear) {
  const double y = std::pow(std::clamp(linear, 0.0, 1.0), kM1);
  return std::pow((kC1 + kC2 * y) / (1 + kC3 * y), kM2);
}

// HLG's constants, and the display its OOTF is taken for.
constexpr double kHlgA = 0.17883277;
constexpr double kHlgB = 1 - 4 * kHlgA;
const double kHlgC = 0.5 - kHlgA * std::log(4 * kHlgA);
constexpr double kHlgDisplayPeak = 1000.0;  // cd/m², the nominal display
constexpr double kHlgGamma = 1.2;           // the system gamma for that display

// Scene light, 0..1, of an HLG code (its OETF inverted).
double HlgToScene(double code) {
  code = std::clamp(code, 0.0, 1.0);
  return code <= 0.5 ? code * code / 3 : (std::exp((code - kHlgC) / kHlgA) + kHlgB) / 12;
}

double SrgbEncode(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// --- Tables: a function of 0..1 sampled at kSteps + 1 points, read with
// linear interpolation.

constexpr int kSteps = 4096;

class Curve {
 public:
  template <typename F>
  explicit Curve(F f) : values_(kSteps + 1) {
    for (int i = 0; i <= kSteps; ++i) values_[i] = static_cast<float>(f(double(i) / kSteps));
  }
  // x of 0..1; outside it, the end's value.
  float At(float x) const {
    const float at = std::clamp(x, 0.0f, 1.0f) * kSteps;
    const int i = std::min(static_cast<int>(at), kSteps - 1);
    return values_[i] + (values_[i + 1] - values_[i]) * (at - static_cast<float>(i));
  }

 private:
  std::vector<float> values_;
};

// cd/m² of a PQ sample.
const Curve& PqLight() {
  static const Curve curve([](double code) { return kPqPeak * PqToLinear(code); });
  return curve;
}

// Scene light of an HLG sample.
const Curve& HlgScene() {
  static const Curve curve(HlgToScene);
  return curve;
}

// Ys^(gamma - 1) of HLG's OOTF, by the fourth root of Ys.
const Curve& HlgOotfGain() {
  static const Curve curve([](double root) { return std::pow(root, 4 * (kHlgGamma - 1)); });
  return curve;
}

// The 16-bit sRGB code of linear light, by its square root.
const Curve& SrgbCodes() {
  static const Curve curve([](double root) { return 65535 * SrgbEncode(root * root); });
  return curve;
}

// --- Primaries.

using Matrix = std::array<double, 9>;

struct Chromaticities {
  double rx, ry, gx, gy, bx, by;
};
constexpr double kD65x = 0.3127, kD65y = 0.3290;

Chromaticities ChromaticitiesOf(HdrPrimaries primaries) {
  switch (primaries) {
    case HdrPrimaries::kBt709:
      return {0.640, 0.330, 0.300, 0.600, 0.150, 0.060};
    case HdrPrimaries::kDisplayP3:
      return {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
    case HdrPrimaries::kBt2020:
      break;
  }
  return {0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
}

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      for (int k = 0; k < 3; ++k) m[3 * r + c] += a[3 * r + k] * b[3 * k + c];
    }
  }
  return m;
}

Matrix Inverse(const Matrix& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7],
               i = m[8];
  const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  return {(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det,
          (f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det,
          (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
}

// Linear RGB of the primaries to CIE XYZ, white D65 at Y = 1.
Matrix RgbToXyz(HdrPrimaries primaries) {
  const Chromaticities p = ChromaticitiesOf(primaries);
  const Matrix xyz = {p.rx / p.ry,
                      p.gx / p.gy,
                      p.bx / p.by,  //
                      1,
                      1,
                      1,  //
                      (1 - p.rx - p.ry) / p.ry,
                      (1 - p.gx - p.gy) / p.gy,
                      (1 - p.bx - p.by) / p.by};
  const double white[3] = {kD65x / kD65y, 1, (1 - kD65x - kD65y) / kD65y};
  const Matrix inverse = Inverse(xyz);
  Matrix m = xyz;
  for (int c = 0; c < 3; ++c) {
    const double s =
        inverse[3 * c] * white[0] + inverse[3 * c + 1] * white[1] + inverse[3 * c + 2] * white[2];
    for (int r = 0; r < 3; ++r) m[3 * r + c] *= s;
  }
  return m;
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

HdrSignal HdrSignalOfCicp(int colour_primaries, int transfer_characteristics) {
  HdrSignal signal;
  if (transfer_characteristics == 16) {
    signal.transfer = HdrTransfer::kPq;
  } else if (transfer_characteristics == 18) {
    signal.transfer = HdrTransfer::kHlg;
  } else {
    return signal;
  }
  signal.primaries = colour_primaries == 1    ? HdrPrimaries::kBt709
                     : colour_primaries == 12 ? HdrPrimaries::kDisplayP3
                                              : HdrPrimaries::kBt2020;
  return signal;
}

HdrSignal HdrSignalOfIcc(std::span<const uint8_t> icc) {
  // The header's 128 bytes, the tag count, then 12 bytes a tag: its
  // signature, the offset of its data and their size.
  if (icc.size() < 132) return {};
  const uint64_t count = BigEndian32(&icc[128]);
  if (count > (icc.size() - 132) / 12) return {};
  for (uint64_t t = 0; t < count; ++t) {
    const uint8_t* entry = &icc[132 + 12 * t];
    if (std::memcmp(entry, "cicp", 4) != 0) continue;
    const uint64_t offset = BigEndian32(entry + 4), size = BigEndian32(entry + 8);
    // The type "cicp", 4 reserved bytes, then primaries, transfer, matrix
    // and range, a byte each.
    if (size < 12 || offset > icc.size() || icc.size() - offset < 12) return {};
    const uint8_t* data = &icc[offset];
    if (std::memcmp(data, "cicp", 4) != 0) return {};
    return HdrSignalOfCicp(data[8], data[9]);
  }
  return {};
}

double PeakOfLargestSample(HdrTransfer transfer, uint16_t largest) {
  const double code = largest / 65535.0;
  switch (transfer) {
    case HdrTransfer::kPq:
      return kPqPeak * PqToLinear(code);
    case HdrTransfer::kHlg:
      return kHlgDisplayPeak * std::pow(HlgToScene(code), kHlgGamma);
    case HdrTransfer::kNone:
      break;
  }
  return 0;
}

HdrToneMapper::HdrToneMapper(const HdrSignal& signal)
    : transfer_(signal.transfer),
      source_peak_(signal.peak_luminance > 0 ? signal.peak_luminance : 1000.0) {
  const Matrix source = RgbToXyz(signal.primaries);
  const Matrix to_srgb = Multiply(Inverse(RgbToXyz(HdrPrimaries::kBt709)), source);
  for (int i = 0; i < 9; ++i) to_srgb_[i] = static_cast<float>(to_srgb[i]);
  for (int i = 0; i < 3; ++i) luminance_[i] = static_cast<float>(source[3 + i]);

  // BT.2390's EETF from [0, source peak] onto [0, SDR white], in the PQ
  // domain normalised to the source peak: the identity up to the knee ks,
  // then a Hermite spline that meets the target peak with a slope of 0.
  const double source_pq = LinearToPq(source_peak_ / kPqPeak);
  const double max_lum = LinearToPq(kSdrWhiteLuminance / kPqPeak) / source_pq;
  const double ks = 1.5 * max_lum - 0.5;
  gain_.resize(kSteps + 1);
  for (int i = 0; i <= kSteps; ++i) {
    const double root = double(i) / kSteps;
    const double light = root * root * root * root;  // / 10,000 cd/m²
    if (max_lum >= 1 || i == 0) {
      gain_[i] = 1;  // nothing brighter than SDR white: nothing to roll off
      continue;
    }
    const double e1 = std::min(LinearToPq(light) / source_pq, 1.0);
    double e2 = e1;
    if (e1 > ks) {
      const double t = (e1 - ks) / (1 - ks), t2 = t * t, t3 = t2 * t;
      e2 = (2 * t3 - 3 * t2 + 1) * ks + (t3 - 2 * t2 + t) * (1 - ks) + (-2 * t3 + 3 * t2) * max_lum;
    }
    gain_[i] = static_cast<float>(PqToLinear(e2 * source_pq) / light);
  }
}

float HdrToneMapper::Light(uint16_t sample) const {
  const float code = sample * (1.0f / 65535);
  return transfer_ == HdrTransfer::kPq ? PqLight().At(code) : HlgScene().At(code);
}

float HdrToneMapper::Gain(float light) const {
  const float at = std::sqrt(std::sqrt(std::max(light, 0.0f) / static_cast<float>(kPqPeak)));
  const float scaled = std::min(at, 1.0f) * kSteps;
  const int i = std::min(static_cast<int>(scaled), kSteps - 1);
  return gain_[i] + (gain_[i + 1] - gain_[i]) * (scaled - static_cast<float>(i));
}

uint16_t HdrToneMapper::Encode(float linear) {
  return static_cast<uint16_t>(SrgbCodes().At(std::sqrt(std::max(linear, 0.0f))) + 0.5f);
}

void HdrToneMapper::Map(uint16_t* row, int32_t width, int channels) const {
  const auto white = static_cast<float>(kSdrWhiteLuminance);
  const auto hlg_peak = static_cast<float>(kHlgDisplayPeak);
  if (channels <= 2) {
    for (int32_t x = 0; x < width; ++x, row += channels) {
      float light = Light(row[0]);
      if (transfer_ == HdrTransfer::kHlg) {
        light = hlg_peak * light * HlgOotfGain().At(std::sqrt(std::sqrt(light)));
      }
      row[0] = Encode(light * Gain(light) / white);
    }
    return;
  }
  const std::array<float, 9>& m = to_srgb_;
  for (int32_t x = 0; x < width; ++x, row += channels) {
    float r = Light(row[0]), g = Light(row[1]), b = Light(row[2]);
    if (transfer_ == HdrTransfer::kHlg) {
      const float ys = luminance_[0] * r + luminance_[1] * g + luminance_[2] * b;
      const float ootf = hlg_peak * HlgOotfGain().At(std::sqrt(std::sqrt(std::max(ys, 0.0f))));
      r *= ootf, g *= ootf, b *= ootf;
    }
    const float scale = Gain(std::max({r, g, b})) / white;
    r *= scale, g *= scale, b *= scale;
    row[0] = Encode(m[0] * r + m[1] * g + m[2] * b);
    row[1] = Encode(m[3] * r + m[4] * g + m[5] * b);
    row[2] = Encode(m[6] * r + m[7] * g + m[8] * b);
  }
}

}  // namespace pixlette
