// Colours through embedded profiles: Debian's Adobe RGB compatible profile,
// a CMYK printer profile made here with lcms2 from a known ink model, and the
// profiles that must be ignored.
#include "pixels/color_profile.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/core/icc_test_support.h"
#include "tests/core/jpeg_test_support.h"

namespace pixlette {
namespace {


std::array<uint8_t, 3> ConvertOne(SampleLayout layout, const std::vector<uint8_t>& profile,
                                  std::vector<uint8_t> pixel) {
  const ToRgb to_rgb(layout, profile);
  std::array<uint8_t, 3> out{};
  to_rgb.Convert(pixel.data(), out.data(), 1);
  return out;
}

void ExpectNear(const std::array<uint8_t, 3>& got, const std::array<int, 3>& expected, int slack,
                const char* what) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(got[i], expected[i], slack)
        << what << ": got " << int{got[0]} << "," << int{got[1]} << "," << int{got[2]};
  }
}

// Adobe RGB's green lies outside sRGB: the converted colour loses its red.
TEST(ToRgb, AdobeRgbGreenBecomesTheSrgbColourItLooksLike) {
  const auto adobe = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");
  ExpectNear(ConvertOne(SampleLayout::kRgb, adobe, {60, 170, 90}), {0, 172, 84}, 2, "Adobe RGB");
  // Black and white stay where they are.
  ExpectNear(ConvertOne(SampleLayout::kRgb, adobe, {0, 0, 0}), {0, 0, 0}, 1, "black");
  ExpectNear(ConvertOne(SampleLayout::kRgb, adobe, {255, 255, 255}), {255, 255, 255}, 1, "white");
  // Without a profile the samples are the colour.
  EXPECT_FALSE(ToRgb(SampleLayout::kRgb, {}).Managed());
  ExpectNear(ConvertOne(SampleLayout::kRgb, {}, {60, 170, 90}), {60, 170, 90}, 0, "no profile");
}

TEST(ToRgb, CmykGoesThroughItsProfileWhicheverWayTheInkIsStored) {
  const auto profile = test::ModelCmykProfile();
  const struct {
    std::array<int, 4> ink;  // 0..255, 255 full ink
    const char* name;
  } cases[] = {
      {{255, 0, 0, 0}, "cyan"},  {{0, 255, 255, 0}, "red"},        {{0, 0, 0, 0}, "paper"},
      {{0, 0, 0, 255}, "black"}, {{128, 64, 32, 16}, "a mixture"},
  };
  for (const auto& c : cases) {
    const auto model =
        test::InkModel(c.ink[0] / 255.0, c.ink[1] / 255.0, c.ink[2] / 255.0, c.ink[3] / 255.0);
    const std::array<int, 3> expected = {static_cast<int>(std::lround(model[0] * 255)),
                                         static_cast<int>(std::lround(model[1] * 255)),
                                         static_cast<int>(std::lround(model[2] * 255))};
    std::vector<uint8_t> plain, inverted;
    for (int v : c.ink) {
      plain.push_back(static_cast<uint8_t>(v));
      inverted.push_back(static_cast<uint8_t>(255 - v));
    }
    ExpectNear(ConvertOne(SampleLayout::kCmyk, profile, plain), expected, 3, c.name);
    ExpectNear(ConvertOne(SampleLayout::kInvertedCmyk, profile, inverted), expected, 3, c.name);
  }
  // Without the profile cyan ink lets all the green through.
  ExpectNear(ConvertOne(SampleLayout::kCmyk, {}, {255, 0, 0, 0}), {0, 255, 255}, 0, "naive cyan");
  ExpectNear(ConvertOne(SampleLayout::kInvertedCmyk, {}, {0, 255, 255, 255}), {0, 255, 255}, 0,
             "naive inverted cyan");
}

TEST(ToRgb, GreySpreadsToThreeSamplesOrGoesThroughAGreyProfile) {
  ExpectNear(ConvertOne(SampleLayout::kGrey, {}, {77}), {77, 77, 77}, 0, "no profile");
  // Gray.icc has a gamma of 1.0: a linear mid grey is lighter in sRGB.
  const auto out = ConvertOne(SampleLayout::kGrey, test::FreeIccProfile("Gray.icc"), {128});
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(out[1], out[2]);
  EXPECT_GT(out[0], 160);
}

// A profile that cannot be used leaves the samples as they are, not black.
TEST(ToRgb, IgnoresProfilesThatDoNotFitTheSamples) {
  const auto adobe = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");
  std::vector<uint8_t> cut(adobe.begin(), adobe.begin() + 100);
  std::vector<uint8_t> garbage(600, 0x5A);
  const struct {
    SampleLayout layout;
    std::vector<uint8_t> profile;
    const char* name;
  } cases[] = {
      {SampleLayout::kCmyk, adobe, "an RGB profile on CMYK"},
      {SampleLayout::kGrey, adobe, "an RGB profile on grey"},
      {SampleLayout::kRgb, test::ModelCmykProfile(), "a CMYK profile on RGB"},
      {SampleLayout::kRgb, cut, "a cut-off profile"},
      {SampleLayout::kRgb, garbage, "no profile at all"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ToRgb(c.layout, c.profile).Managed()) << c.name;
    const std::vector<uint8_t> pixel(SamplesPerPixel(c.layout), 100);
    const auto plain = ConvertOne(c.layout, {}, pixel);
    EXPECT_EQ(ConvertOne(c.layout, c.profile, pixel), plain) << c.name;
  }
}

TEST(ToRgb, ConvertsRowsOfManyPixels) {
  const auto adobe = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");
  std::vector<uint8_t> row;
  for (int i = 0; i < 1000; ++i) row.insert(row.end(), {60, 170, 90});
  std::vector<uint8_t> out(row.size());
  ToRgb(SampleLayout::kRgb, adobe).Convert(row.data(), out.data(), 1000);
  for (int i = 0; i < 1000; ++i) {
    ExpectNear({out[3 * i], out[3 * i + 1], out[3 * i + 2]}, {0, 172, 84}, 2, "row");
  }
}

}  // namespace
}  // namespace pixlette
