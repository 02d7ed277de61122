// The thumbnail fit rule and the limits of the maximum width and height
// fields (txtSizeX, txtSizeY).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pixels/image.h"

namespace pixlette {

// The size of a width x height picture scaled to touch the max_width x
// max_height box on one side, aspect kept, in truncating integer arithmetic.
// Smaller pictures are enlarged. A very long, thin picture can get a side of
// 0; that is left to the caller. Callers skip pictures with a side of 0
// before asking; for them the answer is 0 x 0.
ThumbSize FitToBox(int32_t max_width, int32_t max_height, int32_t width, int32_t height);

// The thumbnail's size: FitToBox, except that a side that comes out as 0 (a
// very long, thin picture) gets 1 pixel, so every thumbnail written is a
// picture and not an empty file.
ThumbSize FitThumbnailToBox(int32_t max_width, int32_t max_height, int32_t width, int32_t height);

// The largest part of a width x height picture that has the box's aspect
// ratio, cut from its centre: what fills a box_width x box_height thumbnail
// exactly. The cut side is rounded to the nearest pixel and kept at least 1;
// where the cut leaves an odd pixel over, the extra one is on the right or at
// the bottom. All sides positive.
PixelRect CentreCrop(int32_t box_width, int32_t box_height, int32_t width, int32_t height);

inline constexpr int32_t kMaxThumbWidth = 400;   // the preview area's width
inline constexpr int32_t kMaxThumbHeight = 300;  // the preview area's height

// What a size field does with a value out of its range: tell the user, then
// put the bound in its place.
struct SizeFieldReset {
  std::string notice;      // for the information box
  std::string reset_text;  // the field's new text
  int32_t value = 0;       // the value of reset_text
  friend bool operator==(const SizeFieldReset&, const SizeFieldReset&) = default;
};

// The checks run on every change of txtSizeX / txtSizeY: nothing for a value
// in 1..400 (1..300), the notice and the bound for any other integer. Raises
// EConvertError "'%s' は整数ではありません" when the text is not an integer.
std::optional<SizeFieldReset> CheckSizeX(const std::string& text);
std::optional<SizeFieldReset> CheckSizeY(const std::string& text);

}  // namespace pixlette
