// The AV1 decoder that libheif uses for AVIF files, over dav1d, in place of
// the one libheif 1.15 brings: that one leaves dav1d's log on, so a damaged
// file prints dav1d's complaints on stderr, and lets a frame grow to 32768 x
// 32768 pixels whatever the file's header said. This one logs nothing and
// stops dav1d at the decoder memory limit. Private to heif_decoder.cc; built
// for libheif 1.15 alone (core/library_versions.h).
#pragma once

struct heif_decoder_plugin;

namespace pixlette {

// For heif_register_decoder_plugin; it outranks libheif's own AV1 decoders.
const heif_decoder_plugin& QuietDav1dPlugin();

}  // namespace pixlette
