// The HEVC decoder that libheif 1.15 uses for HEIC files, over libde265, in
// place of the one it brings, for speed:
//   - where the picture is to be reduced so much that the loop filters'
//     work cannot be seen (HevcDecodeChoice::skip_loop_filters), libde265
//     leaves deblocking and SAO out, over a third of its work;
//   - it hands libheif the picture as planar RGB (to_rgb), converted as
//     libheif 1.15 itself converts it, sample for sample, in an eighth of the
//     instructions libheif's per-sample floating-point loop takes;
//   - libde265 decodes on the calling thread: the caller waits for the
//     picture either way.
// The choices are the calling thread's (HevcDecodeScope). A grid's tiles,
// which libheif decodes on threads of its own, are decoded as libheif's own
// decoder decodes them (phones' photos are grids). Private to heif_decoder.cc and libheif.cc; built for
// libheif 1.15 alone (core/library_versions.h).
#pragma once

#include <cstdint>
#include <optional>

#include "core/library_versions.h"

#if !PIXLETTE_OWN_HEVC_DECODER
#error "this libheif brings its own HEVC decoder: CMake builds heif_libde265.cc for libheif 1.15 alone"
#endif

struct heif_decoder_plugin;

namespace pixlette {

// For heif_register_decoder_plugin; it outranks libheif's own HEVC decoder.
const heif_decoder_plugin& OwnHevcPlugin();

// The colours an nclx box gives, as far as the conversion to RGB reads them.
struct HevcColours {
  uint16_t matrix = 2;  // matrix_coefficients (2: unspecified)
  bool full_range = true;
};

// How the HEVC pictures that libheif decodes on this thread are decoded,
// while a HevcDecodeScope lives. Without one: as libheif's own decoder
// decodes them.
struct HevcDecodeChoice {
  // Deblocking and SAO left out.
  bool skip_loop_filters = false;
  // The picture handed over as planar RGB rather than YCbCr. Only for the
  // decode of one coded image without alpha: libheif reads an alpha
  // image's Y plane, and converts each tile of a grid with the tile's own
  // colours, which are not known here.
  bool to_rgb = false;
  // The colours of the image item's own nclx box, which libheif converts
  // with in place of those of the HEVC data; none: the HEVC data's.
  std::optional<HevcColours> item_colours;
};

class HevcDecodeScope {
 public:
  explicit HevcDecodeScope(const HevcDecodeChoice& choice);
  ~HevcDecodeScope();
  HevcDecodeScope(const HevcDecodeScope&) = delete;
  HevcDecodeScope& operator=(const HevcDecodeScope&) = delete;

 private:
  const HevcDecodeChoice* outer_;
};

}  // namespace pixlette
