// A file's bytes through the PNG decoder: opened, then decoded twice, at full
// size for every row and at a small size for a band of rows that varies with
// the input, into a sink that checks what it is handed and reads every
// sample. Every input either decodes so or fails with EPictureError;
// anything else (a crash, a sanitizer report, another exception, an
// allocation past the fuzzer's limit) is a finding. The same bytes are also
// decoded from a file, as pixlette-batch reads its originals, which must
// fail or give the same samples as the bytes in memory. Where libpng itself
// decodes the bytes too (with the same transforms), the decoder's own rows
// must be libpng's, sample for sample.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/disk_interface.h"
#include "core/errors.h"
#include "fuzz/fuzz_check.h"
#include "tests/core/png_reference.h"
#include "thumbnail/decoder.h"
#include "thumbnail/metadata_blocks.h"
#include "thumbnail/picture.h"

namespace {

using pixlette::fuzz::Check;

class CheckingSink : public pixlette::FrameSink {
 public:
  CheckingSink(pixlette::ThumbSize size, int32_t first, int32_t end)
      : size_(size), first_(first), end_(end) {}

  std::pair<int32_t, int32_t> Start(const pixlette::DecodedFrame& frame) override {
    Check(!started_, "Start called once");
    started_ = true;
    Check(frame.width == size_.width && frame.height == size_.height,
          "a PNG frame has the picture's size");
    Check(frame.channels >= 1 && frame.channels <= 4, "channels 1..4");
    Check(frame.bits == 8 || frame.bits == 16, "bits 8 or 16");
    frame_ = frame;
    if (end_ > frame.height) end_ = frame.height;
    if (first_ > end_) first_ = end_;
    return {first_, end_};
  }

  void Row(const void* samples) override {
    Check(started_, "Start before any row");
    Check(rows_ < end_, "no row past the sink's end");
    const size_t count = static_cast<size_t>(frame_.width) * frame_.channels;
    std::vector<int> row;
    if (keep_) row.reserve(count);
    if (frame_.bits == 16) {
      Check(reinterpret_cast<uintptr_t>(samples) % alignof(uint16_t) == 0,
            "16-bit samples aligned");
      const auto* s = static_cast<const uint16_t*>(samples);
      for (size_t i = 0; i < count; ++i) sum_ += s[i];
      if (keep_) row.assign(s, s + count);
    } else {
      const auto* s = static_cast<const uint8_t*>(samples);
      for (size_t i = 0; i < count; ++i) sum_ += s[i];
      if (keep_) row.assign(s, s + count);
    }
    if (keep_) kept_.rows.push_back(std::move(row));
    ++rows_;
  }

  // Keeps the rows too, for KeptSamples.
  void Keep() { keep_ = true; }
  pixlette::test::PngSamples KeptSamples() const {
    pixlette::test::PngSamples samples = kept_;
    samples.width = frame_.width, samples.height = frame_.height;
    samples.channels = frame_.channels, samples.bits = frame_.bits;
    return samples;
  }

  // After a decode that returned: every wanted row was handed on.
  void CheckComplete() const {
    Check(started_, "Start called");
    Check(rows_ == end_, "every row up to the sink's end");
  }
  uint64_t Sum() const { return sum_; }

 private:
  pixlette::ThumbSize size_;
  int32_t first_;
  int32_t end_;
  bool started_ = false;
  pixlette::DecodedFrame frame_;
  int32_t rows_ = 0;
  uint64_t sum_ = 0;  // makes every sample read
  bool keep_ = false;
  pixlette::test::PngSamples kept_;
};

// What one decoder gives: the size, and each decode's sum (none: it failed).
struct Outcome {
  pixlette::ThumbSize size;
  int orientation = 1;
  std::vector<std::optional<uint64_t>> sums;
  // The blocks a --metadata run carries, read from memory or walked in the file.
  pixlette::MetadataBlocks metadata;
  // Every row of the whole decode, where it did not fail.
  std::optional<pixlette::test::PngSamples> samples;
  bool operator==(const Outcome&) const = default;
};

std::optional<Outcome> DecodeBoth(
    const std::function<std::unique_ptr<pixlette::PictureDecoder>()>& open, size_t size) {
  using namespace pixlette;
  std::unique_ptr<PictureDecoder> decoder;
  try {
    decoder = open();
  } catch (const EPictureError&) {
    return std::nullopt;  // what an unreadable original raises; the batch reports it and goes on
  }
  Outcome outcome{decoder->Size(), decoder->Orientation(), {}, decoder->Metadata(), {}};
  const ThumbSize picture = outcome.size;
  Check(picture.width > 0 && picture.height > 0, "a picture has pixels");
  Check(outcome.orientation >= 1 && outcome.orientation <= 8, "orientation 1..8");

  // Every row, then a band whose place varies with the input: a file cut
  // short may fail the first and still give the second.
  const auto first = static_cast<int32_t>(size % 7);
  const auto end = static_cast<int32_t>(first + size % 5);
  const std::pair<ThumbSize, std::pair<int32_t, int32_t>> decodes[] = {
      {picture, {0, picture.height}}, {ThumbSize{8, 8}, {first, end}}};
  for (const auto& [at_least, rows] : decodes) {
    CheckingSink sink(picture, rows.first, rows.second);
    const bool whole = outcome.sums.empty();
    if (whole) sink.Keep();
    try {
      decoder->Decode(at_least, sink);
    } catch (const EPictureError&) {
      outcome.sums.push_back(std::nullopt);
      continue;
    }
    sink.CheckComplete();
    outcome.sums.push_back(sink.Sum());
    if (whole) outcome.samples = sink.KeptSamples();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  // Well under the fuzzer's own memory limit, and the same for every input.
  SetDecoderMemoryLimit(size_t{256} << 20);
  const std::optional<Outcome> in_memory =
      DecodeBoth([&] { return OpenPngDecoder(std::span(data, size)); }, size);

  static const int file = [] {
    const int fd = ::memfd_create("png_decoder_fuzz", MFD_CLOEXEC);
    Check(fd >= 0, "memfd_create");
    return fd;
  }();
  Check(::ftruncate(file, 0) == 0 && ::pwrite(file, data, size, 0) == static_cast<ssize_t>(size),
        "the input written to the file");
  const std::optional<Outcome> from_file =
      DecodeBoth([&] { return OpenPngFileDecoder(file, RealDisk()); }, size);
  Check(in_memory == from_file, "the same outcome from the file as from memory");
  if (in_memory && in_memory->samples) {
    const std::optional<test::PngSamples> libpngs = test::DecodeWithLibpng(std::span(data, size));
    Check(!libpngs || *libpngs == *in_memory->samples, "the same samples as libpng's");
  }
  return 0;
}
