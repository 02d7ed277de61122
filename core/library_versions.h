// The versions of the libraries Pixlette is built with, and each place
// where it works differently by version. Pixlette is built and tested on
// Debian 12 and Debian 13 (tools/install-deps.sh installs each one's
// packages):
//
//   library   Debian 12   Debian 13
//   libheif   1.15.1      1.23.7
//
// A library outside the versions its section below supports stops the build
// here, with a message, rather than failing at run time. Each difference is
// a macro decided here, at compile time, from the library's own version
// macro, and used where the behaviour lives; a library with versions to
// tell apart gets a section of its own.
#pragma once

#include <libheif/heif.h>

// --- libheif: HEIC/HEIF and AVIF (formats/libheif.cc, formats/heif_decoder.cc,
// formats/avif_encoder.cc).
//
// 1.15 has its codecs built in. 1.19 and later load them as plugins (Debian
// 13's libheif-plugin-libde265, -dav1d and -aomenc: tools/install-deps.sh
// installs them, the Debian package depends on them). 1.16 to 1.18 have
// neither 1.15's plugin interface nor the security limits, and are not
// supported.
static_assert(LIBHEIF_NUMERIC_VERSION >= LIBHEIF_MAKE_VERSION(1, 15, 0),
              "libheif 1.15 or later is needed (Debian 12 has 1.15, Debian 13 1.23)");
static_assert(LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 16, 0) ||
                  LIBHEIF_NUMERIC_VERSION >= LIBHEIF_MAKE_VERSION(1, 19, 0),
              "libheif 1.16 to 1.18 are not supported: 1.15 (Debian 12), or 1.19 and later "
              "(Debian 13)");

// 1.15's AV1 decoder leaves dav1d's log on and lets a frame grow past the
// memory limit: Pixlette registers its own over dav1d (formats/heif_dav1d.cc,
// which CMake builds for the same versions). Later libheifs refuse a decoder
// plugin of 1.15's interface; their own dav1d plugin keeps to the security
// limits below, but leaves dav1d's log on, so that damaged AV1 data there
// prints dav1d's complaint on stderr beside Pixlette's own message.
#define PIXLETTE_OWN_AV1_DECODER (LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 16, 0))

// 1.15's HEVC decoder runs libde265 with its loop filters on and leaves the
// conversion to RGB to libheif's per-sample loop: Pixlette registers its own
// over libde265 (formats/heif_libde265.cc, built for the same versions), which
// leaves deblocking and SAO out where the reduction hides them and converts in
// vector code. Later libheifs load their own libde265 plugin.
#define PIXLETTE_OWN_HEVC_DECODER (LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 16, 0))

// Bounds on what a file may make libheif allocate: 1.15 has a limit on the
// sides alone; 1.19 and later have security limits (heif_security_limits),
// set from the decoder memory limit, and from 1.20 on a limit on the sum of
// what one file allocates.
#define PIXLETTE_LIBHEIF_SECURITY_LIMITS (LIBHEIF_NUMERIC_VERSION >= LIBHEIF_MAKE_VERSION(1, 19, 0))
#define PIXLETTE_LIBHEIF_TOTAL_MEMORY_LIMIT \
  (LIBHEIF_NUMERIC_VERSION >= LIBHEIF_MAKE_VERSION(1, 20, 0))

// 1.15 refuses a file with an auxiliary image (an HDR gain map, a depth map)
// that names more than one image as its own, as this year's phones write
// them: "Too many auxiliary image references". 1.18 and later open it.
#define PIXLETTE_LIBHEIF_ONE_AUXILIARY_REFERENCE \
  (LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 18, 0))

// A picture turned by irot has the size after the turn with both, as long as
// its ispe box gives the size before the turn, as the standard asks. libheif
// 1.15's own encoder wrote the size after the turn there (and the turn
// before it): 1.15 reads such a file back at that size; later libheifs
// open it at that size turned once more, then refuse to decode it
// ("Decoded image does not have the size signaled in the file").
#define PIXLETTE_LIBHEIF_KEEPS_TURNED_ISPE \
  (LIBHEIF_NUMERIC_VERSION < LIBHEIF_MAKE_VERSION(1, 16, 0))
