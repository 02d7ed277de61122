// A thumbnail as file managers show it: upright, in sRGB, reduced smoothly,
// transparency kept, never larger than the picture. pixlette-batch's
// --thumbnail-cache and pixlette-thumbnailer draw every one this way.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/picture_file.h"
#include "pixels/image.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

// The drawing: Lanczos-3 from a decode reduced down to the thumbnail's own
// size, colours through the picture's profile into sRGB, the whole picture,
// its transparency kept.
DrawOptions DesktopDrawing();

// The side of the square box that a picture of width x height is fitted
// into for a thumbnail of at most side x side: side, or the picture's
// longer side where that is less, so that a small picture keeps its size.
int32_t DesktopBox(int32_t side, int32_t width, int32_t height);

// The loaded picture's thumbnail of at most side x side (both sides of the
// picture non-zero). Raises what the drawing raises.
RgbImage DrawDesktopThumbnail(const PictureFile& picture, int32_t side);

// The picture's type as shared-mime-info names it: "image/jpeg",
// "image/png", "image/webp", "image/avif" for a HEIF file of AV1 pictures
// (its major brand "avif" or "avis", or "mif1" with "avif" among the first
// compatible brands, as shared-mime-info tells them), "image/heif" for any
// other HEIF file; empty for a format without one type of its own.
std::string_view PictureMimeType(const PictureFile& picture);

}  // namespace pixlette
