#include "browse/preview.h"

#include <cstring>

namespace pixlette {

QImage DrawPreview(const PictureFile& picture, ThumbSize size) {
  const RgbImage drawn = DecodeStretched(picture, size.width, size.height);
  QImage image(drawn.width, drawn.height, QImage::Format_RGB888);
  const size_t row_bytes = static_cast<size_t>(drawn.width) * 3;
  for (int y = 0; y < drawn.height; ++y) {
    std::memcpy(image.scanLine(y), drawn.pixels.data() + y * row_bytes, row_bytes);
  }
  return image;
}

QRect PreviewRect(ThumbSize size) {
  return QRect(200 - size.width / 2, 150 - size.height / 2, size.width, size.height);
}

}  // namespace pixlette
