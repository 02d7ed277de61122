// A thumbnail's pixels as the window's JPEG file (libjpeg, through the JPEG
// codec), the format pixlette-batch writes too unless --format says another.
#pragma once

#include <cstdint>
#include <vector>

#include "pixels/image.h"

namespace pixlette {

// A baseline JFIF file of the image at quality 1..100, as libjpeg writes it
// from its defaults (4:2:0 YCbCr, Annex K tables scaled for the quality); empty
// when the image has a side of 0. Raises EJPEG on a fatal encoder error.
std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality);

}  // namespace pixlette
