// A thumbnail's pixels as a lossy WebP file (libwebp), with the metadata
// blocks that WebP holds in chunks of their own (libwebpmux).
#pragma once

#include <cstdint>
#include <vector>

#include "metadata/blocks.h"
#include "pixels/image.h"

namespace pixlette {

// The encoder's choices beside the quality. The defaults are what
// pixlette-batch writes, chosen by bench/web-formats-bench.sh (the figures are
// in docs/benchmarks.md); the benchmark's tuning tool tries others.
struct WebpTuning {
  // libwebp's method, 0 (fastest) .. 6 (smallest): 5 and 6 make a
  // thumbnail 3-6 % smaller only by losing SSIM (0.003 at quality 80), 2
  // is larger and worse; 4 gives the best SSIM of all.
  int method = 4;
  // Sharp RGB to YUV conversion: 6-7 % larger files at no better SSIM, and
  // half as much encode time again.
  bool sharp_yuv = false;
  // libwebp's spatial noise shaping 0..100 and loop filter 0..100, at
  // libwebp's defaults: no pair the trial tried gave smaller files at as
  // high an SSIM.
  int sns_strength = 50;
  int filter_strength = 60;
  // The rest of libwebp's choices that act without a target size, at
  // libwebp's defaults; the benchmark's rate-distortion trial weighs them.
  int autofilter = 0;
  int filter_sharpness = 0;
  int filter_type = 1;
  int segments = 4;
  int preprocessing = 0;
};

// A lossy WebP file of the image at libwebp's quality 1..100 (clamped), on
// the calling thread only. Each non-empty block that WebP holds is embedded:
// exif as the EXIF chunk, xmp as "XMP ", icc as ICCP, with the VP8X header
// that announces them; iptc has no place in WebP and is left out. Without
// any of them the file is the plain RIFF/VP8 one. Raises EEncodeError
// when libwebp refuses the image (a side of 0, or past 16383).
std::vector<uint8_t> EncodeWebp(const RgbImage& image, int quality,
                                const MetadataBlocks& metadata = {}, const WebpTuning& tuning = {});

}  // namespace pixlette
