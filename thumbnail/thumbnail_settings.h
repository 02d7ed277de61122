// What every thumbnail of a run is made with, besides its name.
#pragma once

#include <cstdint>

#include "thumbnail/smooth_draw.h"

namespace pixlette {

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

  bool operator==(const ThumbnailSettings&) const = default;
};

}  // namespace pixlette
