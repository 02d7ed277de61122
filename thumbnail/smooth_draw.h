// The making of one thumbnail's pixels with the choices beyond the window's
// nearest-neighbour sampling: a Lanczos-3 reduction from a reduced decode,
// colours converted to sRGB through the photo's ICC profile, and a centre
// crop that fills the box.
#pragma once

#include <cstdint>
#include <span>

#include "thumbnail/geometry.h"
#include "thumbnail/jpeg_codec.h"
#include "thumbnail/picture.h"
#include "thumbnail/resample.h"

namespace pixlette {

// How a thumbnail is drawn beyond its size. The default is the window's
// drawing: nearest neighbour, colours as stored, the whole picture.
struct DrawOptions {
  Resample resample = Resample::kNearest;
  // Colours through the photo's embedded ICC profile into sRGB; a photo
  // without one is drawn as it is.
  bool to_srgb = false;
  // The centre of the photo cut to the target's aspect ratio, so that the
  // thumbnail fills it without stretching; otherwise the whole photo is
  // stretched over the target.
  bool crop = false;
  // What a transparent part of a picture (PNG, WebP, HEIF with alpha) is
  // laid on, red, green and blue: white, so that transparency never turns
  // black. JPEG has no transparency.
  uint32_t background = kWhite;
  static constexpr uint32_t kWhite = 0xFFFFFF;
  // Transparency kept as the thumbnail's alpha plane, for a format that holds
  // it (PNG), instead of being laid on the background: the colours are
  // resampled premultiplied by their alpha, so that no fringe of the
  // transparent pixels' hidden colours shows. A thumbnail that comes out
  // opaque everywhere has no alpha plane.
  bool keep_alpha = false;
  // How much larger than the target, at least, a decode reduced on load
  // stays in each direction, for Lanczos: 2 weighs twice the target's
  // pixels; 1 lets a JPEG be decoded at an eighth of its size far more
  // often, for thumbnails made by the thousand (the file managers' cache),
  // at a little of the sharpness.
  int decode_margin = 2;

  // Whether the drawing is the window's: nearest neighbour, colours as
  // stored, the whole picture. The background is not asked: the window
  // keeps it white.
  bool Plain() const { return resample == Resample::kNearest && !to_srgb && !crop; }

  // pixlette-batch's --smooth, the window's smooth drawing: Lanczos-3 from a
  // reduced decode, colours into sRGB.
  void SetSmooth() {
    resample = Resample::kLanczos;
    to_srgb = true;
  }

  bool operator==(const DrawOptions&) const = default;
};

// The thumbnail of a JPEG file (its bytes), turned upright as the EXIF
// orientation (1..8) says, at target (its upright size, both sides at least
// 1). With the default options it is byte for byte DecodeStretched's, turned.
// Only a few rows of the decoded picture are held at a time. Raises EJPEG
// "JPEG エラー #%d" on a fatal decoder error; notes, when given, learn of
// data that ended before the rows drawn did.
RgbImage DrawThumbnail(std::span<const uint8_t> jpeg, ThumbSize target, const DrawOptions& options,
                       int orientation = 1, DecodeNotes* notes = nullptr);

// The resampler's finished target (samples of `layout`) as red, green and
// blue, through the ICC profile when one is given, turned as the EXIF
// orientation says: the last steps of every drawing that resamples.
RgbImage UprightRgb(const Resampler& made, jpeg::SampleLayout layout,
                    std::span<const uint8_t> icc_profile, int orientation);

// How much the decoder reduces a picture of which `part` (width x height)
// becomes a target x target thumbnail: the smallest eighths (1..8) that
// leave the part at least margin times the target's size in each direction,
// or 8 where the photo is too small for that.
int DecodeEighths(ThumbSize part, ThumbSize target, int margin = 2);

}  // namespace pixlette
