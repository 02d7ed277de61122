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
#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "fuzz/fuzz_check.h"
#include "metadata/blocks.h"
#include "tests/core/png_reference.h"

namespace {

using pixlette::fuzz::Check;

// What one decoder gives: the size, and each decode's sum (none: it failed).
struct Outcome {
  pixlette::ThumbSize size;
  int orientation = 1;
  std::vector<std::optional<uint64_t>> sums;
  // The blocks a --metadata run carries, read from memory or walked in the file.
  pixlette::MetadataBlocks metadata;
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
  Outcome outcome{decoder->Size(), decoder->Orientation(), {}, decoder->Metadata()};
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
    const std::pair<int32_t, int32_t> band = rows;
    fuzz::CheckingSink sink(
        picture, at_least, [band](int32_t) { return band; },
        [picture](const DecodedFrame& frame) {
          Check(frame.width == picture.width && frame.height == picture.height,
                "a PNG frame has the picture's size");
        },
        true);
    try {
      decoder->Decode(at_least, sink);
    } catch (const EPictureError&) {
      outcome.sums.push_back(std::nullopt);
      continue;
    }
    sink.CheckFinished();
    outcome.sums.push_back(sink.Sum());
  }
  return outcome;
}

// Every row of a whole decode from memory, as samples; none where it fails.
std::optional<pixlette::test::PngSamples> WholeRows(std::span<const uint8_t> bytes) {
  using namespace pixlette;
  test::PngSamplesSink keeping;
  try {
    const auto decoder = FindInputFormat("PNG")->open(bytes);
    decoder->Decode(decoder->Size(), keeping);
  } catch (const EPictureError&) {
    return std::nullopt;
  }
  return keeping.samples;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  // Well under the fuzzer's own memory limit, and the same for every input.
  SetDecoderMemoryLimit(size_t{256} << 20);
  const std::optional<Outcome> in_memory =
      DecodeBoth([&] { return FindInputFormat("PNG")->open(std::span(data, size)); }, size);

  static const int file = [] {
    const int fd = ::memfd_create("png_decoder_fuzz", MFD_CLOEXEC);
    Check(fd >= 0, "memfd_create");
    return fd;
  }();
  Check(::ftruncate(file, 0) == 0 && ::pwrite(file, data, size, 0) == static_cast<ssize_t>(size),
        "the input written to the file");
  const std::optional<Outcome> from_file =
      DecodeBoth([&] { return FindInputFormat("PNG")->open_file(file, RealDisk()); }, size);
  Check(in_memory == from_file, "the same outcome from the file as from memory");
  if (in_memory && in_memory->sums.front()) {
    const auto libpngs = test::DecodeWithLibpng(std::span(data, size));
    Check(!libpngs || libpngs == WholeRows(std::span(data, size)), "the same samples as libpng's");
  }
  return 0;
}
