// A file's bytes through the HEIC/HEIF and AVIF decoder: opened, then
// decoded at full size and at a smaller size that lets an embedded thumbnail
// serve, into a sink that checks what it is handed. Every input either
// decodes to rows that agree with the frame and the header or fails with the
// program's own exception; anything else (a crash, a sanitizer report,
// another exception, an allocation past the fuzzer's limit, a check below)
// is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "core/errors.h"
#include "formats/decoder.h"
#include "fuzz/fuzz_check.h"

namespace {

using pixlette::DecodedFrame;
using pixlette::ThumbSize;
using pixlette::fuzz::Check;

// What a HEIF frame is beside any decoder's: RGB or RGBA, and where it is
// an embedded thumbnail, the picture's aspect within two pixels.
void CheckHeifFrame(const DecodedFrame& frame, ThumbSize picture) {
  Check(frame.channels == 3 || frame.channels == 4, "RGB or RGBA");
  if (frame.width == picture.width && frame.height == picture.height) return;
  const int64_t cross =
      int64_t{frame.height} * picture.width - int64_t{frame.width} * picture.height;
  Check((cross < 0 ? -cross : cross) <= 2 * std::max(picture.width, picture.height),
        "a thumbnail within two pixels of the picture's aspect");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  SetDecoderMemoryLimit(size_t{256} << 20);
  try {
    const auto decoder = pixlette::FindInputFormat("HEIF")->open(std::span(data, size));
    const ThumbSize picture = decoder->Size();
    Check(picture.width > 0 && picture.height > 0, "a picture with pixels");
    Check(decoder->Orientation() == 1, "HEIF turned by the decode alone");
    const ThumbSize small{std::max(1, picture.width / 4), std::max(1, picture.height / 4)};
    for (const ThumbSize at_least : {small, picture}) {
      const bool half = size % 2 == 1;
      pixlette::fuzz::CheckingSink sink(
          picture, at_least,
          [half](int32_t height) {
            return std::pair<int32_t, int32_t>{height / 3, half ? (height + 1) / 2 : height};
          },
          [picture](const DecodedFrame& frame) { CheckHeifFrame(frame, picture); });
      decoder->Decode(at_least, sink);
      sink.CheckFinished();
    }
  } catch (const Exception&) {
    // What an unreadable original raises; the batch reports it and goes on.
  }
  return 0;
}
