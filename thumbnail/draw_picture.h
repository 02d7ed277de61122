// The making of a thumbnail's pixels from a picture of the formats beside
// JPEG (decoder.h): transparency laid on the background, deep samples
// resampled before they are brought to 8 bits, colours through the
// picture's profile into sRGB, the centre crop, and the turn.
#pragma once

#include "thumbnail/decoder.h"
#include "thumbnail/picture.h"
#include "thumbnail/smooth_draw.h"

namespace pixlette {

// The thumbnail of the decoder's picture at target (its upright size, both
// sides at least 1), turned as the EXIF orientation (1..8) says. Both
// resamplers read the picture reduced where the decoder can reduce on load,
// to no less than twice the target. A
// transparent part is laid on options.background before the reduction,
// which gives what resampling premultiplied samples and then laying them on
// the background would give: no dark fringes; with options.keep_alpha it is
// kept instead, as the image's alpha plane. Raises what the decoder raises
// (EPictureError).
RgbImage DrawPicture(PictureDecoder& decoder, ThumbSize target, const DrawOptions& options,
                     int orientation = 1);

// The least size the decoder may reduce a full x full picture to on load so
// that `part` of it still has at least `factor` times the target's pixels in
// each direction; full itself where no reduction leaves that much.
ThumbSize ReducedDecodeSize(ThumbSize full, PixelRect part, ThumbSize target, int factor = 2);

}  // namespace pixlette
