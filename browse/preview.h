// The preview area's picture: the clicked file at the size its thumbnail
// will have, centred in the 400 x 300 area.
#pragma once

#include <QImage>
#include <QRect>

#include "thumbnail/geometry.h"
#include "thumbnail/picture.h"

namespace pixlette {

// The picture drawn into a size.width x size.height image by the very decode
// and nearest-neighbour sampling that make its thumbnail, so the preview shows
// the thumbnail's own pixels. Raises what DecodeStretched raises.
QImage DrawPreview(const PictureFile& picture, ThumbSize size);

// Where an image of that size stands in the preview area: centred on
// (200, 150), each half with its fraction dropped, as the area's own
// coordinates (0, 0 its top-left corner).
QRect PreviewRect(ThumbSize size);

}  // namespace pixlette
