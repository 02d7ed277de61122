// What every thumbnail of a run is made with, besides its name.
#pragma once

#include <cstdint>

#include "formats/registry.h"
#include "metadata/policy.h"
#include "pixels/resample.h"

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

  // pixlette-batch's --smooth, the window's smooth drawing: Lanczos-3 from a
  // reduced decode, colours into sRGB.
  void SetSmooth() {
    resample = Resample::kLanczos;
    to_srgb = true;
  }

  bool operator==(const DrawOptions&) const = default;
};

// How a thumbnail's pixels become its file: the format, the quality (1..100,
// each encoder's own scale) and the metadata carried along.
struct EncodeChoices {
  int quality = 80;
  // The thumbnail file's format: never null. JPEG is the forerunner's, and
  // the window's unless its options menu chooses another.
  const OutputFormat* format = &kJpegOutput;
  MetadataPolicy metadata = MetadataPolicy::kNone;

  bool operator==(const EncodeChoices&) const = default;
};

// The box and the quality of every thumbnail of a batch.
struct ThumbnailSettings {
  int32_t max_width = 128;
  int32_t max_height = 128;
  int quality = 80;  // 1..100
  // Turn each thumbnail upright as its original's EXIF orientation says, the
  // box fitted against the turned size. The window never does.
  bool auto_orient = false;
  // How each thumbnail is drawn: the resampler, the colours, the crop. The
  // window keeps the defaults, its nearest-neighbour drawing.
  DrawOptions draw{};
  const OutputFormat* format = &kJpegOutput;  // never null
  MetadataPolicy metadata = MetadataPolicy::kNone;

  EncodeChoices Encode() const { return {quality, format, metadata}; }

  bool operator==(const ThumbnailSettings&) const = default;
};

}  // namespace pixlette
