#include "formats/libheif.h"

#include "core/library_versions.h"
#if PIXLETTE_OWN_AV1_DECODER
#include "formats/heif_dav1d.h"
#endif
#if PIXLETTE_OWN_HEVC_DECODER
#include "formats/heif_libde265.h"
#endif

namespace pixlette::libheif {

void InitLibheifOnce() {
  static const bool initialised = [] {
    heif_init(nullptr);
#if PIXLETTE_OWN_AV1_DECODER
    // libheif 1.15: AV1 through our own dav1d decoder, which prints nothing.
    // Should it fail, libheif's own AV1 decoders still decode.
    heif_register_decoder_plugin(&QuietDav1dPlugin());
#endif
#if PIXLETTE_OWN_HEVC_DECODER
    // libheif 1.15: HEVC through our own libde265 decoder, which is faster;
    // the same holds should it fail.
    heif_register_decoder_plugin(&OwnHevcPlugin());
#endif
    return true;
  }();
  (void)initialised;
}

}  // namespace pixlette::libheif
