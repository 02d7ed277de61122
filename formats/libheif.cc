#include "formats/libheif.h"

#include "formats/heif_dav1d.h"
#include "formats/heif_libde265.h"

namespace pixlette::libheif {

void InitLibheifOnce() {
  static const bool initialised = [] {
    heif_init(nullptr);
    heif_register_decoder_plugin(&QuietDav1dPlugin());
#if PIXLETTE_OWN_HEVC_DECODER
    heif_register_decoder_plugin(&OwnHevcPlugin());
#endif
    return true;
  }();
  (void)initialised;
}

}  // namespace pixlette::libheif
