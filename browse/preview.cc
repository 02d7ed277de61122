#include "browse/preview.h"

#include <cstring>

#include "thumbnail/draw.h"

namespace pixlette {

QImage DrawPreview(const PictureFile& picture, ThumbSize box, bool auto_orient,
                   const DrawOptions& draw) {
  const RgbImage drawn = DrawThumbnail(picture, box, auto_orient, draw);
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
