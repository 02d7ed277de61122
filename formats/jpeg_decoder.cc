// JPEG as an input format. Its pictures are decoded by the JPEG codec
// (jpeg_codec.h), the one file that calls libjpeg.
#include "formats/registry.h"

namespace pixlette {
namespace {

// The start-of-image marker and the first byte of the next.
bool IsJpeg(std::span<const uint8_t> head) { return HeadHolds(head, 0, "\xFF\xD8\xFF"); }

}  // namespace

// Read by its name's extension in the window, as the forerunner read it, and
// drawn by the JPEG codec's own interface.
extern const InputFormat kJpegInput = {"JPEG", "*.JPG;*.JPEG", IsJpeg, nullptr, nullptr, false};

}  // namespace pixlette
