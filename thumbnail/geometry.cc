#include "thumbnail/geometry.h"

#include <algorithm>

#include "core/convert.h"

namespace pixlette {
namespace {

// a * b / c as the fit rule forms it: product first, truncated toward zero.
// Within the fields' limits and JPEG's 65535-pixel sides the product fits in
// 32 bits; it is formed in 64 so that an odd caller gets no overflow.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) { return static_cast<int32_t>(int64_t{a} * b / c); }

std::optional<SizeFieldReset> CheckSize(const std::string& text, int32_t bound,
                                        const char* notice) {
  const int32_t value = StrToInt(text);
  if (value > 0 && value <= bound) return std::nullopt;
  // Zero and below get the same notice and the upper bound, not 1.
  return SizeFieldReset{notice, std::to_string(bound), bound};
}

}  // namespace

ThumbSize FitToBox(int32_t max_width, int32_t max_height, int32_t width, int32_t height) {
  if (width == 0 || height == 0) return {};
  ThumbSize size;
  if (height < width) {
    size = {max_width, MulDiv(max_width, height, width)};
  } else {
    size = {MulDiv(max_height, width, height), max_height};
  }
  // Both corrections start again from the picture's own sides.
  if (size.width > max_width) size = {max_width, MulDiv(max_width, height, width)};
  if (size.height > max_height) size = {MulDiv(max_height, width, height), max_height};
  return size;
}

PixelRect CentreCrop(int32_t box_width, int32_t box_height, int32_t width, int32_t height) {
  // Compared as products: the picture is wider than the box when
  // width / height > box_width / box_height.
  const int64_t wide = int64_t{width} * box_height;
  const int64_t tall = int64_t{height} * box_width;
  if (wide > tall) {
    const auto cut = static_cast<int32_t>(
        std::max<int64_t>(1, (2 * int64_t{height} * box_width + box_height) / (2 * box_height)));
    return {(width - cut) / 2, 0, cut, height};
  }
  if (tall > wide) {
    const auto cut = static_cast<int32_t>(
        std::max<int64_t>(1, (2 * int64_t{width} * box_height + box_width) / (2 * box_width)));
    return {0, (height - cut) / 2, width, cut};
  }
  return {0, 0, width, height};
}

std::optional<SizeFieldReset> CheckSizeX(const std::string& text) {
  return CheckSize(text, kMaxThumbWidth, "Widthは400まで指定できます。");
}

std::optional<SizeFieldReset> CheckSizeY(const std::string& text) {
  return CheckSize(text, kMaxThumbHeight, "Heightは300まで指定できます。");
}

ThumbSize FitThumbnailToBox(int32_t max_width, int32_t max_height, int32_t width, int32_t height) {
  ThumbSize size = FitToBox(max_width, max_height, width, height);
  if (size.width < 1) size.width = 1;
  if (size.height < 1) size.height = 1;
  return size;
}

}  // namespace pixlette
