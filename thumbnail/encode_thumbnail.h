// A thumbnail's upright pixels as the file of its output format: JPEG as the
// window writes it, or WebP or AVIF for pixlette-batch --format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/errors.h"
#include "thumbnail/metadata_blocks.h"
#include "thumbnail/picture.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

class MetadataNotes;

// An encoder that refused the thumbnail. The message names the format and
// the library's reason: "AVIF エンコードエラー: ...".
class EEncodeError : public Exception {
 public:
  EEncodeError(OutputFormat format, const std::string& reason);
  PIXLETTE_EXCEPTION_NAME(EEncodeError)
};

// The format's name as a message shows it: "JPEG", "WebP", "AVIF", "PNG".
const char* OutputFormatName(OutputFormat format);

// The thumbnail file's extension, without its dot: "jpg", "webp", "avif",
// "png".
const char* OutputExtension(OutputFormat format);

// The image encoded as choices.format says at choices.quality (each
// encoder's own scale 1..100), carrying each block of metadata its format
// holds: JPEG as marker segments (WithJpegMetadata, which names a block too
// large for its segment in notes; without blocks EncodeJpeg's file, byte for
// byte), WebP, AVIF and PNG as webp_encoder.h, avif_encoder.h and
// png_encoder.h say (PNG has no quality: it is lossless). Raises EJPEG
// or EEncodeError.
std::vector<uint8_t> EncodeThumbnail(const RgbImage& image, const EncodeChoices& choices,
                                     const MetadataBlocks& metadata, MetadataNotes& notes);

}  // namespace pixlette
