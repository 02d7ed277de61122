#include "formats/heif_dav1d.h"

#include <dav1d/dav1d.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/library_versions.h"
#include "formats/decoder.h"

#if !PIXLETTE_OWN_AV1_DECODER
#error "this libheif brings its own AV1 decoder: CMake builds heif_dav1d.cc for libheif 1.15 alone"
#endif

namespace pixlette {
namespace {

// libheif's own dav1d decoder ranks 150 (its aom decoder 100): this one wins.
constexpr int kPriority = 200;
// libheif's largest side, squared: the frames it would let dav1d make.
constexpr uint64_t kLibheifLargestFrame = uint64_t{32768} * 32768;

// The messages are copied by libheif: static texts do.
heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }
heif_error Failed(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

struct Decoder {
  Dav1dContext* context = nullptr;
  Dav1dData data{};
  ~Decoder() {
    if (data.sz > 0) dav1d_data_unref(&data);
    if (context != nullptr) dav1d_close(&context);
  }
};

struct PictureRef {
  Dav1dPicture picture{};
  ~PictureRef() { dav1d_picture_unref(&picture); }
};

const char* Name() { return "dav1d, quiet"; }

int SupportsFormat(heif_compression_format format) {
  return format == heif_compression_AV1 ? kPriority : 0;
}

heif_error NewDecoder(void** out) {
  auto* decoder = new (std::nothrow) Decoder;
  if (decoder == nullptr)
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  Dav1dSettings settings;
  dav1d_default_settings(&settings);
  settings.logger.callback = nullptr;
  // No frame larger than the memory limit allows at 6 bytes a pixel (what
  // the HEIF decoder counts at the least for the pixels a file declares,
  // and what dav1d's largest frames take): this holds for the size the AV1
  // data itself gives.
  settings.frame_size_limit = static_cast<unsigned>(
      std::clamp<uint64_t>(DecoderMemoryLimit() / 6, 1, kLibheifLargestFrame - 1));
  // A still picture: one frame, no frames decoded ahead, no extra layers.
  settings.max_frame_delay = 1;
  settings.all_layers = 0;
  if (dav1d_open(&decoder->context, &settings) != 0) {
    delete decoder;
    return Failed("dav1d cannot start");
  }
  *out = decoder;
  return Ok();
}

void FreeDecoder(void* decoder) { delete static_cast<Decoder*>(decoder); }

// libheif hands an image's coded data over in one piece.
heif_error PushData(void* opaque, const void* bytes, size_t size) {
  auto* decoder = static_cast<Decoder*>(opaque);
  if (decoder->data.sz > 0) return Failed("the AV1 data came in more than one piece");
  if (size == 0) return Failed("no AV1 data");
  uint8_t* copy = dav1d_data_create(&decoder->data, size);
  if (copy == nullptr) return Failed("no AV1 data");
  std::memcpy(copy, bytes, size);
  return Ok();
}

struct Planes {
  heif_colorspace colorspace;
  heif_chroma chroma;
  int count;
};

bool PlanesOf(Dav1dPixelLayout layout, Planes& planes) {
  switch (layout) {
    case DAV1D_PIXEL_LAYOUT_I400:
      planes = {heif_colorspace_monochrome, heif_chroma_monochrome, 1};
      return true;
    case DAV1D_PIXEL_LAYOUT_I420:
      planes = {heif_colorspace_YCbCr, heif_chroma_420, 3};
      return true;
    case DAV1D_PIXEL_LAYOUT_I422:
      planes = {heif_colorspace_YCbCr, heif_chroma_422, 3};
      return true;
    case DAV1D_PIXEL_LAYOUT_I444:
      planes = {heif_colorspace_YCbCr, heif_chroma_444, 3};
      return true;
  }
  return false;
}

// The colours the sequence header gives: libheif converts with them where
// the file has no nclx box of its own.
void SetNclx(heif_image* image, const Dav1dSequenceHeader& header) {
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  if (nclx == nullptr) return;
  // A value outside the known ones leaves the default ("unspecified").
  heif_nclx_color_profile_set_color_primaries(nclx, static_cast<uint16_t>(header.pri));
  heif_nclx_color_profile_set_transfer_characteristics(nclx, static_cast<uint16_t>(header.trc));
  heif_nclx_color_profile_set_matrix_coefficients(nclx, static_cast<uint16_t>(header.mtrx));
  nclx->full_range_flag = header.color_range != 0;
  heif_image_set_nclx_color_profile(image, nclx);
  heif_nclx_color_profile_free(nclx);
}

// Sends all the data, then takes the one picture. With no frame delay the
// picture is out once its data is in; asking once more after that drains
// whatever dav1d still holds.
int GetPicture(Decoder& decoder, Dav1dPicture& picture) {
  bool drained = false;
  for (;;) {
    if (decoder.data.sz > 0) {
      const int sent = dav1d_send_data(decoder.context, &decoder.data);
      if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) return sent;
    }
    const int got = dav1d_get_picture(decoder.context, &picture);
    if (got != DAV1D_ERR(EAGAIN)) return got;
    if (decoder.data.sz == 0) {
      if (drained) return got;
      drained = true;
    }
  }
}

heif_error DecodeImage(void* opaque, heif_image** out) {
  auto& decoder = *static_cast<Decoder*>(opaque);
  PictureRef ref;
  if (GetPicture(decoder, ref.picture) != 0) return Failed("the AV1 data cannot be decoded");
  const Dav1dPicture& picture = ref.picture;
  Planes planes{};
  if (!PlanesOf(picture.p.layout, planes) || picture.seq_hdr == nullptr) {
    return Failed("the AV1 picture has an unknown layout");
  }

  heif_image* image = nullptr;
  heif_error error =
      heif_image_create(picture.p.w, picture.p.h, planes.colorspace, planes.chroma, &image);
  if (error.code != heif_error_Ok) return error;
  SetNclx(image, *picture.seq_hdr);

  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  const int sample_bytes = picture.p.bpc > 8 ? 2 : 1;
  for (int plane = 0; plane < planes.count; ++plane) {
    int width = picture.p.w, height = picture.p.h;
    if (plane > 0 && planes.chroma != heif_chroma_444) {
      width = (width + 1) / 2;
      if (planes.chroma == heif_chroma_420) height = (height + 1) / 2;
    }
    error = heif_image_add_plane(image, channels[plane], width, height, picture.p.bpc);
    if (error.code != heif_error_Ok) {
      heif_image_release(image);
      return error;
    }
    int to_stride = 0;
    uint8_t* to = heif_image_get_plane(image, channels[plane], &to_stride);
    const auto* from = static_cast<const uint8_t*>(picture.data[plane]);
    const ptrdiff_t from_stride = picture.stride[plane > 0 ? 1 : 0];
    for (int y = 0; y < height; ++y) {
      std::memcpy(to + static_cast<ptrdiff_t>(y) * to_stride, from + y * from_stride,
                  static_cast<size_t>(width) * sample_bytes);
    }
  }
  *out = image;
  return Ok();
}

void SetStrictDecoding(void*, int) {}

const heif_decoder_plugin kPlugin = {
    3,  // the plugin interface of libheif 1.15
    Name,        nullptr,  nullptr,     SupportsFormat,    NewDecoder,
    FreeDecoder, PushData, DecodeImage, SetStrictDecoding, "pixlette-dav1d",
};

}  // namespace

const heif_decoder_plugin& QuietDav1dPlugin() { return kPlugin; }

}  // namespace pixlette
