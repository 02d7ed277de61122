/*
 * Encodes a packed 8-bit RGB image into a complete AVIF file in memory through libheif. EncodeAvif
 * checks the pixel buffer, copies it into a libheif image, sets up the AV1 encoder, encodes,
 * attaches Exif and XMP to the encoded picture and only then serialises the context into a byte
 * vector. The order matters: colour profiles must be on the image before encoding, while metadata
 * needs the handle that encoding returns. Error codes from libheif pass through Check, which turns
 * them into EEncodeError.
 */
#include "formats/avif_encoder.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "formats/libheif.h"
#include "formats/registry.h"

namespace pixlette {

// Declared ahead because the errors below name the format, while its definition at the end needs
// EncodeAvifThumbnail. Without extern, a namespace-scope const would be private to this source
// file.
extern const OutputFormat kAvifOutput;

namespace {

// A libheif error may carry a null message, hence the fallback text.
void Check(const heif_error& error) {
  if (error.code != heif_error_Ok) {
    throw EEncodeError(kAvifOutput, error.message ? error.message : "libheif error");
  }
}

// The image's samples in libheif's interleaved RGB plane.
libheif::Image RgbPlane(const RgbImage& source) {
  heif_image* created = nullptr;
  Check(heif_image_create(source.width, source.height, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, &created));
  libheif::Image image(created);
  Check(
      heif_image_add_plane(image.get(), heif_channel_interleaved, source.width, source.height, 8));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  if (!plane) throw EEncodeError(kAvifOutput, "no plane");
  // libheif may pad its rows, so the stride can exceed width x 3 (a 5-pixel row holds 15 bytes,
  // its stride may be 16 or more). Rows are therefore copied one by one; the source has no
  // padding, which EncodeAvif has checked beforehand.
  const size_t row = static_cast<size_t>(source.width) * 3;
  for (int32_t y = 0; y < source.height; ++y) {
    std::memcpy(plane + static_cast<size_t>(y) * stride, source.pixels.data() + y * row, row);
  }
  return image;
}

// sRGB's primaries and transfer with BT.601's matrix at full range: what
// libheif writes when told nothing, said outright so that it is written
// beside an ICC profile too.
void SetNclx(heif_image* image) {
  const libheif::Nclx nclx(heif_nclx_color_profile_alloc());
  if (!nclx) throw EEncodeError(kAvifOutput, "out of memory");
  nclx->color_primaries = heif_color_primaries_ITU_R_BT_709_5;
  nclx->transfer_characteristics = heif_transfer_characteristic_IEC_61966_2_1;
  nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  nclx->full_range_flag = 1;
  Check(heif_image_set_nclx_color_profile(image, nclx.get()));
}

// An explicit speed wins. Otherwise the pixel count decides, not the sides: 128 x 128 and 256 x 64
// both make 16384 and get 5, 129 x 128 makes 16512 and gets 6. The product is taken in 64 bits so
// that large sides cannot overflow.
int SpeedFor(const RgbImage& source, const AvifTuning& tuning) {
  if (tuning.speed != AvifTuning::kSpeedBySize) return tuning.speed;
  return static_cast<int64_t>(source.width) * source.height <= AvifTuning::kSmallPixels ? 5 : 6;
}

libheif::Encoder Av1Encoder(heif_context* context, int quality,
                                                         int speed, const AvifTuning& tuning) {
  heif_encoder* found = nullptr;
  Check(heif_context_get_encoder_for_format(context, heif_compression_AV1, &found));
  libheif::Encoder encoder(found);
  Check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 1, 100)));
  Check(heif_encoder_set_parameter_integer(encoder.get(), "speed", speed));
  // The batch runs its own workers, one thumbnail each.
  Check(heif_encoder_set_parameter_integer(encoder.get(), "threads", 1));
  Check(heif_encoder_set_parameter_string(encoder.get(), "chroma", "420"));
  // Set after the fixed parameters, in the order given; the prefix makes libheif hand the rest of
  // the name to aom.
  for (const auto& [name, value] : tuning.aom_options) {
    Check(heif_encoder_set_parameter_string(encoder.get(), ("aom:" + name).c_str(), value.c_str()));
  }
  return encoder;
}

// The write callback of heif_writer: userdata is the vector that EncodeAvif passes to
// heif_context_write. Appending keeps earlier bytes if the data comes in several pieces.
heif_error Collect(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<uint8_t>*>(userdata);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

}  // namespace

std::vector<uint8_t> EncodeAvif(const RgbImage& source, int quality, const MetadataBlocks& metadata,
                                const AvifTuning& tuning) {
  // RgbPlane reads height rows of width x 3 bytes, so the buffer must match exactly: 10 x 4 pixels
  // need 120 bytes. The signs are tested first, since a negative side would become a huge size_t.
  if (source.width <= 0 || source.height <= 0 ||
      source.pixels.size() != static_cast<size_t>(source.width) * source.height * 3) {
    throw EEncodeError(kAvifOutput, "bad dimension");
  }
  libheif::InitLibheifOnce();
  const libheif::Context context(heif_context_alloc());
  if (!context) throw EEncodeError(kAvifOutput, "out of memory");
  const auto image = RgbPlane(source);
  const libheif::EncodingOptions options(heif_encoding_options_alloc());
  // Without an ICC profile neither colour call is made, and libheif's own default stands.
  if (!metadata.icc.empty()) {
    SetNclx(image.get());
    Check(heif_image_set_raw_color_profile(image.get(), "prof", metadata.icc.data(),
                                           metadata.icc.size()));
    // Otherwise libheif would write the ICC profile alone and drop the nclx values set above.
    options->save_two_colr_boxes_when_ICC_and_nclx_available = 1;
  }
  const auto encoder = Av1Encoder(context.get(), quality, SpeedFor(source, tuning), tuning);
  heif_image_handle* encoded = nullptr;
  Check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(),
                                  &encoded));
  const libheif::Handle handle(encoded);
  if (!metadata.exif.empty()) {
    Check(heif_context_add_exif_metadata(context.get(), handle.get(), metadata.exif.data(),
                                         static_cast<int>(metadata.exif.size())));
  }
  if (!metadata.xmp.empty()) {
    Check(heif_context_add_XMP_metadata(context.get(), handle.get(), metadata.xmp.data(),
                                        static_cast<int>(metadata.xmp.size())));
  }
  std::vector<uint8_t> file;
  heif_writer writer{1, &Collect};
  // Nothing is serialised before this call, so every metadata block must have been added by now.
  Check(heif_context_write(context.get(), &writer, &file));
  return file;
}

namespace {

// Fits EncodeAvif to the signature that OutputFormat expects. No tuning is passed, so the speed
// follows the image's size and no aom options are set.
std::vector<uint8_t> EncodeAvifThumbnail(const RgbImage& image, int quality,
                                         const MetadataBlocks& metadata, MetadataNotes&) {
  return EncodeAvif(image, quality, metadata);
}

}  // namespace

// 8-bit 4:2:0, through libheif's aom encoder.
extern const OutputFormat kAvifOutput = {"avif", "AVIF", "avif", "", 2, EncodeAvifThumbnail, false};

}  // namespace pixlette
