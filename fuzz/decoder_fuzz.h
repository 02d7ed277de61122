// What the fuzz targets of the JPEG XL, TIFF and GIF decoders share: one
// input opened as a picture and decoded twice, whole and reduced for a small
// box with a band of rows, into fuzz::CheckingSink, which checks what it is
// handed. Every input either decodes into sane frames or fails with the
// program's own exception; anything else (a crash, a sanitizer report,
// another exception, an allocation past the fuzzer's limit) is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "formats/decoder.h"
#include "fuzz/fuzz_check.h"
#include "metadata/blocks.h"

namespace pixlette::fuzz {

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
    const std::pair<int32_t, int32_t> band = rows;
    CheckingSink sink(
        picture, at_least, [band](int32_t) { return band; }, {}, true);
    try {
      decoder->Decode(at_least, sink);
    } catch (const EPictureError&) {
      outcome.sums.push_back(std::nullopt);  // data damaged past the header
      continue;
    }
    sink.CheckFinished();
    outcome.sums.push_back(sink.Sum());
  }
  return outcome;
}

}  // namespace pixlette::fuzz
