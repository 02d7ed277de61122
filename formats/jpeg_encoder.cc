// JPEG as an output format: the window's baseline JFIF file, its metadata as
// marker segments.
#include "formats/jpeg_encoder.h"

#include "formats/jpeg_codec.h"
#include "formats/jpeg_metadata.h"
#include "formats/registry.h"

namespace pixlette {

std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality) {
  return jpeg::Encode(image, quality);
}

namespace {

// Without metadata EncodeJpeg's file, byte for byte.
std::vector<uint8_t> EncodeJpegThumbnail(const RgbImage& image, int quality,
                                         const MetadataBlocks& metadata, MetadataNotes& notes) {
  std::vector<uint8_t> jpeg = EncodeJpeg(image, quality);
  if (metadata.Empty()) return jpeg;
  return WithJpegMetadata(jpeg, metadata, notes);
}

}  // namespace

// A .jpg or .jpeg original's thumbnail keeps its name, as the window's do.
extern const OutputFormat kJpegOutput = {"jpeg", "JPEG", "jpg", "jpg;jpeg", 0, EncodeJpegThumbnail,
                                         false};

}  // namespace pixlette
