// Turning and mirroring an image as an EXIF orientation says, so that it
// stands upright.
#pragma once

#include "pixels/image.h"

namespace pixlette {

// Whether the orientation swaps width and height (5..8 turn by a quarter).
inline bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The image turned as an EXIF orientation says, so that it stands upright:
// 1 as it is, 2 mirrored left to right, 3 turned half round, 4 mirrored top to
// bottom, 5 mirrored across the falling diagonal (top-left to bottom-right), 6
// turned a quarter clockwise, 7 mirrored across the rising diagonal, 8 turned
// a quarter anticlockwise. 5..8 swap width and height; any other value is
// taken as 1. An alpha plane is turned with the colours.
RgbImage OrientImage(RgbImage image, int orientation);

}  // namespace pixlette
