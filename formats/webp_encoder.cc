/*
 * Compresses RGB pixels with libwebp in memory, then rebuilds the result through libwebpmux only
 * when there is EXIF, XMP or ICC data to embed. The encode yields a complete file, which the mux
 * step takes as its image. Failures at either stage leave through one function that throws
 * EEncodeError for this format. The libwebp objects are held by unique_ptrs with matching
 * deleters, so such a throw releases them too.
 */
#include "formats/webp_encoder.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>
#include <string>

#include "formats/registry.h"

namespace pixlette {

// Declared ahead because Refuse names it before its definition at the end; extern also gives the
// const object external linkage.
extern const OutputFormat kWebpOutput;

namespace {

// Frees the buffers the picture holds, not the struct itself, which is a local of EncodePlain.
struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};
struct WriterClear {
  void operator()(WebPMemoryWriter* writer) const { WebPMemoryWriterClear(writer); }
};
struct MuxDelete {
  void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};
struct DataClear {
  void operator()(WebPData* data) const { WebPDataClear(data); }
};

[[noreturn]] void Refuse(const std::string& reason) {
  throw EEncodeError(kWebpOutput, reason);
}

// libwebp's words for why an encode failed.
const char* EncodingError(WebPEncodingError error) {
  switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION:
      return "bad dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "partition overflow";
    default:
      return "encoding failed";
  }
}

// The VP8 bitstream in its RIFF container, as libwebp writes it.
std::vector<uint8_t> EncodePlain(const RgbImage& image, int quality, const WebpTuning& tuning) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) Refuse("libwebp version mismatch");
  // Out-of-range values are pulled in, not refused: 0 encodes as 1 and 150 as 100.
  config.quality = static_cast<float>(std::clamp(quality, 1, 100));
  config.method = tuning.method;
  config.use_sharp_yuv = tuning.sharp_yuv ? 1 : 0;
  config.sns_strength = tuning.sns_strength;
  config.filter_strength = tuning.filter_strength;
  config.autofilter = tuning.autofilter;
  config.filter_sharpness = tuning.filter_sharpness;
  config.filter_type = tuning.filter_type;
  config.segments = tuning.segments;
  config.preprocessing = tuning.preprocessing;
  config.thread_level = 0;  // the batch runs its own workers
  if (!WebPValidateConfig(&config)) Refuse("invalid configuration");

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) Refuse("libwebp version mismatch");
  const std::unique_ptr<WebPPicture, PictureFree> picture_owner(&picture);
  // Must be set before the import, which stores the pixels as ARGB or converts them to YUV
  // according to it. Sharp conversion happens inside WebPEncode and needs the RGB values still
  // there.
  picture.use_argb = tuning.sharp_yuv ? 1 : 0;
  picture.width = image.width;
  picture.height = image.height;
  // The import reads height rows of width * 3 bytes with no bounds of its own, so the buffer must
  // match exactly: 200 x 100 needs 60000 bytes. The cast makes the product size_t from its first
  // factor on.
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3) {
    Refuse("bad dimension");
  }
  if (!WebPPictureImportRGB(&picture, image.pixels.data(), image.width * 3)) {
    Refuse(EncodingError(picture.error_code));
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  const std::unique_ptr<WebPMemoryWriter, WriterClear> writer_owner(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  if (!WebPEncode(&config, &picture)) Refuse(EncodingError(picture.error_code));
  // The bytes are copied out before writer_owner releases the writer's memory on return.
  return std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
}

void SetChunk(WebPMux* mux, const char* fourcc, const std::string& block) {
  if (block.empty()) return;
  const WebPData data{reinterpret_cast<const uint8_t*>(block.data()), block.size()};
  // The 1 makes the mux keep its own copy of the block, so data need not outlive this call.
  if (WebPMuxSetChunk(mux, fourcc, &data, 1) != WEBP_MUX_OK) {
    Refuse(std::string("cannot add the ") + fourcc + " chunk");
  }
}

}  // namespace

std::vector<uint8_t> EncodeWebp(const RgbImage& image, int quality, const MetadataBlocks& metadata,
                                const WebpTuning& tuning) {
  std::vector<uint8_t> plain = EncodePlain(image, quality, tuning);
  // iptc is not tested: an image with only that block returns here as the plain file.
  if (metadata.exif.empty() && metadata.xmp.empty() && metadata.icc.empty()) return plain;

  const std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxNew());
  if (!mux) Refuse("out of memory");
  const WebPData bitstream{plain.data(), plain.size()};
  if (WebPMuxSetImage(mux.get(), &bitstream, 1) != WEBP_MUX_OK) Refuse("cannot set the image");
  SetChunk(mux.get(), "ICCP", metadata.icc);
  SetChunk(mux.get(), "EXIF", metadata.exif);
  // A chunk name has four characters, so the trailing space is part of it.
  SetChunk(mux.get(), "XMP ", metadata.xmp);
  WebPData assembled;
  // Zeroed first, so that the deleter has nothing to free if assembling fails.
  WebPDataInit(&assembled);
  const std::unique_ptr<WebPData, DataClear> assembled_owner(&assembled);
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) Refuse("cannot assemble the file");
  return std::vector<uint8_t>(assembled.bytes, assembled.bytes + assembled.size);
}

namespace {

// Adapts EncodeWebp to the signature the format table takes: tuning stays at its defaults and the
// notes are left untouched.
std::vector<uint8_t> EncodeWebpThumbnail(const RgbImage& image, int quality,
                                         const MetadataBlocks& metadata, MetadataNotes&) {
  return EncodeWebp(image, quality, metadata);
}

}  // namespace

// Lossy WebP, its metadata in EXIF, XMP and ICCP chunks.
extern const OutputFormat kWebpOutput = {"webp", "WebP", "webp", "", 1, EncodeWebpThumbnail, false};

}  // namespace pixlette
