// A file of any format through pixlette-batch's making of one thumbnail: read
// by its content (a PNG from its open file), drawn with choices, a box and a
// turn that vary with the input (the reduced frames of HEIF, WebP and PNG,
// the block averaging before Lanczos, the crop, the background), and encoded
// as JPEG, WebP, AVIF or PNG (its transparency kept) with the metadata kept,
// made public or left out.
// Every input either gives a thumbnail inside its box or fails with the
// program's own exception; anything else (a crash, a sanitizer report,
// another exception, an allocation past the fuzzer's limit) is a finding.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "core/errors.h"
#include "formats/picture_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_file.h"
#include "thumbnail/make_thumbnail.h"

using pixlette::fuzz::Check;

namespace {

// A failure the batch reports for that one file and goes on from.
bool IsProgramsOwn(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const pixlette::Exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  // The batch reads its originals from files; the name tells nothing here.
  static const pixlette::fuzz::InputFile input("original");
  // Well under the fuzzer's own memory limit, and the same for every input.
  SetDecoderMemoryLimit(size_t{256} << 20);
  // The choices vary with the input's size, so that a file's neighbours in
  // the corpus meet other boxes, drawings and encoders.
  const ThumbSize box{static_cast<int32_t>(1 + size % 48),
                      static_cast<int32_t>(1 + size / 48 % 36)};
  DrawOptions draw;
  draw.resample = size % 2 == 0 ? Resample::kLanczos : Resample::kNearest;
  draw.to_srgb = size % 3 == 0;
  draw.crop = size % 5 == 0;
  draw.background = static_cast<uint32_t>(size * 2654435761u) & 0xFFFFFF;
  const bool auto_orient = size % 7 < 3;
  const EncodeChoices encode{static_cast<int>(1 + size % 100),
                             OutputFormats()[size / 3 % OutputFormats().size()],
                             static_cast<MetadataPolicy>(size / 9 % 3)};

  const ThumbnailJob job{input.Write(data, size), input.Beside("thumbnail")};
  PreparedThumbnail made =
      PrepareThumbnail(job, box, encode, false, auto_orient, draw, PictureReading::kByContent);
  Check(made.exists, "the original is there");
  if (made.load_error) {
    Check(IsProgramsOwn(made.load_error), "a load fails with the program's own exception");
    return 0;
  }
  if (made.original_width == 0 || made.original_height == 0) return 0;  // the batch skips it
  if (made.error) {
    Check(IsProgramsOwn(made.error), "a draw or encode fails with the program's own exception");
    return 0;
  }
  Check(!made.bytes.empty(), "a thumbnail file has bytes");
  Check(made.encoded.width >= 1 && made.encoded.height >= 1, "a thumbnail has pixels");
  if (draw.crop) {
    Check(made.encoded.width == box.width && made.encoded.height == box.height,
          "a cropped thumbnail is its box");
  } else {
    Check(made.encoded.width <= box.width && made.encoded.height <= box.height,
          "a thumbnail fits its box");
  }
  return 0;
}
