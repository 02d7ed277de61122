// A file's bytes through what the batch does with an original: the picture
// load, the stretched draw into a small box and the thumbnail's encoding.
// Every input either makes a thumbnail of the fitted size or fails with the
// program's own exception; anything else (a crash, a sanitizer report,
// another exception, an allocation past the fuzzer's limit) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "formats/jpeg_codec.h"
#include "formats/jpeg_encoder.h"
#include "formats/picture_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/input_file.h"
#include "thumbnail/make_thumbnail.h"

using pixlette::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  static const pixlette::fuzz::InputFile input("original.jpg");
  // Well under the fuzzer's own memory limit, and the same for every input.
  SetDecoderMemoryLimit(size_t{256} << 20);
  try {
    const PictureFile picture = PictureFile::Load(input.Write(data, size));
    if (picture.Width() == 0 || picture.Height() == 0) return 0;  // the batch skips it
    // A box that varies with the input, so that the sampler meets many ratios.
    const auto box_width = static_cast<int32_t>(1 + size % 48);
    const auto box_height = static_cast<int32_t>(1 + size / 48 % 36);
    const ThumbSize fitted =
        FitThumbnailToBox(box_width, box_height, picture.Width(), picture.Height());
    const RgbImage image = DecodeStretched(picture, fitted.width, fitted.height);
    Check(image.width == fitted.width && image.height == fitted.height, "drawn size");
    Check(image.pixels.size() == static_cast<size_t>(fitted.width) * fitted.height * 3,
          "pixels of the drawn size");
    const std::vector<uint8_t> thumbnail = EncodeJpeg(image, 75);
    const jpeg::HeaderInfo header = jpeg::ReadHeader(thumbnail);
    Check(header.width == fitted.width && header.height == fitted.height && !header.multi_scan,
          "the thumbnail reads back as a baseline picture of the drawn size");
  } catch (const Exception&) {
    // What an unreadable original raises; the batch reports it and goes on.
  }
  return 0;
}
