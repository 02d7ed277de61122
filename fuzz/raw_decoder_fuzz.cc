// A file's bytes through the camera RAW decoder (LibRaw): told by content,
// opened, its metadata read, and decoded twice, reduced enough for the
// camera's preview to serve and at full size, which develops the raw
// samples (at half size, and at full size for a picture of up to 2 MP),
// into a sink that checks what it is handed. The memory limit is 64 MiB,
// which keeps LibRaw to pictures the fuzzer can develop many of. Every input either
// decodes to rows that agree with the frame and the picture's size or fails
// with the program's own exception; anything else (a crash, a sanitizer
// report, another exception, an allocation past the fuzzer's limit, a check
// below) is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "core/errors.h"
#include "fuzz/fuzz_check.h"
#include "formats/decoder.h"
#include "formats/registry.h"
#include "formats/raw_file.h"

namespace {

using pixlette::DecodedFrame;
using pixlette::ThumbSize;
using pixlette::fuzz::Check;

class CheckingSink : public pixlette::FrameSink {
 public:
  explicit CheckingSink(ThumbSize picture) : picture_(picture) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    Check(starts_++ == 0, "Start called once");
    Check(frame.width > 0 && frame.height > 0, "a frame with pixels");
    Check(frame.channels == 1 || frame.channels == 3, "grey or RGB");
    Check(frame.bits == 8 || frame.bits == 16, "8 or 16 bits");
    Check(frame.width <= picture_.width && frame.height <= picture_.height,
          "a frame no larger than the picture");
    frame_ = frame;
    return {frame.height / 3, frame.height};
  }

  void Row(const void* samples) override {
    Check(starts_ == 1, "rows after Start");
    Check(rows_ < frame_.height, "no row past the end");
    ++rows_;
    const size_t count = static_cast<size_t>(frame_.width) * frame_.channels;
    uint32_t sum = 0;
    for (size_t i = 0; i < count; ++i) {
      sum += frame_.bits == 8 ? static_cast<const uint8_t*>(samples)[i]
                              : static_cast<const uint16_t*>(samples)[i];
    }
    sink_ = sink_ + sum;
  }

  void CheckFinished() const {
    Check(starts_ == 1, "Start called");
    Check(rows_ == frame_.height, "every row");
  }

 private:
  ThumbSize picture_;
  DecodedFrame frame_;
  int starts_ = 0;
  int32_t rows_ = 0;
  volatile uint32_t sink_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  SetDecoderMemoryLimit(size_t{64} << 20);
  const std::span<const uint8_t> file(data, size);
  // The sniff reads any bytes without harm, whatever it answers.
  (void)IsOwnRawSignature(file);
  (void)IsTiffBasedRaw(*MemorySource(file));
  try {
    const auto decoder = FindInputFormat("RAW")->open(file);
    const ThumbSize picture = decoder->Size();
    Check(picture.width > 0 && picture.height > 0, "a picture with pixels");
    Check(decoder->Orientation() >= 1 && decoder->Orientation() <= 8, "an EXIF orientation");
    (void)decoder->Metadata();
    const ThumbSize small{std::max(1, picture.width / 8), std::max(1, picture.height / 8)};
    const bool whole = int64_t{picture.width} * picture.height <= 2'000'000;
    for (const ThumbSize at_least : {small, whole ? picture : small}) {
      CheckingSink sink(picture);
      decoder->Decode(at_least, sink);
      sink.CheckFinished();
    }
  } catch (const Exception&) {
    // What an unreadable original raises; the batch reports it and goes on.
  }
  return 0;
}
