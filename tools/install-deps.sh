#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Pixlette
# need on this machine's release (Debian 12 or 13), skipping those already
# present. Uses sudo when not run as root.
#
# usage: install-deps.sh [--bench] [--fuzz] [--try] [--root]
#        install-deps.sh --list GROUP...   (prints the names, installs nothing)
set -euo pipefail

# The release whose names count: Debian 12 (bookworm), or 13 (trixie) for
# Debian 13 and everything after it (testing, unstable).
release=13
if [ -r /etc/os-release ]; then
  # shellcheck disable=SC1091
  . /etc/os-release
  [ "${ID:-}" = debian ] && [ "${VERSION_ID:-}" = 12 ] && release=12
fi

# One line a package: the group that needs it, then its name, or, where the
# releases name it differently, its name on Debian 12 and its name on Debian
# 13 ("-": that release needs none); then why. A library that Debian 13
# renamed, or that only one release needs, is one line. Groups: build
# (building, running and testing; always installed), run (what the installed
# programs load at run time beside the libraries they link: always installed
# too, and the Debian package depends on it), bench, fuzz, try and root (the
# options below).
read -r -d '' TABLE <<'EOF' || true
build cmake
build g++
build make
build pkg-config
build qt6-base-dev                                        # the window (Qt 6 Widgets)
build libgl-dev
build libjpeg62-turbo-dev                                 # the JPEG codec (libjpeg 6 API)
build liblcms2-dev                                        # colour management: embedded ICC profiles to sRGB
build libheif-dev                                         # HEIC/HEIF and AVIF originals, AVIF thumbnails
build libwebp-dev                                         # WebP originals and thumbnails (libwebpmux: their metadata chunks)
build libpng-dev                                          # PNG originals
build libjxl-dev                                          # JPEG XL originals
build libtiff-dev                                         # TIFF originals
build libgif-dev                                          # GIF originals
build libjxl-testdata                                     # JPEG XL conformance files the decoder's tests read
build libraw-dev                                          # camera RAW originals (LibRaw)
build libdav1d-dev                                        # AV1 decoded for libheif 1.15 without dav1d's log
build libmd-dev                                           # MD5, which names the thumbnail cache's entries
build libde265-dev               -                        # HEVC decoded for libheif 1.15 by our own plugin
build zlib1g-dev                                          # PNG's pixels, inflated by our own code; the PNG encoder's test inflates its rows
build gettext                                             # msgfmt: pixlette-batch's message catalogues; xgettext, msgcmp
build locales                                             # localedef: the Japanese and English locales of the language tests
run   -                          libheif-plugin-libde265  # libheif 1.23's HEVC decoder (HEIC)
run   -                          libheif-plugin-dav1d     # libheif 1.23's AV1 decoder (AVIF)
run   -                          libheif-plugin-aomenc    # libheif 1.23's AV1 encoder (AVIF thumbnails)
run   libjxl0.7                  libjxl0.11               # JPEG XL originals: loaded when the first is read, not linked
build fonts-ipafont-gothic                                # the window's Japanese face
build fonts-noto-color-emoji                              # its fallback for emoji, in folder names above all
build fonts-dejavu-core                                   # the about box's monospaced version and title lettering
build libgtest-dev                                        # tests
build libjpeg-turbo-progs                                 # cjpeg/djpeg: the tests' oracle, the benchmark's baseline
build man-db                                              # tests of the manual pages and the desktop entry
build groff-base
build desktop-file-utils
build parallel                                            # the test that splits a collection over GNU parallel workers
build python3                                             # another program's JSON reader for the report's test
build icc-profiles-free                                   # ICC profiles (Adobe RGB, grey) of the colour tests
build ccache                                              # the package test's own Release build reuses compiled objects
build dpkg-dev                                            # the Debian package: dpkg-shlibdeps computes its Depends
build file                                                # ... and its checks
build lintian
build appstream
build bash-completion                                     # where completions are looked for
build zsh                                                 # the zsh completion's parse
build libimage-exiftool-perl                              # exiftool: a second reader of the thumbnails' --metadata (tests)
build libglib2.0-dev                                      # the thumbnail cache's URIs and entries held to GLib's (tests)
build python3-gi                                          # ... and to GIO and GNOME's thumbnail factory, through python3-gi
build gir1.2-gnomedesktop-3.0
build bubblewrap                                          # the factory's sandbox, the thumbnailer run in it
build python3-seccomp                                     # ... with its seccomp filter
build mmdebstrap                                          # a fresh root the package is installed into for the factory (tests)
build debian-archive-keyring
bench libbenchmark-dev                                    # the benchmarks
bench time
bench imagemagick                                         # their corpus: photographs of the wallpaper packages
bench lomiri-wallpapers-16.04
bench lomiri-wallpapers-20.04
bench mate-backgrounds
bench plasma-workspace-wallpapers
bench libvips-tools                                       # the thumbnail peers compared with
bench graphicsmagick
bench hyperfine                                           # the timer that interleaves them
bench libheif-examples                                    # the HEIC, AVIF and WebP corpus's encoders and reference decoders
bench libavif-bin
bench webp
bench libjxl-tools                                        # the JPEG XL and TIFF corpus's encoders and tools
bench libtiff-tools
bench libgs-common                                        # the CMYK printer profile its CMYK TIFFs embed (Ghostscript's)
bench libtiff-dev                                         # the camera RAW corpus's writer (libtiff's DNG tags)
bench libraw-bin                                          # LibRaw's own tools, the two-step pipeline compared with
bench valgrind                                            # the progress line's instruction counts
bench heif-thumbnailer                                    # the file managers' own thumbnailers, which desktop-bench.sh runs
bench libgdk-pixbuf2.0-bin
bench -                          libheif-plugin-x265      # heif-enc's HEVC encoder on Debian 13
fuzz  clang-14                   clang-19                 # clang with libFuzzer, for tools/fuzz.sh
fuzz  libclang-rt-14-dev         libclang-rt-19-dev       # its sanitizer runtimes
try   xvfb                                                # a virtual X display
try   xauth
try   dbus                                                # the accessibility bus
try   dbus-x11
try   at-spi2-core
try   python3-gi
try   gir1.2-atspi-2.0
try   xdotool                                             # real keys and mouse clicks
try   imagemagick                                         # screenshots
root  mmdebstrap                                          # tools/debian13-root.sh: a fresh Debian 13 root
root  debian-archive-keyring                              # ... whose packages apt checks
EOF

# names GROUP...: this release's packages of those groups, in table order.
names() {
  printf '%s\n' "$TABLE" | sed 's/#.*//' |
    awk -v release="$release" -v groups=" $* " '
      NF >= 2 && index(groups, " " $1 " ") {
        name = NF == 2 ? $2 : release == 12 ? $2 : $3
        if (name != "-" && !seen[name]++) print name
      }'
}

groups=(build run)
case "${1:-}" in
  --list)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 --list GROUP..." >&2; exit 2; }
    names "$@"
    exit 0 ;;
esac
# --bench: the benchmarks and their corpus; --fuzz: clang with libFuzzer and
# its sanitizer runtimes, for tools/fuzz.sh; --try: a virtual X display, the
# accessibility bus, real keys and mouse clicks and screenshots, for trying
# the window by hand or by script as a user would; --root: what
# tools/debian13-root.sh makes its Debian 13 root with.
for option in "$@"; do
  case "$option" in
    --bench | --fuzz | --try | --root) groups+=("${option#--}") ;;
    *) echo "usage: $0 [--bench] [--fuzz] [--try] [--root] | --list GROUP..." >&2; exit 2 ;;
  esac
done

mapfile -t PACKAGES < <(names "${groups[@]}")
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
echo "Installing (Debian $release): ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y --no-install-recommends "${missing[@]}" ||
  { $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; }
