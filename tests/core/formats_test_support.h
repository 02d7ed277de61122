// What the tests of the picture formats share: a decoder or an encoder by
// its format's name, the fixtures, the sinks that keep what a decoder hands
// on.
#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "formats/decoder.h"
#include "formats/registry.h"

namespace pixlette::test {

// The decoder of the input format named `format` ("PNG") over the bytes.
inline std::unique_ptr<PictureDecoder> OpenDecoder(std::string_view format,
                                                   std::span<const uint8_t> bytes) {
  const InputFormat* input = FindInputFormat(format);
  if (input == nullptr || input->open == nullptr) throw std::invalid_argument("no such decoder");
  return input->open(bytes);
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
