// What the fuzz targets of the JPEG XL, TIFF and GIF decoders share: one
// input opened as a picture and decoded twice, whole and reduced for a small
// box with a band of rows, into a sink that checks what it is handed. Every
// input either decodes into sane frames or fails with the program's own
// exception; anything else (a crash, a sanitizer report, another exception,
// an allocation past the fuzzer's limit) is a finding.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "fuzz/fuzz_check.h"
#include "thumbnail/decoder.h"
#include "thumbnail/picture.h"

namespace pixlette::fuzz {

// Checks the frame against the picture's size and the least size asked
// for, asks for rows [first, end), reads every sample of each row handed on
// and sums them, so that two decodes can be compared.
class CheckingSink : public FrameSink {
 public:
  CheckingSink(ThumbSize picture, ThumbSize at_least, int32_t first, int32_t end)
      : picture_(picture), at_least_(at_least), first_(first), end_(end) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    Check(!started_, "Start called once");
    started_ = true;
    Check(frame.width >= 1 && frame.height >= 1, "a frame of at least one pixel");
    Check(frame.width <= picture_.width && frame.height <= picture_.height,
          "a frame within the picture");
    Check(frame.width >= std::min(at_least_.width, picture_.width) &&
              frame.height >= std::min(at_least_.height, picture_.height),
          "a frame at least as large as asked");
    Check(frame.channels >= 1 && frame.channels <= 4, "1 to 4 samples a pixel");
    Check(frame.bits == 8 || frame.bits == 16, "8 or 16 bits a sample");
    frame_ = frame;
    end_ = std::clamp(end_, 1, frame.height);
    first_ = std::clamp(first_, 0, end_);
    row_bytes_ = static_cast<size_t>(frame.width) * frame.channels * (frame.bits / 8);
    copy_.resize(row_bytes_);
    return {first_, end_};
  }

  void Row(const void* samples) override {
    Check(started_, "rows after Start");
    Check(rows_ < end_, "no row past the end asked for");
    // Copied whole, so that AddressSanitizer checks the row's every byte,
    // and hashed by the C++ library's own (uninstrumented) hash: a loop over
    // the bytes here would be slow under the fuzzer's comparison hooks.
    std::memcpy(copy_.data(), samples, row_bytes_);
    if (rows_ >= first_) {
      const std::string_view bytes(reinterpret_cast<const char*>(copy_.data()), copy_.size());
      sum_ = sum_ * 31 + std::hash<std::string_view>{}(bytes);
    }
    ++rows_;
  }

  void CheckComplete() const {
    Check(started_, "Start called");
    Check(rows_ == end_, "every row up to the end asked for");
  }
  uint64_t Sum() const { return sum_; }

 private:
  ThumbSize picture_;
  ThumbSize at_least_;
  int32_t first_, end_;
  bool started_ = false;
  DecodedFrame frame_;
  size_t row_bytes_ = 0;
  int32_t rows_ = 0;
  std::vector<uint8_t> copy_;
  uint64_t sum_ = 0;
};

// What one input gave: nothing (its header failed), or its size,
// orientation, metadata and the sums of its two decodes (none where a decode
// failed).
struct Outcome {
  ThumbSize size;
  int orientation = 1;
  MetadataBlocks metadata;
  std::vector<std::optional<uint64_t>> sums;
  bool operator==(const Outcome&) const = default;
};

inline std::optional<Outcome> DecodeTwice(
    const std::function<std::unique_ptr<PictureDecoder>()>& open, size_t size) {
  std::unique_ptr<PictureDecoder> decoder;
  try {
    decoder = open();
  } catch (const EPictureError&) {
    return std::nullopt;  // what an unreadable original raises; the batch reports it and goes on
  }
  Outcome outcome{decoder->Size(), decoder->Orientation(), decoder->Metadata(), {}};
  const ThumbSize picture = outcome.size;
  Check(picture.width > 0 && picture.height > 0, "a picture has pixels");
  Check(outcome.orientation >= 1 && outcome.orientation <= 8, "orientation 1..8");
  // Every row at full size, then a band whose place varies with the input
  // at a small size (a reduced page). A picture of more than kMostPixels
  // gets only its first rows at full size: a few bytes of CCITT fax data
  // make a blank page of a gigapixel, whose rows take seconds to hand on
  // (the time of any picture that large, a timeout for the fuzzer and no
  // fault).
  constexpr int64_t kMostPixels = int64_t{1} << 26;
  const ThumbSize box{static_cast<int32_t>(1 + size % 37), static_cast<int32_t>(1 + size % 23)};
  const auto first = static_cast<int32_t>(size % 7);
  const auto end = static_cast<int32_t>(first + 1 + size % 5);
  const bool huge = int64_t{picture.width} * picture.height > kMostPixels;
  const std::pair<ThumbSize, std::pair<int32_t, int32_t>> decodes[] = {
      {picture, {0, huge ? end : picture.height}}, {box, {first, end}}};
  for (const auto& [at_least, rows] : decodes) {
    CheckingSink sink(picture, at_least, rows.first, rows.second);
    try {
      decoder->Decode(at_least, sink);
    } catch (const EPictureError&) {
      outcome.sums.push_back(std::nullopt);  // data damaged past the header
      continue;
    }
    sink.CheckComplete();
    outcome.sums.push_back(sink.Sum());
  }
  return outcome;
}

}  // namespace pixlette::fuzz
