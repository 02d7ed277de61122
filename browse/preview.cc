#include "browse/preview.h"

#include <algorithm>
#include <cstring>

#include "thumbnail/draw.h"

namespace pixlette {
namespace {

QImage ImageOf(const RgbImage& drawn) {
  QImage image(drawn.width, drawn.height, QImage::Format_RGB888);
  const size_t row_bytes = static_cast<size_t>(drawn.width) * 3;
  for (int y = 0; y < drawn.height; ++y) {
    std::memcpy(image.scanLine(y), drawn.pixels.data() + y * row_bytes, row_bytes);
  }
  return image;
}

}  // namespace

QImage DrawPreview(const PictureFile& picture, ThumbSize box, bool auto_orient,
                   const DrawOptions& draw, qreal device_pixel_ratio) {
  if (device_pixel_ratio == 1) return ImageOf(DrawThumbnail(picture, box, auto_orient, draw));
  // The thumbnail's size in device pixels, as a label of its size holds them;
  // drawn to fill exactly that, which cuts at most a device pixel's fraction
  // off a side.
  const ThumbSize size = ThumbnailSizeOf(picture, box, auto_orient, draw);
  const QSize device = QSize(size.width, size.height) * device_pixel_ratio;
  DrawOptions filled = draw;
  filled.crop = true;
  QImage image = ImageOf(DrawThumbnail(
      picture, {std::max(1, device.width()), std::max(1, device.height())}, auto_orient, filled));
  image.setDevicePixelRatio(device_pixel_ratio);
  return image;
}

QRect PreviewRect(ThumbSize size) {
  // A 128 x 85 image stands at (136, 108), 85 / 2 giving 42.
  return QRect(200 - size.width / 2, 150 - size.height / 2, size.width, size.height);
}

}  // namespace pixlette
