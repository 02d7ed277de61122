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
#include "thumbnail/picture.h"

namespace {

using pixlette::fuzz::Check;

// Checks the frame against the picture's size and the at_least asked for,
// asks for a band of rows, and reads every sample of each row it is handed.
class CheckingSink : public pixlette::FrameSink {
 public:
  CheckingSink(pixlette::ThumbSize size, pixlette::ThumbSize at_least, int32_t cut)
      : size_(size), at_least_(at_least), cut_(cut) {}

  std::pair<int32_t, int32_t> Start(const pixlette::DecodedFrame& frame) override {
    Check(!started_, "Start called once");
    started_ = true;
    Check(frame.width >= 1 && frame.height >= 1, "frame of at least one pixel");
    Check(frame.width <= size_.width && frame.height <= size_.height, "frame within the picture");
    Check(frame.width >= std::min(at_least_.width, size_.width) &&
              frame.height >= std::min(at_least_.height, size_.height),
          "frame at least as large as asked");
    Check(frame.channels == 3 || frame.channels == 4, "RGB or RGBA");
    Check(frame.bits == 8, "8 bits a sample");
    end_ = frame.height - std::min(cut_, frame.height - 1);
    copy_.resize(static_cast<size_t>(frame.width) * frame.channels);
    return {end_ / 2, end_};
  }

  void Row(const void* samples) override {
    Check(started_, "rows after Start");
    Check(rows_ < end_, "no row past the end asked for");
    // Copied whole, so that AddressSanitizer checks the row's every byte
    // (a loop over them would be slow under the fuzzer's comparison hooks).
    std::memcpy(copy_.data(), samples, copy_.size());
    ++rows_;
  }

  void Finish() const {
    Check(started_, "Start called");
    Check(rows_ == end_, "every row up to the end asked for");
  }

 private:
  pixlette::ThumbSize size_;
  pixlette::ThumbSize at_least_;
  int32_t cut_;
  bool started_ = false;
  int32_t end_ = 0;
  int32_t rows_ = 0;
  std::vector<uint8_t> copy_;  // the last row
};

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
      CheckingSink sink(picture, at_least, static_cast<int32_t>(size % 5));
      try {
        decoder->Decode(at_least, sink);
        sink.Finish();
      } catch (const Exception&) {
        // A bitstream damaged past its header fails here.
      }
    }
  } catch (const Exception&) {
    // What an unreadable original raises; the batch reports it and goes on.
  }
  return 0;
}
