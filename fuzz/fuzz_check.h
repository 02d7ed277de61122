// What the fuzz targets share: a check that stops the run with a message, so
// that libFuzzer keeps the input and the replay test names what went wrong,
// and a sink that holds a decoder to the frame and row contract.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/decoder.h"

namespace pixlette::fuzz {

inline void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Checks what a decoder hands on, as FrameSink says it must: one Start,
// before any row, of a frame with pixels, of 1 to 4 channels of 8 or 16 bits,
// no larger than the picture and, unless it is the picture itself, at least
// as large as asked (where the picture is); then every row up to the end it
// asked for and none past it, each copied whole so that the sanitizer sees a
// row that is short, 16-bit rows aligned for their samples.
class CheckingSink : public FrameSink {
 public:
  // The rows [first, end) to ask for of a frame `height` rows high.
  using Band = std::function<std::pair<int32_t, int32_t>(int32_t height)>;
  // What a target checks of its own format's frames, at Start.
  using FrameCheck = std::function<void(const DecodedFrame& frame)>;

  CheckingSink(ThumbSize picture, ThumbSize at_least, Band band, FrameCheck also = {},
               bool sum_samples = false)
      : picture_(picture),
        at_least_(at_least),
        band_(std::move(band)),
        also_(std::move(also)),
        sum_samples_(sum_samples) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    Check(starts_++ == 0, "Start called once");
    Check(frame.width > 0 && frame.height > 0, "a frame with pixels");
    Check(frame.channels >= 1 && frame.channels <= 4, "1 to 4 channels");
    Check(frame.bits == 8 || frame.bits == 16, "8 or 16 bits");
    Check(frame.width <= picture_.width && frame.height <= picture_.height,
          "a frame no larger than the picture");
    const bool whole = frame.width == picture_.width && frame.height == picture_.height;
    Check(whole || (frame.width >= std::min(at_least_.width, picture_.width) &&
                    frame.height >= std::min(at_least_.height, picture_.height)),
          "a reduced frame at least as large as asked");
    if (also_) also_(frame);
    frame_ = frame;
    const auto [first, end] = band_(frame.height);
    end_ = std::clamp(end, 0, frame.height);
    row_.resize(static_cast<size_t>(frame.width) * frame.channels * (frame.bits / 8));
    return {std::clamp(first, 0, end_), end_};
  }

  void Row(const void* samples) override {
    Check(starts_ == 1, "rows after Start");
    Check(rows_ < end_, "no row past the end asked for");
    ++rows_;
    if (frame_.bits == 16) {
      Check(reinterpret_cast<uintptr_t>(samples) % alignof(uint16_t) == 0,
            "16-bit samples aligned");
    }
    std::memcpy(row_.data(), samples, row_.size());
    if (!sum_samples_) return;
    // Hashed by the C++ library's own (uninstrumented) hash: a loop over the
    // samples here would be slow under the fuzzer's comparison hooks.
    const std::string_view bytes(reinterpret_cast<const char*>(row_.data()), row_.size());
    sum_ = sum_ * 31 + std::hash<std::string_view>{}(bytes);
  }

  // After a decode that returned: every row asked for was handed on.
  void CheckFinished() const {
    Check(starts_ == 1, "Start called");
    Check(rows_ == end_, "every row up to the end asked for");
  }

  const DecodedFrame& Frame() const { return frame_; }
  // A hash of every row handed on (with sum_samples), the same for the same
  // rows: two decodes are compared by it.
  uint64_t Sum() const { return sum_; }

 private:
  ThumbSize picture_;
  ThumbSize at_least_;
  Band band_;
  FrameCheck also_;
  bool sum_samples_;
  DecodedFrame frame_;
  int starts_ = 0;
  int32_t rows_ = 0;
  int32_t end_ = 0;
  std::vector<uint8_t> row_;  // the last row, copied
  uint64_t sum_ = 0;
};

}  // namespace pixlette::fuzz
