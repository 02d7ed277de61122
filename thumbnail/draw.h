// The making of a thumbnail's pixels, one pipeline for every format: the
// picture's decoder hands on its rows, reduced on load where it can (JPEG's
// DCT scaling, libwebp's scaled decode, a HEIF file's embedded thumbnail);
// an HDR picture's are tone-mapped to SDR, a transparent one's laid on the
// background (or, with DrawOptions::keep_alpha, premultiplied and kept),
// those of a picture far larger than the target averaged in blocks; the
// resampler (nearest neighbour or Lanczos-3) makes the target of
// the whole picture or of its centre cut to the box; the colours go through
// the picture's ICC profile into sRGB where asked; the result is turned
// upright. Only the window's own drawing of a JPEG picture, stretched by
// nearest neighbour, is its codec's (PictureDecoder::DrawStretched).
#pragma once

#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "pixels/image.h"
#include "pixels/resample.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

// The thumbnail of the decoder's picture at target (its upright size, both
// sides at least 1), turned as the EXIF orientation (1..8) says. Only a few
// rows of the decoded picture are held at a time. With nearest neighbour,
// the whole picture and a JPEG picture's colours as stored, the window's
// drawing, byte for byte. With options.keep_alpha, a picture with an alpha
// channel keeps it as the image's alpha plane (none where every pixel comes
// out opaque). Raises what the decoder raises (EPictureError, EJPEG); the
// decoder's Notes() then tell what its decode met.
RgbImage DrawPicture(PictureDecoder& decoder, ThumbSize target, const DrawOptions& options,
                     int orientation = 1);

// The pixels of the loaded picture's thumbnail for the box, upright: what
// a thumbnail file is encoded from, and what the window's preview shows.
// With auto_orient the box is fitted against the size the picture's EXIF
// orientation turns it to (none for HEIF, which its decode turns); with
// draw.crop the thumbnail is the box itself, otherwise the box fitted. The
// picture must have both sides non-zero. Raises what DrawPicture raises.
RgbImage DrawThumbnail(const PictureFile& picture, ThumbSize box, bool auto_orient,
                       const DrawOptions& draw);

// The size of the thumbnail DrawThumbnail draws for the box, upright, found
// without drawing it.
ThumbSize ThumbnailSizeOf(const PictureFile& picture, ThumbSize box, bool auto_orient,
                          const DrawOptions& draw);

}  // namespace pixlette
