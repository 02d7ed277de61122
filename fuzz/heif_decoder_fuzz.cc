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
#include "thumbnail/picture.h"

namespace {

using pixlette::DecodedFrame;
using pixlette::ThumbSize;
using pixlette::fuzz::Check;

class CheckingSink : public pixlette::FrameSink {
 public:
  CheckingSink(ThumbSize picture, ThumbSize at_least, bool half)
      : picture_(picture), at_least_(at_least), half_(half) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    Check(starts_++ == 0, "Start called once");
    Check(frame.width > 0 && frame.height > 0, "a frame with pixels");
    Check(frame.channels == 3 || frame.channels == 4, "RGB or RGBA");
    Check(frame.bits == 8 || frame.bits == 16, "8 or 16 bits");
    Check(frame.width <= picture_.width && frame.height <= picture_.height,
          "a frame no larger than the picture");
    const bool whole = frame.width == picture_.width && frame.height == picture_.height;
    if (!whole) {
      Check(frame.width >= at_least_.width && frame.height >= at_least_.height,
            "a thumbnail at least as large as asked");
      const int64_t cross =
          int64_t{frame.height} * picture_.width - int64_t{frame.width} * picture_.height;
      Check((cross < 0 ? -cross : cross) <= 2 * std::max(picture_.width, picture_.height),
            "a thumbnail within two pixels of the picture's aspect");
    }
    frame_ = frame;
    end_ = half_ ? (frame.height + 1) / 2 : frame.height;
    return {frame.height / 3, end_};
  }

  void Row(const void* samples) override {
    Check(starts_ == 1, "rows after Start");
    Check(rows_ < end_, "no row past the end asked for");
    ++rows_;
    // Every sample is read, so that the sanitizer sees a row that is short.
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
    Check(rows_ == end_, "every row up to the end asked for");
  }

 private:
  ThumbSize picture_;
  ThumbSize at_least_;
  bool half_;
  DecodedFrame frame_;
  int starts_ = 0;
  int32_t rows_ = 0;
  int32_t end_ = 0;
  volatile uint32_t sink_ = 0;
};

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
      CheckingSink sink(picture, at_least, size % 2 == 1);
      decoder->Decode(at_least, sink);
      sink.CheckFinished();
    }
  } catch (const Exception&) {
    // What an unreadable original raises; the batch reports it and goes on.
  }
  return 0;
}
