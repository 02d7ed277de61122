// The preview area's picture: the clicked file as its thumbnail will be,
// centred in the 400 x 300 area.
#pragma once

#include <QImage>
#include <QRect>

#include "formats/picture_file.h"
#include "thumbnail/draw.h"
#include "thumbnail/geometry.h"

namespace pixlette {

// The picture's thumbnail for the box, by the very drawing that makes the
// thumbnail file (DrawThumbnail), so the preview shows the thumbnail's own
// pixels at its own size (ThumbnailSizeOf): turned upright with auto_orient,
// the box itself with draw.crop. On a screen of more (or fewer) device pixels
// to the pixel, the same thumbnail drawn at that many device pixels (the
// image's devicePixelRatio), so that it stays sharp instead of being blown
// up: its size in pixels is the thumbnail's all the same. The picture must
// have both sides non-zero. Raises what the drawing raises.
QImage DrawPreview(const PictureFile& picture, ThumbSize box, bool auto_orient,
                   const DrawOptions& draw, qreal device_pixel_ratio = 1);

// Where an image of that size stands in the preview area: centred on
// (200, 150), each half with its fraction dropped, as the area's own
// coordinates (0, 0 its top-left corner).
QRect PreviewRect(ThumbSize size);

}  // namespace pixlette
