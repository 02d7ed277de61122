// What the tests of the picture formats share: a decoder or an encoder by
// its format's name, the fixtures, the sinks that keep what a decoder hands
// on, and the check that every cut of a file fails as its format's error.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/decoder.h"
#include "formats/registry.h"
#include "tests/core/test_support.h"

namespace pixlette::test {

// The decoder of the input format named `format` ("PNG") over the bytes.
inline std::unique_ptr<PictureDecoder> OpenDecoder(std::string_view format,
                                                   std::span<const uint8_t> bytes) {
  const InputFormat* input = FindInputFormat(format);
  if (input == nullptr || input->open == nullptr) throw std::invalid_argument("no such decoder");
  return input->open(bytes);
}

// A fixture of tests/data, its bytes.
inline std::vector<uint8_t> Fixture(const std::string& name) {
  const std::string bytes = ReadFile(DataFile(name));
  return {bytes.begin(), bytes.end()};
}

// Keeps what a decoder hands on: the frame and every row, each sample
// widened to int. Asks for the rows [first, end) (end -1: to the last), and
// throws from Row when told to, at that row.
class CollectingSink : public FrameSink {
 public:
  explicit CollectingSink(int32_t first = 0, int32_t end = -1, int32_t throw_at_row = -1)
      : first_(first), end_(end), throw_at_row_(throw_at_row) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& started) override {
    ++starts;
    frame = started;
    return {first_, end_ < 0 ? started.height : end_};
  }

  void Row(const void* samples) override {
    if (static_cast<int32_t>(rows.size()) == throw_at_row_) throw std::runtime_error("sink");
    const size_t count = static_cast<size_t>(frame.width) * frame.channels;
    std::vector<int> row(count);
    for (size_t i = 0; i < count; ++i) {
      row[i] = frame.bits == 16 ? static_cast<const uint16_t*>(samples)[i]
                                : static_cast<const uint8_t*>(samples)[i];
    }
    rows.push_back(std::move(row));
  }

  // The samples of pixel x of row y.
  std::vector<int> At(int32_t x, int32_t y) const {
    const auto begin = rows.at(static_cast<size_t>(y)).begin() + x * frame.channels;
    return {begin, begin + frame.channels};
  }
  // Pixel x of row y as red, green, blue and alpha: grey spread to three,
  // alpha the largest sample where there is none.
  std::array<int, 4> Rgba(int32_t x, int32_t y) const {
    const std::vector<int> p = At(x, y);
    const int opaque = frame.bits == 16 ? 65535 : 255;
    if (p.size() <= 2) return {p[0], p[0], p[0], p.size() == 2 ? p[1] : opaque};
    return {p[0], p[1], p[2], p.size() == 4 ? p[3] : opaque};
  }
  // The rows asked for, [first, end), as 8-bit samples.
  std::vector<std::vector<uint8_t>> WantedRows() const {
    std::vector<std::vector<uint8_t>> wanted;
    for (size_t y = static_cast<size_t>(first_); y < rows.size(); ++y) {
      wanted.emplace_back(rows[y].begin(), rows[y].end());
    }
    return wanted;
  }

  DecodedFrame frame;
  std::vector<std::vector<int>> rows;  // every row handed on, from the top
  int starts = 0;

 private:
  int32_t first_;
  int32_t end_;
  int32_t throw_at_row_;
};

// The message of the EPictureError that `run` raises ("" when none).
template <typename Run>
std::string PictureErrorOf(const Run& run) {
  try {
    run();
  } catch (const EPictureError& e) {
    return e.Message();
  }
  return "";
}

// Sets the decoder memory limit while it lives.
class DecoderMemoryLimitGuard {
 public:
  explicit DecoderMemoryLimitGuard(size_t bytes) : saved_(DecoderMemoryLimit()) {
    SetDecoderMemoryLimit(bytes);
  }
  ~DecoderMemoryLimitGuard() { SetDecoderMemoryLimit(saved_); }
  DecoderMemoryLimitGuard(const DecoderMemoryLimitGuard&) = delete;
  DecoderMemoryLimitGuard& operator=(const DecoderMemoryLimitGuard&) = delete;

 private:
  size_t saved_;
};

// The decoder's picture decoded at its size (or reduced to no less than
// at_least).
inline CollectingSink DecodeWith(PictureDecoder& decoder, ThumbSize at_least = {}) {
  CollectingSink sink;
  decoder.Decode(at_least == ThumbSize{} ? decoder.Size() : at_least, sink);
  return sink;
}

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

// The name of the format the bytes announce, "" for none.
inline std::string SniffedName(std::span<const uint8_t> head) {
  const InputFormat* format = SniffFormat(head);
  return format ? format->name : "";
}

// The output format of that --format keyword ("webp").
inline const OutputFormat* Output(std::string_view keyword) {
  const OutputFormat* format = FindOutputFormat(keyword);
  if (format == nullptr) throw std::invalid_argument("no such output format");
  return format;
}

}  // namespace pixlette::test
