#include "thumbnail/decoder.h"

namespace pixlette {

// Not written yet: every file of the format fails as unreadable.
std::unique_ptr<PictureDecoder> OpenWebpDecoder(std::span<const uint8_t>) {
  throw EPictureError(PictureFormat::kWebp, "not supported yet");
}

}  // namespace pixlette
