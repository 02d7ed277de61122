// What the tests of the JPEG XL, TIFF and GIF decoders share: a sink that
// keeps what a decoder hands on, the message of the picture error a call
// raises, the decoder memory limit set for a while, and the check that every
// cut of a file fails as its format's error.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "thumbnail/decoder.h"
#include "thumbnail/picture.h"

namespace pixlette::test {

// Keeps the frame and every row a decoder hands on, each sample widened to
// int. Answers the rows [first, end) it is built with (end -1: every row).
class FrameCollector : public FrameSink {
 public:
  explicit FrameCollector(int32_t first = 0, int32_t end = -1) : first_(first), end_(end) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    ++starts;
    this->frame = frame;
    return {first_, end_ < 0 ? frame.height : end_};
  }

  void Row(const void* samples) override {
    const size_t count = static_cast<size_t>(frame.width) * frame.channels;
    std::vector<int> row(count);
    for (size_t i = 0; i < count; ++i) {
      row[i] = frame.bits == 16 ? static_cast<const uint16_t*>(samples)[i]
                                : static_cast<const uint8_t*>(samples)[i];
    }
    rows.push_back(std::move(row));
  }

  // A pixel's samples, frame.channels of them.
  std::vector<int> At(int32_t x, int32_t y) const {
    const auto begin = rows.at(static_cast<size_t>(y)).begin() + x * frame.channels;
    return {begin, begin + frame.channels};
  }

  int starts = 0;
  DecodedFrame frame;
  std::vector<std::vector<int>> rows;

 private:
  int32_t first_;
  int32_t end_;
};

// The decoder's picture decoded at its size (or reduced to no less than
// at_least).
inline FrameCollector DecodeWith(PictureDecoder& decoder, ThumbSize at_least = {}) {
  FrameCollector sink;
  decoder.Decode(at_least == ThumbSize{} ? decoder.Size() : at_least, sink);
  return sink;
}

// The message of the EPictureError that `run` raises, "" when it raises
// none; any other exception fails the test.
template <typename Run>
std::string PictureErrorOf(const Run& run) {
  try {
    run();
  } catch (const EPictureError& e) {
    return e.Message();
  }
  return "";
}

class MemoryLimitGuard {
 public:
  explicit MemoryLimitGuard(size_t bytes) : saved_(DecoderMemoryLimit()) {
    SetDecoderMemoryLimit(bytes);
  }
  ~MemoryLimitGuard() { SetDecoderMemoryLimit(saved_); }
  MemoryLimitGuard(const MemoryLimitGuard&) = delete;
  MemoryLimitGuard& operator=(const MemoryLimitGuard&) = delete;

 private:
  size_t saved_;
};

// Opens and decodes every cut of `file` shorter than `whole_from` bytes:
// each must fail as an EPictureError whose message starts with `prefix`;
// the cuts from `whole_from` on must decode.
inline void ExpectEveryCutFails(
    const std::vector<uint8_t>& file, size_t whole_from, const std::string& prefix,
    const std::function<std::unique_ptr<PictureDecoder>(std::span<const uint8_t>)>& open) {
  for (size_t length = 0; length < file.size(); ++length) {
    const std::span<const uint8_t> cut(file.data(), length);
    const std::string message = PictureErrorOf([&] {
      const auto decoder = open(cut);
      DecodeWith(*decoder);
    });
    if (length < whole_from) {
      ASSERT_EQ(message.rfind(prefix, 0), 0u) << "cut to " << length << ": '" << message << "'";
    } else {
      ASSERT_EQ(message, "") << "cut to " << length;
    }
  }
}

}  // namespace pixlette::test
