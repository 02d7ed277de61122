#include "desktop/desktop_thumbnail.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "thumbnail/draw.h"

namespace pixlette {

DrawOptions DesktopDrawing() {
  DrawOptions draw;
  draw.SetSmooth();
  draw.keep_alpha = true;
  // Made by the thousand, and shown at once: the time of the JPEG decode,
  // an eighth of the photo where that is still the thumbnail's size, weighs
  // more than the last of the sharpness (bench/desktop-bench.sh).
  draw.decode_margin = 1;
  return draw;
}

int32_t DesktopBox(int32_t side, int32_t width, int32_t height) {
  // A square box fits a picture turned a quarter as it fits it unturned.
  return std::min(side, std::max(width, height));
}

RgbImage DrawDesktopThumbnail(const PictureFile& picture, int32_t side) {
  const int32_t box = DesktopBox(side, picture.Width(), picture.Height());
  return DrawThumbnail(picture, {box, box}, true, DesktopDrawing());
}

std::string_view PictureMimeType(const PictureFile& picture) {
  // By the format's name; HEIF's pictures are told apart below. A camera's
  // RAW file has a type of its maker's, which the file does not tell: none.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"JPEG", "image/jpeg"},
      {"PNG", "image/png"},
      {"WebP", "image/webp"},
      {"JPEG XL", "image/jxl"},
      {"TIFF", "image/tiff"},
      {"GIF", "image/gif"},
  };
  const std::string_view format = picture.Format().name;
  for (const auto& [name, type] : kTypes) {
    if (format == name) return type;
  }
  if (format != "HEIF") return "";
  const std::vector<uint8_t>& data = picture.Data();
  const auto brand_at = [&](size_t offset, const char* brand) {
    return data.size() >= offset + 4 && std::memcmp(data.data() + offset, brand, 4) == 0;
  };
  const bool avif = brand_at(8, "avif") || brand_at(8, "avis") ||
                    (brand_at(8, "mif1") &&
                     (brand_at(16, "avif") || brand_at(20, "avif") || brand_at(24, "avif")));
  return avif ? "image/avif" : "image/heif";
}

}  // namespace pixlette
