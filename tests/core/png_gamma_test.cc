// A PNG file's gAMA and cHRM chunks, drawn with --to-srgb: the colours they
// describe brought into sRGB; sRGB's own values (as ImageMagick writes them
// into every file) drawn exactly as a file without them; an sRGB or iCCP
// chunk winning over both. The files are written here, each of one flat
// colour, so that the drawing's sample is the conversion's alone.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/decoder.h"
#include "pixels/color_profile.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "thumbnail/draw.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {
namespace {

using Chunks = std::vector<std::pair<std::string, std::string>>;

std::string BigEndian(uint32_t value, int bytes = 4) {
  std::string out;
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>(value >> shift));
  }
  return out;
}

std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return BigEndian(static_cast<uint32_t>(data.size())) + body +
         BigEndian(static_cast<uint32_t>(
             crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// An 8 x 8 PNG of one pixel's stored bytes (`pixel`, of the colour type
// and depth), with `chunks` before its IDAT (a PLTE among them where the
// colour type asks for one).
std::vector<uint8_t> FlatPng(int colour_type, int depth, const std::string& pixel,
                             const Chunks& chunks) {
  const uint32_t side = 8;
  std::string rows;
  for (uint32_t y = 0; y < side; ++y) {
    rows.push_back('\0');
    for (uint32_t x = 0; x < side; ++x) rows += pixel;
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string idat(size, '\0');
  EXPECT_EQ(compress(reinterpret_cast<Bytef*>(idat.data()), &size,
                     reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size())),
            Z_OK);
  idat.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  png += Chunk("IHDR", BigEndian(side) + BigEndian(side) + static_cast<char>(depth) +
                           static_cast<char>(colour_type) + std::string(3, '\0'));
  for (const auto& [type, data] : chunks) png += Chunk(type, data);
  png += Chunk("IDAT", idat) + Chunk("IEND", "");
  return {png.begin(), png.end()};
}

std::string Rgb(uint8_t r, uint8_t g, uint8_t b) { return {char(r), char(g), char(b)}; }

std::string Gama(uint32_t gamma) { return BigEndian(gamma); }

std::string Chrm(const std::array<uint32_t, 8>& xy) {
  std::string out;
  for (const uint32_t v : xy) out += BigEndian(v);
  return out;
}

constexpr std::array<uint32_t, 8> kSrgbXy = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
// sRGB's primaries with red's and green's places swapped.
constexpr std::array<uint32_t, 8> kSwappedXy = {31270, 32900, 30000, 60000,
                                                64000, 33000, 15000, 6000};

// The centre pixel of the thumbnail of a 4 x 4 box.
std::array<int, 3> Drawn(const std::vector<uint8_t>& png, bool to_srgb) {
  const auto decoder = test::OpenDecoder("PNG", png);
  DrawOptions options;
  options.to_srgb = to_srgb;
  const RgbImage image = DrawPicture(*decoder, {4, 4}, options, 1);
  const size_t at = 3 * (2 * 4 + 2);
  return {image.pixels.at(at), image.pixels.at(at + 1), image.pixels.at(at + 2)};
}

// sRGB's encoding of a linear light in 0..1, as an 8-bit sample.
int Srgb(double linear) {
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(255 * v));
}

void ExpectNear(const std::array<int, 3>& drawn, const std::array<int, 3>& expected, int slack) {
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(drawn[c], expected[c], slack) << "sample " << c;
  }
}

// A gamma other than sRGB's: each sample decoded with it, encoded as sRGB.
// Grey, RGB, a palette, 16 bits: each through its kind of profile.
TEST(PngGamma, AGammaOtherThanSrgbsIsDrawnInSrgb) {
  const auto linear = [](int stored, int max, double gamma) {
    return std::pow(static_cast<double>(stored) / max, 100000.0 / gamma);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> png;
    std::array<int, 3> expected;
  };
  const Case cases[] = {
      {"linear grey", FlatPng(0, 8, std::string(1, char(128)), {{"gAMA", Gama(100000)}}),
       {Srgb(linear(128, 255, 100000)), Srgb(linear(128, 255, 100000)),
        Srgb(linear(128, 255, 100000))}},
      {"linear RGB", FlatPng(2, 8, Rgb(128, 64, 200), {{"gAMA", Gama(100000)}}),
       {Srgb(linear(128, 255, 100000)), Srgb(linear(64, 255, 100000)),
        Srgb(linear(200, 255, 100000))}},
      {"gamma 1/4", FlatPng(2, 8, Rgb(200, 230, 250), {{"gAMA", Gama(25000)}}),
       {Srgb(linear(200, 255, 25000)), Srgb(linear(230, 255, 25000)),
        Srgb(linear(250, 255, 25000))}},
      {"a palette, linear",
       FlatPng(3, 8, std::string(1, '\1'), {{"gAMA", Gama(100000)},
                                             {"PLTE", Rgb(0, 0, 0) + Rgb(128, 64, 200)}}),
       {Srgb(linear(128, 255, 100000)), Srgb(linear(64, 255, 100000)),
        Srgb(linear(200, 255, 100000))}},
      {"16-bit grey, linear", FlatPng(0, 16, BigEndian(32896, 2), {{"gAMA", Gama(100000)}}),
       {Srgb(linear(128, 255, 100000)), Srgb(linear(128, 255, 100000)),
        Srgb(linear(128, 255, 100000))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectNear(Drawn(c.png, true), c.expected, 2);
  }
  // Without --to-srgb, as stored.
  ExpectNear(Drawn(cases[1].png, false), {128, 64, 200}, 0);
}

// cHRM gives the primaries: with red's and green's swapped, red is drawn
// green and green red; blue and white stay.
TEST(PngGamma, TheChromaticitiesOfCHrmAreDrawnInSrgb) {
  const Chunks swapped = {{"gAMA", Gama(45455)}, {"cHRM", Chrm(kSwappedXy)}};
  ExpectNear(Drawn(FlatPng(2, 8, Rgb(255, 0, 0), swapped), true), {0, 255, 0}, 3);
  ExpectNear(Drawn(FlatPng(2, 8, Rgb(0, 255, 0), swapped), true), {255, 0, 0}, 3);
  ExpectNear(Drawn(FlatPng(2, 8, Rgb(0, 0, 255), swapped), true), {0, 0, 255}, 3);
  ExpectNear(Drawn(FlatPng(2, 8, Rgb(255, 255, 255), swapped), true), {255, 255, 255}, 2);
  // cHRM alone: sRGB's curve with its primaries.
  ExpectNear(Drawn(FlatPng(2, 8, Rgb(255, 0, 0), {{"cHRM", Chrm(kSwappedXy)}}), true),
             {0, 255, 0}, 3);
}

// What stands for sRGB, and what outranks gAMA and cHRM, leaves the samples
// exactly as a file without the chunks has them.
TEST(PngGamma, SrgbsValuesAndTheChunksThatWinLeaveTheSamplesAlone) {
  const std::string pixel = Rgb(128, 64, 200);
  const auto plain = Drawn(FlatPng(2, 8, pixel, {}), true);
  ExpectNear(plain, {128, 64, 200}, 0);
  struct Case {
    const char* what;
    Chunks chunks;
  };
  const Case cases[] = {
      {"sRGB's gAMA and cHRM, as ImageMagick writes them",
       {{"gAMA", Gama(45455)}, {"cHRM", Chrm(kSrgbXy)}}},
      {"sRGB's gAMA alone", {{"gAMA", Gama(45455)}}},
      {"sRGB's, rounded otherwise",
       {{"gAMA", Gama(45454)},
        {"cHRM", Chrm({31271, 32899, 64000, 33000, 30000, 60000, 15000, 6000})}}},
      {"an sRGB chunk over a linear gAMA", {{"sRGB", std::string(1, '\0')}, {"gAMA", Gama(100000)}}},
      {"a gAMA of 0", {{"gAMA", Gama(0)}}},
      {"a gAMA chunk too short", {{"gAMA", BigEndian(100000, 3)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Drawn(FlatPng(2, 8, pixel, c.chunks), true), plain);
    EXPECT_TRUE(test::OpenDecoder("PNG", FlatPng(2, 8, pixel, c.chunks))->Metadata().icc.empty());
  }
  // An iCCP chunk wins: the same colours as its profile alone gives.
  const std::vector<uint8_t> adobe = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");
  uLongf size = compressBound(static_cast<uLong>(adobe.size()));
  std::string deflated(size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(deflated.data()), &size, adobe.data(),
                     static_cast<uLong>(adobe.size())),
            Z_OK);
  deflated.resize(size);
  const std::pair<std::string, std::string> iccp = {"iCCP", std::string("Adobe\0\0", 7) + deflated};
  const auto with_profile = Drawn(FlatPng(2, 8, pixel, {iccp}), true);
  EXPECT_NE(with_profile, plain);
  EXPECT_EQ(Drawn(FlatPng(2, 8, pixel, {{"gAMA", Gama(100000)}, iccp}), true), with_profile);
}

TEST(PngGammaProfile, NoneWhereTheChunksSaySrgb) {
  struct Case {
    const char* what;
    PngGammaChunks chunks;
    bool grey;
    bool profile;
  };
  const std::array<uint32_t, 8> p3 = {31270, 32900, 68000, 32000, 26500, 69000, 15000, 6000};
  const std::array<uint32_t, 8> d50 = {34570, 35850, 64000, 33000, 30000, 60000, 15000, 6000};
  const std::array<uint32_t, 8> flat = {31270, 32900, 30000, 60000, 30000, 60000, 30000, 60000};
  const Case cases[] = {
      {"no chunks", {}, false, false},
      {"sRGB's both", {45455, kSrgbXy}, false, false},
      {"a gamma of 1", {100000, std::nullopt}, false, true},
      {"a gamma of 1/1.8", {55556, kSrgbXy}, false, true},
      {"P3's primaries", {45455, p3}, false, true},
      {"grey, other primaries but D65 white", {45455, p3}, true, false},
      {"grey, D50 white", {45455, d50}, true, true},
      {"a gamma of 0", {0, std::nullopt}, false, false},
      {"three primaries in one place", {45455, flat}, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!PngGammaProfile(c.chunks, c.grey).empty(), c.profile) << c.what;
  }
}

}  // namespace
}  // namespace pixlette
