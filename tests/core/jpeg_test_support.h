// Helpers of the codec tests: the libjpeg command-line tools (cjpeg, djpeg)
// as the oracle, PNM files, synthetic pictures and a JPEG marker walk.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/picture_file.h"
#include "tests/core/test_support.h"

namespace pixlette::test {

inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs a shell command and answers what it wrote to standard output. djpeg
// exits with 2 after a warning (a file that ends early), which counts as done.
inline std::string RunTool(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::string output;
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2)) {
    throw std::runtime_error("failed (is libjpeg-turbo-progs installed?): " + command);
  }
  return output;
}

// A P5 (grey, spread to three equal samples) or P6 file with maxval 255.
inline RgbImage ParsePnm(const std::string& bytes) {
  RgbImage image;
  char kind = 0;
  int maxval = 0, consumed = 0;
  if (std::sscanf(bytes.c_str(), "P%c %d %d %d%n", &kind, &image.width, &image.height, &maxval,
                  &consumed) != 4 ||
      maxval != 255 || (kind != '5' && kind != '6')) {
    throw std::runtime_error("not a PNM file this test reads");
  }
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  const size_t start = consumed + 1;  // one blank after maxval
  if (bytes.size() < start + pixels * (kind == '6' ? 3 : 1)) throw std::runtime_error("short PNM");
  if (kind == '6') {
    image.pixels.assign(bytes.begin() + start, bytes.begin() + start + pixels * 3);
  } else {
    image.pixels.reserve(pixels * 3);
    for (size_t i = 0; i < pixels; ++i)
      image.pixels.insert(image.pixels.end(), 3, bytes[start + i]);
  }
  return image;
}

inline void WritePpm(const std::filesystem::path& path, const RgbImage& image) {
  std::string bytes =
      "P6\n" + std::to_string(image.width) + " " + std::to_string(image.height) + "\n255\n";
  bytes.append(image.pixels.begin(), image.pixels.end());
  WriteFile(path, bytes);
}

// A photo-like picture: colour ramps, hard edges and noise, so that the
// decoder's upsampling and smoothing and the encoder's tables all matter.
inline RgbImage SyntheticPhoto(int32_t width, int32_t height, uint32_t seed = 1) {
  RgbImage image{width, height, {}};
  image.pixels.resize(static_cast<size_t>(width) * height * 3);
  uint32_t state = seed;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 27) - 16;
  };
  auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = clamp(x * 255 / std::max(width - 1, 1) + noise());
      p[1] = clamp(y * 255 / std::max(height - 1, 1) + noise());
      p[2] = clamp(((x / 7 + y / 5) % 2 ? 210 : 30) + noise());
    }
  }
  return image;
}

// The image djpeg decodes from the file, with its extra arguments.
inline RgbImage DjpegDecode(const std::filesystem::path& jpeg, const std::string& options = "") {
  return ParsePnm(RunTool("djpeg -pnm " + options + " " + ShellQuote(jpeg.string())));
}

// Writes `image` as a JPEG with cjpeg and the given options.
inline std::filesystem::path CjpegEncode(const std::filesystem::path& ppm_dir,
                                         const std::string& name, const RgbImage& image,
                                         const std::string& options) {
  const auto ppm = ppm_dir / (name + ".ppm");
  WritePpm(ppm, image);
  const auto jpeg = ppm_dir / name;
  RunTool("cjpeg " + options + " -outfile " + ShellQuote(jpeg.string()) + " " +
          ShellQuote(ppm.string()));
  return jpeg;
}

// The kinds of JPEG file whose decode takes a way of its own through libjpeg,
// as cjpeg makes them: each chroma sampling, restart markers, progressive and
// arithmetic coding, RGB and grey. The decoder's tests make each of the same
// photo and hold what the decoder gives to djpeg's decode of it, or to its
// own full decode.
struct JpegKind {
  const char* name;
  const char* options;  // cjpeg's
  bool grey;            // decoded to one sample a pixel
};
inline constexpr JpegKind kJpegKinds[] = {
    {"baseline_420", "-sample 2x2", false},
    {"baseline_422", "-sample 2x1", false},
    {"baseline_444", "-sample 1x1", false},
    {"baseline_440", "-sample 1x2", false},
    {"restarts_420", "-sample 2x2 -restart 1", false},
    // Read at 1/8 without the scans of their full-resolution components'
    // detail (formats/jpeg_scans.h).
    {"progressive_420", "-sample 2x2 -progressive", false},
    {"progressive_422", "-sample 2x1 -progressive", false},
    {"progressive_422_restarts", "-sample 2x1 -progressive -restart 1", false},
    {"progressive_444", "-sample 1x1 -progressive", false},
    {"progressive_rgb", "-rgb -progressive", false},
    {"grayscale_progressive", "-grayscale -progressive", true},
    {"arithmetic_420", "-sample 2x2 -arithmetic", false},
    {"arithmetic_progressive", "-sample 2x1 -arithmetic -progressive", false},
    {"grayscale", "-grayscale", true},
};

// Nearest-neighbour sampling of a full-size picture, the way the codec picks
// source pixels (the centre of each target pixel).
inline RgbImage SampleNearest(const RgbImage& source, int32_t width, int32_t height) {
  RgbImage image{width, height, {}};
  for (int32_t y = 0; y < height; ++y) {
    const int64_t sy = (2 * int64_t{y} + 1) * source.height / (2 * int64_t{height});
    for (int32_t x = 0; x < width; ++x) {
      const int64_t sx = (2 * int64_t{x} + 1) * source.width / (2 * int64_t{width});
      const uint8_t* p = &source.pixels[(sy * source.width + sx) * 3];
      image.pixels.insert(image.pixels.end(), p, p + 3);
    }
  }
  return image;
}

// One marker segment of a JPEG file: the marker byte and its payload.
struct Segment {
  uint8_t marker = 0;
  std::vector<uint8_t> payload;
};

// The segments up to and including SOS, then EOI if the file ends with it.
inline std::vector<Segment> Segments(const std::vector<uint8_t>& jpeg) {
  std::vector<Segment> segments;
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return segments;
  segments.push_back({0xD8, {}});
  size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const uint8_t marker = jpeg[at + 1];
    const size_t length = jpeg[at + 2] * 256u + jpeg[at + 3];
    if (at + 2 + length > jpeg.size()) break;
    segments.push_back({marker, {jpeg.begin() + at + 4, jpeg.begin() + at + 2 + length}});
    at += 2 + length;
    if (marker == 0xDA) break;
  }
  if (jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == 0xFF && jpeg.back() == 0xD9) {
    segments.push_back({0xD9, {}});
  }
  return segments;
}

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// One IFD0 entry of a crafted TIFF block; a SHORT value sits at the start of
// the 4-byte value field.
struct IfdEntry {
  uint16_t tag = 0;
  uint16_t type = 3;  // SHORT
  uint32_t count = 1;
  uint16_t value = 0;
};

// A TIFF block (the EXIF data after "Exif\0\0") with IFD0 at ifd_offset
// (8: right after the header) holding the entries.
inline std::vector<uint8_t> TiffBlock(bool big_endian, const std::vector<IfdEntry>& entries,
                                      uint32_t ifd_offset = 8) {
  std::vector<uint8_t> out;
  auto put16 = [&](uint16_t v) {
    if (big_endian) {
      out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    } else {
      out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    }
  };
  auto put32 = [&](uint32_t v) {
    if (big_endian) {
      put16(static_cast<uint16_t>(v >> 16));
      put16(static_cast<uint16_t>(v));
    } else {
      put16(static_cast<uint16_t>(v));
      put16(static_cast<uint16_t>(v >> 16));
    }
  };
  out.push_back(big_endian ? 'M' : 'I');
  out.push_back(big_endian ? 'M' : 'I');
  put16(42);
  put32(ifd_offset);
  put16(static_cast<uint16_t>(entries.size()));
  for (const IfdEntry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    put16(e.value);
    put16(0);
  }
  put32(0);  // no next IFD
  return out;
}

// An APP1 segment, marker included, of "Exif\0\0" and the TIFF block.
inline std::vector<uint8_t> ExifSegment(const std::vector<uint8_t>& tiff) {
  const size_t length = 2 + 6 + tiff.size();
  std::vector<uint8_t> out = {0xFF,
                              0xE1,
                              static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length),
                              'E',
                              'x',
                              'i',
                              'f',
                              0,
                              0};
  out.insert(out.end(), tiff.begin(), tiff.end());
  return out;
}

// The JPEG file with the segment put right after its start-of-image marker,
// where cameras write their EXIF block.
inline std::vector<uint8_t> SpliceAfterSoi(const std::vector<uint8_t>& jpeg,
                                           const std::vector<uint8_t>& segment) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// An ICC profile as the APP2 "ICC_PROFILE" segments that carry it, markers
// included, cut into `pieces` nearly equal parts numbered 1..pieces.
inline std::vector<uint8_t> IccSegments(const std::vector<uint8_t>& profile, int pieces) {
  std::vector<uint8_t> out;
  const size_t part = (profile.size() + pieces - 1) / pieces;
  for (int i = 0; i < pieces; ++i) {
    const size_t begin = std::min(profile.size(), part * i);
    const size_t end = std::min(profile.size(), begin + part);
    const size_t length = 2 + 12 + 2 + (end - begin);
    out.insert(out.end(),
               {0xFF, 0xE2, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    const char tag[] = "ICC_PROFILE";  // with its terminating zero
    out.insert(out.end(), tag, tag + sizeof tag);
    out.push_back(static_cast<uint8_t>(i + 1));
    out.push_back(static_cast<uint8_t>(pieces));
    out.insert(out.end(), profile.begin() + begin, profile.begin() + end);
  }
  return out;
}

// Where Debian's icc-profiles-free puts its profiles.
inline std::vector<uint8_t> FreeIccProfile(const std::string& name) {
  const std::string bytes = ReadFile("/usr/share/color/icc/" + name);
  return {bytes.begin(), bytes.end()};
}

// A picture of four flat quarters, so that a thumbnail's corners show which
// way it was turned.
struct Quarters {
  uint8_t top_left, top_right, bottom_left, bottom_right;  // grey levels
};
inline RgbImage QuartersImage(int32_t width, int32_t height, const Quarters& q) {
  RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const uint8_t v =
          bottom ? (right ? q.bottom_right : q.bottom_left) : (right ? q.top_right : q.top_left);
      const size_t i = (static_cast<size_t>(y) * width + x) * 3;
      image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = v;
    }
  }
  return image;
}

// The grey level of a pixel (the red sample) of an image.
inline int GreyAt(const RgbImage& image, int32_t x, int32_t y) {
  return image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
}

}  // namespace pixlette::test
