// A file's bytes through the reading of a HEIF file's items beside libheif:
// the copy with its shared auxl and cdsc references skipped, the primary
// item's Exif and XMP read from the boxes, and the decoder opened on the
// file, which reads the copy where libheif refuses the file for its shared
// auxiliary images. The copy must be the file's length and differ from it
// only in the types of references that were auxl or cdsc; the items read
// no larger than the file; anything else the decoder does is the program's
// own exception or a picture. A crash, a sanitizer report or a check below
// is a finding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "core/errors.h"
#include "fuzz/fuzz_check.h"
#include "formats/decoder.h"
#include "formats/heif_references.h"
#include "formats/registry.h"

namespace {

using pixlette::fuzz::Check;

class CountingSink : public pixlette::FrameSink {
 public:
  std::pair<int32_t, int32_t> Start(const pixlette::DecodedFrame& frame) override {
    height_ = frame.height;
    return {0, frame.height};
  }
  void Row(const void*) override { ++rows_; }
  bool Finished() const { return rows_ == height_; }

 private:
  int32_t height_ = -1;
  int32_t rows_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  SetDecoderMemoryLimit(size_t{256} << 20);
  const std::span<const uint8_t> file(data, size);

  if (const auto copy = WithSharedReferencesSkipped(file)) {
    Check(copy->size() == size, "a copy of the file's length");
    for (size_t i = 0; i < size;) {
      if ((*copy)[i] == data[i]) {
        ++i;
        continue;
      }
      // A renamed reference type: four bytes, where auxl or cdsc were.
      Check(i + 4 <= size, "a change of four bytes");
      const bool auxl =
          std::memcmp(data + i, "auxl", 4) == 0 && std::memcmp(copy->data() + i, "AUXL", 4) == 0;
      const bool cdsc =
          std::memcmp(data + i, "cdsc", 4) == 0 && std::memcmp(copy->data() + i, "CDSC", 4) == 0;
      Check(auxl || cdsc, "only auxl and cdsc renamed");
      i += 4;
    }
  }

  const MetadataBlocks blocks = PrimaryItemMetadata(file);
  Check(blocks.exif.size() <= size && blocks.xmp.size() <= size, "items within the file");

  try {
    const auto decoder = FindInputFormat("HEIF")->open(file);
    (void)decoder->Metadata();
    const ThumbSize picture = decoder->Size();
    if (static_cast<int64_t>(picture.width) * picture.height <= 4096 * 4096) {
      CountingSink sink;
      decoder->Decode({std::max(1, picture.width / 4), std::max(1, picture.height / 4)}, sink);
      Check(sink.Finished(), "every row handed on");
    }
  } catch (const Exception&) {
    // What an unreadable original raises; the batch reports it and goes on.
  }
  return 0;
}
