// The helper of bench/web-formats-bench.sh:
//
//   web-formats decode FILE OUT.ppm
//       a WebP or AVIF file (anyone's) decoded by libwebp or libheif to P6
//   web-formats tune WxH OUT_DIR PHOTO...
//       each photograph drawn as pixlette-batch --resample lanczos draws it into the
//       box, then encoded at quality 80 with each WebP and AVIF setting the
//       benchmark weighs; writes OUT_DIR/<setting>/<photo>.ppm (the decoded
//       thumbnail) and prints "setting photo bytes encode_seconds" a line
//   web-formats rd WxH OUT_DIR PHOTO...
//       the rate-distortion trial: each photograph drawn so, then encoded with
//       each setting the trial weighs at each of several qualities; writes
//       OUT_DIR/<setting>-q<quality>/<photo>.ppm and prints "setting quality
//       photo bytes encode_seconds psnr_y psnr_cb psnr_cr" a line, the PSNRs
//       (BT.601 full range, as both encoders convert) of the decoded
//       thumbnail against the pixels the encoder was given: the luma SSIM
//       against the photograph tells nothing of the chroma
//
// The encode is timed alone, on the processor's clock of this thread.
#include <libheif/heif.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/avif_encoder.h"
#include "formats/webp_encoder.h"
#include "thumbnail/make_thumbnail.h"

namespace {

using pixlette::RgbImage;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WritePpm(const RgbImage& image, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()),
            static_cast<std::streamsize>(image.pixels.size()));
}

RgbImage Decode(const std::vector<uint8_t>& file) {
  RgbImage image;
  if (file.size() > 12 && std::string(file.begin() + 8, file.begin() + 12) == "WEBP") {
    uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &image.width, &image.height);
    if (!rgb) throw std::runtime_error("not a WebP file libwebp reads");
    image.pixels.assign(rgb, rgb + static_cast<size_t>(image.width) * image.height * 3);
    WebPFree(rgb);
    return image;
  }
  heif_context* context = heif_context_alloc();
  heif_image_handle* handle = nullptr;
  heif_image* decoded = nullptr;
  if (heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr).code ||
      heif_context_get_primary_image_handle(context, &handle).code ||
      heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr)
          .code) {
    throw std::runtime_error("not a HEIF file libheif decodes");
  }
  image.width = heif_image_get_width(decoded, heif_channel_interleaved);
  image.height = heif_image_get_height(decoded, heif_channel_interleaved);
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  for (int y = 0; y < image.height; ++y) {
    image.pixels.insert(image.pixels.end(), plane + static_cast<size_t>(y) * stride,
                        plane + static_cast<size_t>(y) * stride + image.width * 3);
  }
  heif_image_release(decoded);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return image;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

struct Setting {
  std::string name;
  std::function<std::vector<uint8_t>(const RgbImage&)> encode;
};

std::vector<Setting> Settings() {
  std::vector<Setting> settings;
  for (const int method : {2, 4, 5, 6}) {
    for (const bool sharp : {false, true}) {
      settings.push_back(
          {"webp-m" + std::to_string(method) + (sharp ? "-sharp" : ""), [=](const RgbImage& image) {
             return pixlette::EncodeWebp(image, 80, {}, {method, sharp});
           }});
    }
  }
  // Noise shaping and loop filter, at method 4.
  for (const auto& [sns, filter] :
       {std::pair{0, 60}, std::pair{25, 60}, std::pair{80, 60}, std::pair{100, 60},
        std::pair{50, 20}, std::pair{50, 40}, std::pair{50, 80}, std::pair{80, 30}}) {
    settings.push_back({"webp-m4-sns" + std::to_string(sns) + "-f" + std::to_string(filter),
                        [=](const RgbImage& image) {
                          return pixlette::EncodeWebp(image, 80, {}, {4, false, sns, filter});
                        }});
  }
  for (const int speed : {4, 5, 6, 7, 8}) {
    settings.push_back({"avif-s" + std::to_string(speed), [=](const RgbImage& image) {
                          return pixlette::EncodeAvif(image, 80, {}, {speed, {}});
                        }});
  }
  return settings;
}

// Rate-distortion settings: libwebp's choices not tried above, aom's own
// options (libheif's default tune is already SSIM), and the speeds.
std::vector<Setting> RdSettings(int quality) {
  using pixlette::AvifTuning;
  using pixlette::WebpTuning;
  const auto with = [](int method, int WebpTuning::*field, int value) {
    WebpTuning t;
    t.method = method;
    t.*field = value;
    return t;
  };
  const std::vector<std::pair<std::string, WebpTuning>> webp = {
      {"webp-m4", {}},
      {"webp-m5", with(5, &WebpTuning::autofilter, 0)},
      {"webp-m6", with(6, &WebpTuning::autofilter, 0)},
      {"webp-m4-autofilter", with(4, &WebpTuning::autofilter, 1)},
      {"webp-m4-sharpness3", with(4, &WebpTuning::filter_sharpness, 3)},
      {"webp-m4-simplefilter", with(4, &WebpTuning::filter_type, 0)},
      {"webp-m4-segments1", with(4, &WebpTuning::segments, 1)},
      {"webp-m4-segments2", with(4, &WebpTuning::segments, 2)},
      {"webp-m4-preprocess1", with(4, &WebpTuning::preprocessing, 1)},
      {"webp-m6-autofilter", with(6, &WebpTuning::autofilter, 1)},
  };
  const std::vector<std::pair<std::string, AvifTuning>> avif = {
      {"avif-s6", {6, {}}},
      {"avif-s5", {5, {}}},
      {"avif-s6-psnr", {6, {{"tune", "psnr"}}}},
      {"avif-s6-qm", {6, {{"enable-qm", "1"}}}},
      {"avif-s6-qm-chromadq", {6, {{"enable-qm", "1"}, {"enable-chroma-deltaq", "1"}}}},
      {"avif-s6-chromadq", {6, {{"enable-chroma-deltaq", "1"}}}},
      {"avif-s6-deltaq3", {6, {{"deltaq-mode", "3"}}}},
      {"avif-s6-aq1", {6, {{"aq-mode", "1"}}}},
      {"avif-s6-sharpness2", {6, {{"sharpness", "2"}}}},
      {"avif-s6-restoration", {6, {{"enable-restoration", "1"}}}},
      {"avif-s5-qm", {5, {{"enable-qm", "1"}}}},
  };
  std::vector<Setting> settings;
  const std::string q = "-q" + std::to_string(quality);
  for (const auto& [name, tuning] : webp) {
    settings.push_back({name + q, [=](const RgbImage& image) {
                          return pixlette::EncodeWebp(image, quality, {}, tuning);
                        }});
  }
  for (const auto& [name, tuning] : avif) {
    settings.push_back({name + q, [=](const RgbImage& image) {
                          return pixlette::EncodeAvif(image, quality, {}, tuning);
                        }});
  }
  return settings;
}

// PSNR of Y, Cb and Cr (BT.601, full range) of b against a.
std::array<double, 3> YccPsnr(const RgbImage& a, const RgbImage& b) {
  std::array<double, 3> sum{};
  const size_t n = static_cast<size_t>(a.width) * a.height;
  for (size_t i = 0; i < n; ++i) {
    std::array<double, 3> d{};
    for (const RgbImage* image : {&a, &b}) {
      const double r = image->pixels[3 * i], g = image->pixels[3 * i + 1],
                   bl = image->pixels[3 * i + 2];
      const double sign = image == &a ? 1 : -1;
      d[0] += sign * (0.299 * r + 0.587 * g + 0.114 * bl);
      d[1] += sign * (-0.168736 * r - 0.331264 * g + 0.5 * bl);
      d[2] += sign * (0.5 * r - 0.418688 * g - 0.081312 * bl);
    }
    for (int c = 0; c < 3; ++c) sum[c] += d[c] * d[c];
  }
  std::array<double, 3> psnr{};
  for (int c = 0; c < 3; ++c) psnr[c] = 10 * std::log10(255.0 * 255.0 * n / std::max(sum[c], 1e-9));
  return psnr;
}

// Draws each photograph of argv[4...] into the box argv[2] as
// --resample lanczos draws it, encodes it with each setting and writes the
// decoded thumbnail to argv[3]/<setting>/<photo>.ppm; rd adds the quality
// (the setting's name after "-q") and the PSNRs to each line.
int Trial(int argc, char** argv, const std::vector<Setting>& settings, bool rd) {
  int width = 0, height = 0;
  if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2) throw std::runtime_error("box WxH");
  const std::string out_dir = argv[3];
  for (const Setting& s : settings) std::filesystem::create_directories(out_dir + "/" + s.name);
  pixlette::DrawOptions draw;
  draw.resample = pixlette::Resample::kLanczos;
  for (int i = 4; i < argc; ++i) {
    const pixlette::PictureFile picture = pixlette::PictureFile::Load(argv[i]);
    const RgbImage drawn = pixlette::DrawThumbnail(picture, {width, height}, false, draw);
    const std::string stem = std::filesystem::path(argv[i]).stem().string();
    for (const Setting& s : settings) {
      const double start = ThreadSeconds();
      const std::vector<uint8_t> file = s.encode(drawn);
      const double seconds = ThreadSeconds() - start;
      const RgbImage decoded = Decode(file);
      WritePpm(decoded, out_dir + "/" + s.name + "/" + stem + ".ppm");
      if (!rd) {
        std::printf("%s %s %zu %.5f\n", s.name.c_str(), stem.c_str(), file.size(), seconds);
        continue;
      }
      const auto psnr = YccPsnr(drawn, decoded);
      const size_t cut = s.name.rfind("-q");
      std::printf("%s %s %s %zu %.5f %.3f %.3f %.3f\n", s.name.substr(0, cut).c_str(),
                  s.name.substr(cut + 2).c_str(), stem.c_str(), file.size(), seconds, psnr[0],
                  psnr[1], psnr[2]);
    }
  }
  return 0;
}

std::vector<Setting> RdSettingsAtEachQuality() {
  std::vector<Setting> settings;
  for (const int quality : {70, 75, 80, 85, 90}) {
    for (Setting& s : RdSettings(quality)) settings.push_back(std::move(s));
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "decode" && argc == 4) {
      WritePpm(Decode(ReadAll(argv[2])), argv[3]);
      return 0;
    }
    if (mode == "tune" && argc >= 5) return Trial(argc, argv, Settings(), false);
    if (mode == "rd" && argc >= 5) return Trial(argc, argv, RdSettingsAtEachQuality(), true);
    std::fprintf(stderr,
                 "usage: web-formats decode FILE OUT.ppm | tune WxH OUT_DIR PHOTO... | rd WxH "
                 "OUT_DIR PHOTO...\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "web-formats: %s\n", e.what());
    return 1;
  }
}
