#include "formats/libheif.h"

#include "core/library_versions.h"
#if PIXLETTE_OWN_AV1_DECODER
#include "formats/heif_dav1d.h"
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
    return true;
  }();
  (void)initialised;
}

}  // namespace pixlette::libheif
