// The quality measure of bench/smooth-bench.sh: how close each thumbnail of a
// photograph is to a Lanczos-3 reduction of the photograph's full decode, by
// the SSIM of their luma (Gaussian window, sigma 1.5, 11 x 11; K1 0.01,
// K2 0.03; the mean over the positions where the window fits).
//
//   thumb-ssim FULL.ppm THUMB.pnm...        one SSIM a thumbnail, a line each
//   thumb-ssim --reference FULL.ppm W H OUT.ppm
//                                           writes the reference itself
//
// The reference is computed here in doubles from the full decode (djpeg),
// owing nothing to the code it judges. Luma is 0.299 R + 0.587 G + 0.114 B.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<double> v;
  double& at(int x, int y) { return v[static_cast<size_t>(y) * width + x]; }
  double at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // 3 a pixel
};

// A P5 or P6 file, maxval 255; grey is spread to three samples.
Rgb ReadPnm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  char kind = 0;
  int width = 0, height = 0, maxval = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P%c %d %d %d%n", &kind, &width, &height, &maxval, &consumed) !=
          4 ||
      maxval != 255 || (kind != '5' && kind != '6')) {
    throw std::runtime_error(path + ": not a PNM file with maxval 255");
  }
  Rgb image{width, height, {}};
  const size_t pixels = static_cast<size_t>(width) * height;
  const size_t start = consumed + 1;
  if (bytes.size() < start + pixels * (kind == '6' ? 3 : 1))
    throw std::runtime_error(path + ": short");
  image.pixels.resize(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      image.pixels[3 * i + c] = static_cast<uint8_t>(bytes[start + (kind == '6' ? 3 * i + c : i)]);
    }
  }
  return image;
}

Plane Luma(const Rgb& image) {
  Plane plane{image.width, image.height,
              std::vector<double>(static_cast<size_t>(image.width) * image.height)};
  for (size_t i = 0; i < plane.v.size(); ++i) {
    const uint8_t* p = &image.pixels[3 * i];
    plane.v[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  }
  return plane;
}

double Lanczos3(double x) {
  auto sinc = [](double v) {
    return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v);
  };
  return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// Target index t's source pixels and weights, normalised over the pixels
// that exist; the kernel is widened by the reduction.
std::vector<std::pair<int, double>> Taps(int source, int target, int t) {
  const double scale = static_cast<double>(source) / target;
  const double stretch = std::max(scale, 1.0);
  const double centre = (t + 0.5) * scale - 0.5;
  const int low = std::max(0, static_cast<int>(std::ceil(centre - 3 * stretch)));
  const int high = std::min(source - 1, static_cast<int>(std::floor(centre + 3 * stretch)));
  std::vector<std::pair<int, double>> taps;
  double total = 0;
  for (int i = low; i <= high; ++i) {
    const double w = Lanczos3((i - centre) / stretch);
    taps.emplace_back(i, w);
    total += w;
  }
  for (auto& tap : taps) tap.second /= total;
  return taps;
}

// Each channel (or the luma plane) reduced separably, in doubles.
Plane Reduce(const Plane& source, int width, int height) {
  Plane across{width, source.height,
               std::vector<double>(static_cast<size_t>(width) * source.height)};
  for (int x = 0; x < width; ++x) {
    const auto taps = Taps(source.width, width, x);
    for (int y = 0; y < source.height; ++y) {
      double sum = 0;
      for (const auto& [i, w] : taps) sum += w * source.at(i, y);
      across.at(x, y) = sum;
    }
  }
  Plane out{width, height, std::vector<double>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y) {
    const auto taps = Taps(source.height, height, y);
    for (int x = 0; x < width; ++x) {
      double sum = 0;
      for (const auto& [i, w] : taps) sum += w * across.at(x, i);
      out.at(x, y) = std::clamp(sum, 0.0, 255.0);
    }
  }
  return out;
}

// The mean SSIM of two planes of one size.
double Ssim(const Plane& a, const Plane& b) {
  constexpr int kRadius = 5;
  constexpr double kSigma = 1.5;
  constexpr double kC1 = (0.01 * 255) * (0.01 * 255);
  constexpr double kC2 = (0.03 * 255) * (0.03 * 255);
  double g[2 * kRadius + 1];
  double total = 0;
  for (int i = -kRadius; i <= kRadius; ++i)
    total += g[i + kRadius] = std::exp(-i * i / (2 * kSigma * kSigma));
  for (double& w : g) w /= total;
  // Windows that fit wholly; a picture smaller than one window is compared
  // with the window cut to it.
  const int rx = std::min(kRadius, (a.width - 1) / 2);
  const int ry = std::min(kRadius, (a.height - 1) / 2);
  double sum = 0;
  long count = 0;
  for (int y = ry; y < a.height - ry; ++y) {
    for (int x = rx; x < a.width - rx; ++x) {
      double weight = 0, ma = 0, mb = 0, aa = 0, bb = 0, ab = 0;
      for (int dy = -ry; dy <= ry; ++dy) {
        for (int dx = -rx; dx <= rx; ++dx) {
          const double w = g[dy + kRadius] * g[dx + kRadius];
          const double va = a.at(x + dx, y + dy), vb = b.at(x + dx, y + dy);
          weight += w;
          ma += w * va;
          mb += w * vb;
          aa += w * va * va;
          bb += w * vb * vb;
          ab += w * va * vb;
        }
      }
      ma /= weight, mb /= weight, aa /= weight, bb /= weight, ab /= weight;
      const double va = aa - ma * ma, vb = bb - mb * mb, cov = ab - ma * mb;
      sum += (2 * ma * mb + kC1) * (2 * cov + kC2) / ((ma * ma + mb * mb + kC1) * (va + vb + kC2));
      ++count;
    }
  }
  return sum / count;
}

void WriteReference(const Rgb& full, int width, int height, const std::string& path) {
  Plane channels[3];
  for (int c = 0; c < 3; ++c) {
    Plane plane{full.width, full.height,
                std::vector<double>(static_cast<size_t>(full.width) * full.height)};
    for (size_t i = 0; i < plane.v.size(); ++i) plane.v[i] = full.pixels[3 * i + c];
    channels[c] = Reduce(plane, width, height);
  }
  std::string bytes = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    for (const Plane& plane : channels) bytes.push_back(static_cast<char>(std::lround(plane.v[i])));
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 6 && std::string(argv[1]) == "--reference") {
      WriteReference(ReadPnm(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
      return 0;
    }
    if (argc < 3) {
      std::fprintf(stderr,
                   "usage: thumb-ssim FULL.ppm THUMB.pnm...\n"
                   "       thumb-ssim --reference FULL.ppm W H OUT.ppm\n");
      return 2;
    }
    const Plane full = Luma(ReadPnm(argv[1]));
    std::map<std::pair<int, int>, Plane> references;  // one a size
    for (int i = 2; i < argc; ++i) {
      const Plane thumb = Luma(ReadPnm(argv[i]));
      const auto size = std::pair{thumb.width, thumb.height};
      auto it = references.find(size);
      if (it == references.end())
        it = references.emplace(size, Reduce(full, size.first, size.second)).first;
      std::printf("%.5f %dx%d %s\n", Ssim(thumb, it->second), thumb.width, thumb.height, argv[i]);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thumb-ssim: %s\n", e.what());
    return 1;
  }
}
