// What every thumbnail of a run is made with, besides its name.
#pragma once

#include <cstdint>

#include "thumbnail/smooth_draw.h"

namespace pixlette {

// The thumbnail file's format. JPEG is the forerunner's, and the window's
// unless its options menu chooses another.
enum class OutputFormat { kJpeg, kWebp, kAvif, kPng };

// What of the original's metadata (EXIF, XMP, IPTC, ICC profile) a thumbnail
// carries: nothing beyond its format's own header (the default), all of it,
// or only what is safe to publish.
enum class MetadataPolicy { kNone, kKeep, kPublic };

// How a thumbnail's pixels become its file: the format, the quality (1..100,
// each encoder's own scale) and the metadata carried along.
struct EncodeChoices {
  int quality = 80;
  OutputFormat format = OutputFormat::kJpeg;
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
  OutputFormat format = OutputFormat::kJpeg;
  MetadataPolicy metadata = MetadataPolicy::kNone;

  EncodeChoices Encode() const { return {quality, format, metadata}; }

  bool operator==(const ThumbnailSettings&) const = default;
};

}  // namespace pixlette
