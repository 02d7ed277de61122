#include "pixels/color_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace pixlette {
namespace {


struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using ProfileHandle = std::unique_ptr<void, ProfileCloser>;

cmsUInt32Number LcmsFormat(SampleLayout layout) {
  switch (layout) {
    case SampleLayout::kGrey:
      return TYPE_GRAY_8;
    case SampleLayout::kRgb:
      return TYPE_RGB_8;
    case SampleLayout::kCmyk:
      return TYPE_CMYK_8;
    case SampleLayout::kInvertedCmyk:
      return TYPE_CMYK_8_REV;  // 255 - ink, as Adobe writes it
  }
  return TYPE_RGB_8;
}

cmsColorSpaceSignature ProfileSpace(SampleLayout layout) {
  switch (layout) {
    case SampleLayout::kGrey:
      return cmsSigGrayData;
    case SampleLayout::kRgb:
      return cmsSigRgbData;
    case SampleLayout::kCmyk:
    case SampleLayout::kInvertedCmyk:
      return cmsSigCmykData;
  }
  return cmsSigRgbData;
}

}  // namespace

struct IccTransform {
  cmsHTRANSFORM handle = nullptr;

  IccTransform() = default;
  ~IccTransform() {
    if (handle != nullptr) cmsDeleteTransform(handle);
  }
  IccTransform(const IccTransform&) = delete;
  IccTransform& operator=(const IccTransform&) = delete;
};

namespace {

// lcms2 needs a few milliseconds to build a transform, more than a thumbnail
// takes to convert; photos of one camera share their profile. Each thread
// keeps the transforms it made last, so no transform is used by two threads.
constexpr size_t kTransformsKept = 4;

std::shared_ptr<const IccTransform> MakeTransform(SampleLayout layout,
                                                  std::span<const uint8_t> icc) {
  auto transform = std::make_shared<IccTransform>();
  const ProfileHandle source(
      cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
  if (!source || cmsGetColorSpace(source.get()) != ProfileSpace(layout)) return nullptr;
  const ProfileHandle srgb(cmsCreate_sRGBProfile());
  if (!srgb) return nullptr;
  // Perceptual: a CMYK or wide-gamut profile's own mapping into a smaller
  // gamut where it has one; matrix profiles fall back to colorimetric.
  // Black point compensation keeps shadow detail of print profiles, whose
  // black is lighter than sRGB's.
  transform->handle =
      cmsCreateTransform(source.get(), LcmsFormat(layout), srgb.get(), TYPE_RGB_8,
                         INTENT_PERCEPTUAL, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
  if (transform->handle == nullptr) return nullptr;
  return transform;
}

std::shared_ptr<const IccTransform> CachedTransform(SampleLayout layout,
                                                    std::span<const uint8_t> icc) {
  // Failed profiles are kept too (as null), so that a damaged profile is not
  // parsed again for every photo.
  struct Entry {
    SampleLayout layout;
    std::vector<uint8_t> profile;
    std::shared_ptr<const IccTransform> transform;
  };
  thread_local std::vector<Entry> kept;
  const auto same = [&](const Entry& e) {
    return e.layout == layout && std::ranges::equal(e.profile, icc);
  };
  if (const auto it = std::ranges::find_if(kept, same); it != kept.end()) {
    std::rotate(kept.begin(), it, it + 1);  // most recently used first
    return kept.front().transform;
  }
  auto transform = MakeTransform(layout, icc);
  if (kept.size() == kTransformsKept) kept.pop_back();
  kept.insert(kept.begin(), Entry{layout, {icc.begin(), icc.end()}, transform});
  return transform;
}

}  // namespace

ToRgb::ToRgb(SampleLayout layout, std::span<const uint8_t> icc_profile) : layout_(layout) {
  if (!icc_profile.empty()) transform_ = CachedTransform(layout, icc_profile);
}

ToRgb::~ToRgb() = default;

void ToRgb::Convert(const uint8_t* in, uint8_t* out, size_t pixels) const {
  if (transform_) {
    cmsDoTransform(transform_->handle, in, out, static_cast<cmsUInt32Number>(pixels));
    return;
  }
  switch (layout_) {
    case SampleLayout::kGrey:
      for (size_t i = 0; i < pixels; ++i) out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
      return;
    case SampleLayout::kRgb:
      std::memcpy(out, in, pixels * 3);
      return;
    case SampleLayout::kCmyk:
    case SampleLayout::kInvertedCmyk:
      for (size_t i = 0; i < pixels; ++i) InkToRgb(in + 4 * i, layout_, out + 3 * i);
      return;
  }
}

namespace {

// sRGB's piecewise curve (IEC 61966-2-1), as lcms2's parametric curve of
// type 4.
cmsToneCurve* SrgbCurve() {
  const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, srgb);
}

// The bytes of a profile lcms2 made, and the profile closed; empty when it
// made none.
std::vector<uint8_t> Saved(cmsHPROFILE made) {
  const ProfileHandle profile(made);
  std::vector<uint8_t> bytes;
  cmsUInt32Number size = 0;
  if (profile && cmsSaveProfileToMem(profile.get(), nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) bytes.clear();
  }
  return bytes;
}

}  // namespace

const std::vector<uint8_t>& DisplayP3IccProfile() {
  static const std::vector<uint8_t> profile = [] {
    // SMPTE EG 432-1: the DCI-P3 primaries with D65 white, and sRGB's curve.
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    cmsToneCurve* curve = SrgbCurve();
    cmsToneCurve* curves[3] = {curve, curve, curve};
    std::vector<uint8_t> bytes = Saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return bytes;
  }();
  return profile;
}

namespace {

// sRGB's in a PNG file's units: gamma 1/2.2, and D65 white and the BT.709
// primaries (IEC 61966-2-1).
constexpr uint32_t kSrgbGamma = 45455;
constexpr std::array<uint32_t, 8> kSrgbChromaticities = {31270, 32900, 64000, 33000,
                                                         30000, 60000, 15000, 6000};

// How far from sRGB's a file's values may lie and still be sRGB's: the
// rounding of writers that compute them (45454, 31271), and no more.
constexpr uint32_t kGammaSlack = 200;          // 0.2 % of 1/2.2
constexpr uint32_t kChromaticitySlack = 100;  // 0.001 in x or y

bool Near(uint32_t value, uint32_t target, uint32_t slack) {
  return (value > target ? value - target : target - value) <= slack;
}

}  // namespace

std::vector<uint8_t> PngGammaProfile(const PngGammaChunks& chunks, bool grey) {
  // A gamma of 0 makes no curve; no gamma or sRGB's: sRGB's own curve.
  if (chunks.gamma && *chunks.gamma == 0) return {};
  const bool srgb_curve = !chunks.gamma || Near(*chunks.gamma, kSrgbGamma, kGammaSlack);
  const std::array<uint32_t, 8> xy = chunks.chromaticities.value_or(kSrgbChromaticities);
  bool srgb_white = true, srgb_primaries = true;
  for (size_t i = 0; i < xy.size(); ++i) {
    if (Near(xy[i], kSrgbChromaticities[i], kChromaticitySlack)) continue;
    if (i < 2) {
      srgb_white = false;
    } else {
      srgb_primaries = false;
    }
  }
  // Grey has no primaries: its white alone counts.
  if (srgb_curve && srgb_white && (grey || srgb_primaries)) return {};
  const auto at = [&xy](size_t i) { return static_cast<double>(xy[i]) / 100000; };
  const cmsCIExyY white{at(0), at(1), 1.0};
  if (white.y <= 0) return {};
  cmsToneCurve* curve = nullptr;
  if (srgb_curve) {
    curve = SrgbCurve();
  } else {
    // gAMA gives the exponent the samples were encoded with: decoding
    // raises them to its inverse.
    curve = cmsBuildGamma(nullptr, 100000.0 / *chunks.gamma);
  }
  if (curve == nullptr) return {};
  std::vector<uint8_t> profile;
  if (grey) {
    profile = Saved(cmsCreateGrayProfile(&white, curve));
  } else {
    const cmsCIExyYTRIPLE primaries{{at(2), at(3), 1.0}, {at(4), at(5), 1.0}, {at(6), at(7), 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    profile = Saved(cmsCreateRGBProfile(&white, &primaries, curves));
  }
  cmsFreeToneCurve(curve);
  return profile;
}

}  // namespace pixlette
