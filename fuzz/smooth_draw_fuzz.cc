// A file's bytes as a JPEG file through pixlette-batch's smooth drawing: the
// reduced decode (at 1/8, a progressive file without its detail scans), the
// Lanczos-3 reduction, the colour conversion through an embedded profile and
// the centre crop. Every input either gives pixels of the target's size or fails
// with the program's own exception; anything else (a crash, a sanitizer
// report, another exception, an allocation past the fuzzer's limit) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors.h"
#include "formats/decoder.h"
#include "formats/registry.h"
#include "fuzz/fuzz_check.h"
#include "thumbnail/draw.h"

using pixlette::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  SetDecoderMemoryLimit(size_t{256} << 20);
  // The choices and the target vary with the input, so that the decoder
  // meets every reduction and the filter many ratios.
  const DrawOptions options{Resample::kLanczos, size % 2 == 0, size % 3 == 0};
  const ThumbSize target{static_cast<int32_t>(1 + size % 40),
                         static_cast<int32_t>(1 + size / 40 % 30)};
  const int orientation = static_cast<int>(1 + size % 8);
  try {
    const RgbImage image =
        DrawPicture(*kJpegInput.open(std::span(data, size)), target, options, orientation);
    Check(image.width == target.width && image.height == target.height, "drawn size");
    Check(image.pixels.size() == static_cast<size_t>(image.width) * image.height * 3,
          "pixels of the drawn size");
  } catch (const Exception&) {
    // What an unreadable original raises; the batch reports it and goes on.
  }
  return 0;
}
