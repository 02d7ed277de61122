#include "thumbnail/decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace pixlette {
namespace {

bool StartsWith(std::span<const uint8_t> data, size_t offset, std::string_view bytes) {
  return data.size() >= offset + bytes.size() &&
         std::memcmp(data.data() + offset, bytes.data(), bytes.size()) == 0;
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The brands of an ISO-BMFF file that libheif reads: HEVC-coded HEIF
// (HEIC), the plain HEIF image brands, and AV1-coded AVIF.
bool IsHeifBrand(const uint8_t* brand) {
  static constexpr std::array<std::string_view, 12> kBrands = {
      "heic", "heix", "hevc", "hevx", "heim", "heis", "hevm", "hevs", "mif1", "msf1", "avif",
      "avis"};
  return std::any_of(kBrands.begin(), kBrands.end(), [&](std::string_view known) {
    return std::memcmp(brand, known.data(), 4) == 0;
  });
}

// An "ftyp" box first, whose major brand or one of whose compatible brands
// is a HEIF one.
bool IsHeif(std::span<const uint8_t> data) {
  if (!StartsWith(data, 4, "ftyp") || data.size() < 16) return false;
  if (IsHeifBrand(data.data() + 8)) return true;
  // The compatible brands follow the major brand and the minor version, to
  // the end of the box (or of what was read of it).
  const size_t box_end = std::min<size_t>(BigEndian32(data.data()), data.size());
  for (size_t brand = 16; brand + 4 <= box_end; brand += 4) {
    if (IsHeifBrand(data.data() + brand)) return true;
  }
  return false;
}

}  // namespace

PictureFormat SniffFormat(std::span<const uint8_t> head) {
  if (StartsWith(head, 0, "\xFF\xD8\xFF")) return PictureFormat::kJpeg;
  if (StartsWith(head, 0, "\x89PNG\r\n\x1A\n")) return PictureFormat::kPng;
  if (StartsWith(head, 0, "RIFF") && StartsWith(head, 8, "WEBP")) return PictureFormat::kWebp;
  if (IsHeif(head)) return PictureFormat::kHeif;
  return PictureFormat::kUnknown;
}

const char* FormatName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kJpeg:
      return "JPEG";
    case PictureFormat::kHeif:
      return "HEIF";
    case PictureFormat::kWebp:
      return "WebP";
    case PictureFormat::kPng:
      return "PNG";
    case PictureFormat::kUnknown:
      break;
  }
  return "?";
}

EPictureError::EPictureError(PictureFormat format, const std::string& reason)
    : EInvalidGraphic(std::string(FormatName(format)) + " エラー: " + reason,
                      Words("damaged or unreadable %s data: %s", {FormatName(format), reason})) {}

std::unique_ptr<PictureDecoder> OpenDecoder(PictureFormat format, std::span<const uint8_t> data) {
  switch (format) {
    case PictureFormat::kHeif:
      return OpenHeifDecoder(data);
    case PictureFormat::kWebp:
      return OpenWebpDecoder(data);
    case PictureFormat::kPng:
      return OpenPngDecoder(data);
    case PictureFormat::kJpeg:
    case PictureFormat::kUnknown:
      break;
  }
  throw std::invalid_argument("OpenDecoder: no decoder of this interface for the format");
}

}  // namespace pixlette
