// libheif as HEIF's decoder and AVIF's encoder use it: each of its objects
// under an owner that releases it, and the library set up once for the
// process.
#pragma once

#include <libheif/heif.h>

#include <memory>

namespace pixlette::libheif {

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(const heif_image* image) const { heif_image_release(image); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
struct DecodingOptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct EncodingOptionsFree {
  void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};
struct EncoderRelease {
  void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};

using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, NclxFree>;
using DecodingOptions = std::unique_ptr<heif_decoding_options, DecodingOptionsFree>;
using EncodingOptions = std::unique_ptr<heif_encoding_options, EncodingOptionsFree>;
using Encoder = std::unique_ptr<heif_encoder, EncoderRelease>;

// Sets the library up, once for the process, and never tears it down:
// decoders and encoders run on several threads, and heif_init and
// heif_deinit count their calls. With libheif 1.15, AV1 is decoded by our
// own dav1d plugin (heif_dav1d.h), which prints nothing, and HEVC by our own
// libde265 plugin (heif_libde265.h), which is faster; should registering
// either fail, libheif's own decoders still decode (core/library_versions.h).
void InitLibheifOnce();

}  // namespace pixlette::libheif
