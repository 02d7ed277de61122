#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Pixlette
# need, skipping those already present. Uses sudo when not run as root.
set -euo pipefail

PACKAGES=(
  cmake g++ make pkg-config
  qt6-base-dev libgl-dev            # the window (Qt 6 Widgets)
  libjpeg62-turbo-dev               # the JPEG codec (libjpeg 6 API)
  liblcms2-dev                      # colour management: embedded ICC profiles to sRGB
  libheif-dev libwebp-dev libpng-dev  # HEIC/HEIF and AVIF, WebP and PNG originals; WebP (libwebpmux
                                    # of libwebp-dev for its metadata chunks) and AVIF (libheif's aom) thumbnails
  libdav1d-dev                      # AVIF's AV1, decoded for libheif without dav1d's log
  libraw-dev                        # camera RAW originals (LibRaw)
  libmd-dev                         # MD5, which names the thumbnail cache's entries
  gettext                           # msgfmt: pixlette-batch's message catalogues; xgettext, msgcmp
  locales                           # localedef: the Japanese and English locales of the language tests
  fonts-ipafont-gothic              # the window's Japanese face
  fonts-noto-color-emoji            # its fallback for emoji, in folder names above all
  libgtest-dev                      # tests
  libjpeg-turbo-progs               # cjpeg/djpeg: the tests' oracle, the benchmark's baseline
  fonts-dejavu-core                 # the about box's monospaced version and title lettering
  man-db groff-base desktop-file-utils  # tests of the manual pages and the desktop entry
  parallel                          # the test that splits a collection over GNU parallel workers
  python3                           # another program's JSON reader for the report's test
  icc-profiles-free                 # ICC profiles (Adobe RGB, grey) of the colour tests
  ccache                            # the package test's own Release build reuses compiled objects
  dpkg-dev file lintian appstream   # the Debian package: dpkg-shlibdeps computes its Depends; its checks
  mmdebstrap debian-archive-keyring  # ... and the fresh root it is installed into for the thumbnail factory
  bash-completion zsh               # where completions are looked for; the zsh completion's parse
  libimage-exiftool-perl            # exiftool: a second reader of the thumbnails' --metadata (tests)
  libglib2.0-dev python3-gi gir1.2-gnomedesktop-3.0 bubblewrap python3-seccomp  # the thumbnail cache and
                                    # the thumbnailer held to GLib, GIO, GNOME's factory and sandbox (tests)
)
# --bench: the benchmarks and their corpus; --fuzz: clang with libFuzzer and
# its sanitizer runtimes, for tools/fuzz.sh; --try: a virtual X display, the
# accessibility bus, real keys and mouse clicks and screenshots, for trying
# the window by hand or by script as a user would.
for option in "$@"; do
  case "$option" in
    --bench) PACKAGES+=(libbenchmark-dev imagemagick time lomiri-wallpapers-16.04 lomiri-wallpapers-20.04
                        mate-backgrounds plasma-workspace-wallpapers
                        # the thumbnail peers compared with and the timer that interleaves them
                        libvips-tools graphicsmagick hyperfine
                        # the HEIC, AVIF and WebP corpus's encoders and reference decoders
                        libheif-examples libavif-bin webp
                        # the camera RAW corpus's writer (libtiff's DNG tags) and LibRaw's
                        # own tools, the two-step pipeline compared with
                        libtiff-dev libraw-bin
                        # the progress line's instruction counts
                        valgrind
                        # the file managers' own thumbnailers, which the desktop benchmark runs
                        heif-thumbnailer libgdk-pixbuf2.0-bin) ;;
    --fuzz) PACKAGES+=(clang-14 libclang-rt-14-dev) ;;
    --try) PACKAGES+=(xvfb xauth dbus dbus-x11 at-spi2-core python3-gi gir1.2-atspi-2.0 xdotool
                      imagemagick) ;;
    *) echo "usage: $0 [--bench] [--fuzz] [--try]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y --no-install-recommends "${missing[@]}" ||
  { $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; }
