// A file's bytes through the WebP decoder: opened, then decoded reduced to a
// small size and at full size, into a sink that checks what it is handed.
// Every input either decodes into a sane frame, row after row up to the end
// the sink asked for, or fails with the program's own exception; anything
// else (a crash, a sanitizer report, another exception, an allocation past
// the fuzzer's limit) is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "formats/decoder.h"
#include "fuzz/fuzz_check.h"

namespace {

using pixlette::fuzz::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  // Well under the fuzzer's own memory limit, and the same for every input.
  SetDecoderMemoryLimit(size_t{256} << 20);
  try {
    const auto decoder = pixlette::FindInputFormat("WebP")->open(std::span(data, size));
    const ThumbSize picture = decoder->Size();
    Check(picture.width >= 1 && picture.height >= 1, "a picture of at least one pixel");
    Check(decoder->Orientation() >= 1 && decoder->Orientation() <= 8, "orientation 1..8");
    // A small box that varies with the input, then the full size; the sink
    // stops the rows short by a few that vary too.
    const ThumbSize box{static_cast<int32_t>(1 + size % 37), static_cast<int32_t>(1 + size % 23)};
    for (const ThumbSize at_least : {box, picture}) {
      // The rows stop short by a few that vary with the input.
      const auto cut = static_cast<int32_t>(size % 5);
      fuzz::CheckingSink sink(
          picture, at_least,
          [cut](int32_t height) {
            const int32_t end = height - std::min(cut, height - 1);
            return std::pair<int32_t, int32_t>{end / 2, end};
          },
          [](const DecodedFrame& frame) {
            Check(frame.channels == 3 || frame.channels == 4, "RGB or RGBA");
            Check(frame.bits == 8, "8 bits a sample");
          });
      try {
        decoder->Decode(at_least, sink);
        sink.CheckFinished();
      } catch (const Exception&) {
        // A bitstream damaged past its header fails here.
      }
    }
  } catch (const Exception&) {
    // What an unreadable original raises; the batch reports it and goes on.
  }
  return 0;
}
