// Writes a photograph's sRGB pixels as a 16-bit PNG of HDR samples, as an
// HDR picture of it would hold them: linear light, BT.2020 primaries, SDR
// white at 203 cd/m² (ITU-R BT.2408's reference white), coded with PQ (SMPTE
// ST 2084) or HLG (BT.2100, through the OOTF of a 1000 cd/m² display
// inverted). avifenc then writes it as a 10-bit PQ or HLG AVIF
// (bench/make-corpus.sh --cameras).
//
//   hdr-png pq|hlg IN.ppm OUT.png
//
// IN.ppm is a P6 (or, grey, P5) file of maxval 255 (djpeg's output).
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

double Linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

double Pq(double light) {  // cd/m² to PQ's code
  const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
  const double y = std::pow(std::max(light, 0.0) / 10000, m1);
  return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

double Hlg(double scene) {  // scene light 0..1 to HLG's code
  const double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  return scene <= 1.0 / 12 ? std::sqrt(3 * scene) : a * std::log(12 * scene - b) + c;
}

// BT.709 linear light in BT.2020 primaries (ITU-R BT.2087).
constexpr double kToBt2020[9] = {0.6274, 0.3293, 0.0433, 0.0691, 0.9195,
                                 0.0114, 0.0164, 0.0880, 0.8956};

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 4 || (std::string(argv[1]) != "pq" && std::string(argv[1]) != "hlg")) {
    std::fprintf(stderr, "usage: hdr-png pq|hlg IN.ppm OUT.png\n");
    return 2;
  }
  const bool pq = std::string(argv[1]) == "pq";
  std::ifstream in(argv[2], std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (!in || (magic != "P6" && magic != "P5") || maxval != 255) {
    throw std::runtime_error("not a P6 or P5 file of maxval 255");
  }
  const int channels = magic == "P6" ? 3 : 1;
  std::vector<uint8_t> samples(size_t(width) * height * channels);
  in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size()));
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = samples[channels == 3 ? i : i / 3];

  // The codes of each of the 256 sRGB values of one channel are not enough
  // (the primaries mix them): a table of linear light serves.
  double linear[256];
  for (int v = 0; v < 256; ++v) linear[v] = Linear(v / 255.0);

  FILE* out = std::fopen(argv[3], "wb");
  if (!out) throw std::runtime_error(std::string(argv[3]) + ": cannot be created");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng failed");
  png_init_io(png, out);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width) * 6);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      double light[3];
      for (int r = 0; r < 3; ++r) {
        light[r] = kToBt2020[3 * r] * linear[p[0]] + kToBt2020[3 * r + 1] * linear[p[1]] +
                   kToBt2020[3 * r + 2] * linear[p[2]];
      }
      double code[3];
      if (pq) {
        for (int c = 0; c < 3; ++c) code[c] = Pq(203 * light[c]);
      } else {
        const double yd = 0.203 * (0.2627 * light[0] + 0.6780 * light[1] + 0.0593 * light[2]);
        const double ys = std::pow(yd, 1 / 1.2);
        for (int c = 0; c < 3; ++c) code[c] = Hlg(ys <= 0 ? 0 : 0.203 * light[c] / std::pow(ys, 0.2));
      }
      for (int c = 0; c < 3; ++c) {
        const auto v = static_cast<uint16_t>(std::lround(65535 * std::clamp(code[c], 0.0, 1.0)));
        row[size_t(x) * 6 + 2 * c] = uint8_t(v >> 8);
        row[size_t(x) * 6 + 2 * c + 1] = uint8_t(v & 0xFF);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(out);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "hdr-png: %s\n", e.what());
  return 1;
}
