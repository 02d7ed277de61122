/*
 * Picks the encoder, display name and file extension for a thumbnail's output format; in all three
 * switches JPEG is the fallthrough result, so a value outside the enumeration is also treated as
 * JPEG.
 */
#include "thumbnail/encode_thumbnail.h"

#include "thumbnail/avif_encoder.h"
#include "thumbnail/metadata.h"
#include "thumbnail/png_encoder.h"
#include "thumbnail/webp_encoder.h"

namespace pixlette {

EEncodeError::EEncodeError(OutputFormat format, const std::string& reason)
    : Exception(std::string(OutputFormatName(format)) + " エンコードエラー: " + reason,
                Words("the %s encoder failed: %s", {OutputFormatName(format), reason})) {}

const char* OutputFormatName(OutputFormat format) {
  switch (format) {
    case OutputFormat::kWebp:
      return "WebP";
    case OutputFormat::kAvif:
      return "AVIF";
    case OutputFormat::kPng:
      return "PNG";
    // Breaks to the return after the switch; with no default label, a compiler can warn when a new
    // format lacks its case.
    case OutputFormat::kJpeg:
      break;
  }
  return "JPEG";
}

const char* OutputExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::kWebp:
      return "webp";
    case OutputFormat::kAvif:
      return "avif";
    case OutputFormat::kPng:
      return "png";
    case OutputFormat::kJpeg:
      break;
  }
  return "jpg";
}

std::vector<uint8_t> EncodeThumbnail(const RgbImage& image, const EncodeChoices& choices,
                                     const MetadataBlocks& metadata, MetadataNotes& notes) {
  switch (choices.format) {
    case OutputFormat::kWebp:
      return EncodeWebp(image, choices.quality, metadata);
    case OutputFormat::kAvif:
      return EncodeAvif(image, choices.quality, metadata);
    case OutputFormat::kPng:
      // PNG and JPEG are handed notes; the WebP and AVIF calls above leave it untouched.
      return EncodePng(image, metadata, {}, {}, &notes);
    case OutputFormat::kJpeg:
      break;
  }
  std::vector<uint8_t> jpeg = EncodeJpeg(image, choices.quality);
  // Unlike the other encoders, EncodeJpeg takes no metadata: the blocks are added to its finished
  // bytes afterwards.
  if (metadata.Empty()) return jpeg;
  return WithJpegMetadata(jpeg, metadata, notes);
}

}  // namespace pixlette
