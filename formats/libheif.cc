#include "formats/libheif.h"

#include "formats/heif_dav1d.h"

namespace pixlette::libheif {

void InitLibheifOnce() {
  static const bool initialised = [] {
    heif_init(nullptr);
    heif_register_decoder_plugin(&QuietDav1dPlugin());
    return true;
  }();
  (void)initialised;
}

}  // namespace pixlette::libheif
