/*
 * Walks the upright image pixel by pixel and fetches for each the stored pixel that lands there,
 * so that each target pixel is written exactly once.
 */
#include "pixels/orient.h"

#include <algorithm>

namespace pixlette {

RgbImage OrientImage(RgbImage image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const int32_t w = image.width;
  const int32_t h = image.height;
  RgbImage out;
  const bool swap = orientation >= 5;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.pixels.resize(image.pixels.size());
  out.alpha.resize(image.alpha.size());
  // An opaque picture's alpha is empty and must not be indexed.
  const bool alpha = !image.alpha.empty();
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      // The stored pixel that lands at (x, y) once turned.
      int32_t sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          // With w 4 and h 3, target (0, 0) takes stored (0, 2): the bottom-left corner comes to
          // the top left.
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      // Widened before multiplying, since a large picture's pixel index can pass 32 bits.
      const size_t from = static_cast<size_t>(sy) * w + sx;
      const size_t to = static_cast<size_t>(y) * out.width + x;
      std::copy_n(image.pixels.begin() + from * 3, 3, out.pixels.begin() + to * 3);
      if (alpha) out.alpha[to] = image.alpha[from];
    }
  }
  return out;
}

}  // namespace pixlette
