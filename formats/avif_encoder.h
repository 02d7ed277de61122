// A thumbnail's pixels as an AVIF file (libheif's AV1 encoder, aom in
// Debian 12), with the metadata blocks that HEIF holds.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "metadata/blocks.h"
#include "pixels/image.h"

namespace pixlette {

// The encoder's choices beside the quality. The defaults are what
// pixlette-batch writes, chosen by bench/web-formats-bench.sh (the figures are
// in docs/benchmarks.md); the benchmark's tuning tool tries others.
struct AvifTuning {
  // aom's speed, 0 (slowest) .. 9, or kSpeedBySize: 5 for a thumbnail of
  // at most kSmallPixels, 6 for a larger one. Speed 5 gives 0.0014-0.0016
  // more SSIM at the same size (about 5 % fewer bytes at an equal SSIM) for
  // four to six times the encode: about 35 ms a thumbnail at 128 x 128, but
  // 265 ms at 400 x 300, which would put pixlette-batch near vipsthumbnail's
  // own time. 7 and 8 save little time over 6 and lose as much SSIM again.
  static constexpr int kSpeedBySize = -1;
  static constexpr int64_t kSmallPixels = 128 * 128;
  int speed = kSpeedBySize;
  // aom's own options (aomenc's names without the dashes), handed on through
  // libheif's "aom:" parameters, which libheif does not check: a name aom
  // does not know is silently without effect. None by default; the
  // benchmark's rate-distortion trial weighs them.
  std::vector<std::pair<std::string, std::string>> aom_options;
};

// An 8-bit 4:2:0 AVIF file of the image at libheif's quality 1..100
// (clamped; aom's cq-level is (100 - quality) x 63 / 100), encoded by one
// thread. exif is added as the EXIF item and xmp as the XMP item of the
// picture; icc becomes its colour profile (beside the nclx box that tells
// how its YCbCr is read); iptc has no place in HEIF and is left out. Raises
// EEncodeError when libheif or aom refuses the image.
std::vector<uint8_t> EncodeAvif(const RgbImage& image, int quality,
                                const MetadataBlocks& metadata = {}, const AvifTuning& tuning = {});

}  // namespace pixlette
