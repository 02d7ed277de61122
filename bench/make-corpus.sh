#!/usr/bin/env bash
# Builds the benchmark's corpus from photographs in Debian's wallpaper packages:
#
#   DIR/photos/            the timing set, named *.JPG: every photograph as
#                          shipped (baseline and progressive, 4-20 MP), and the
#                          large ones (8 MP and more) once more as a camera
#                          would write them (baseline, q90, 4:2:2) and as a
#                          phone would (4:2:0)
#   DIR/baseline-20mp/     one 20-megapixel baseline photograph, as shipped
#   DIR/progressive-20mp/  the same photograph made progressive (lossless)
#
# Usage: bench/make-corpus.sh [--small | --full | --formats | --formats-extra | --cameras] DIR
#   (none)     the quick timing set: 26 files, 288 megapixels, 9 progressive
#   --small    8 files, for a quick look
#   --full     48 files, 488 megapixels, 15 progressive: every photograph of
#              4 MP and more in the four packages (10 of 8 MP and more, 18 of
#              4-6 MP)
#   --formats  instead of the three folders above, twelve of the --full
#              set's photographs (as shipped, 4-20 MP, 112 megapixels) in
#              each format beside JPEG, for bench/formats-bench.sh:
#     DIR/jpeg/  the twelve as shipped (*.JPG), what the others are made of
#     DIR/heic/  `heif-enc -t 320` (quality 50, 4:2:0, a 320-pixel embedded
#                thumbnail); four of them (picos, life, free, path) as a
#                phone writes a photograph taken turned: the pixels as
#                shipped, an irot box for EXIF orientation 6 or 8 and the
#                EXIF orientation beside it (bench/heif-orient.cc, since
#                Debian 12's heif-enc writes no irot)
#     DIR/avif/  `avifenc` at its defaults (the JPEG's chroma subsampling);
#                dragonfly and colorfulcups at 10 bits (`-d 10`)
#     DIR/webp/  lossy `cwebp -metadata icc` at its defaults (the three
#                photographs that embed an ICC profile keep it)
#     DIR/png/   ImageMagick, 8-bit RGB; bridge and friends at 16 bits, free
#                Adam7-interlaced, path with alpha (opaque at the centre,
#                fading to clear at the sides); kleiber (20 MP) and sunset
#                (12 MP) 8-bit and not interlaced, for the peak memory
#   --formats-extra  the same twelve photographs as JPEG XL, TIFF and GIF,
#              for bench/formats-bench.sh --extra-corpus:
#     DIR/jxl/   six lossy (`cjxl -d 1` of the decoded photograph: kleiber,
#                dragonfly, sunset, picos, friends, onestandsout) and six
#                losslessly recompressed JPEGs (`cjxl` of the JPEG: seeding,
#                bridge, life, colorfulcups, and free and path as a phone
#                writes a photograph taken turned, the EXIF orientation 6 or
#                8 that cjxl carries into the codestream)
#     DIR/tiff/  8-bit LZW strips with the horizontal predictor (kleiber,
#                20 MP, for the peak memory; seeding, sunset, bridge, life,
#                friends), 16-bit Deflate tiles of 256 x 256 (dragonfly,
#                picos), CMYK through Ghostscript's default CMYK profile,
#                which they embed (free, onestandsout), and tiled pyramids,
#                `vips tiffsave --tile --pyramid --subifd`, JPEG-compressed
#                (path, colorfulcups)
#     DIR/gif/   256 colours each (ImageMagick); path an animation of three
#                frames, the later ones smaller and at an offset
#   --cameras  camera RAW, iOS 18 HEIC and HDR originals, for
#              bench/cameras-bench.sh:
#     DIR/raw/             every photograph of --full as a camera's DNG file
#                          (bench/make-dng.cc: a Bayer mosaic of its linear
#                          light, 14 bits, uncompressed) whose preview is the
#                          photograph as a camera writes one (baseline, q90,
#                          4:2:2, its own size)
#     DIR/raw-no-preview/  the twelve of --formats as DNG files without a
#                          preview, 12 bits
#     DIR/raw-24mp/        kleiber made 24 MP (6028 x 4000: its last rows
#                          mirrored below it) as a DNG file with its preview
#     DIR/heic-ordinary/   the twelve as heif-enc writes them (-t 320) with an
#                          auxiliary picture beside each, as a phone's gain map
#                          (tools/heif-share-references.py --gain-map)
#     DIR/heic-ios18/      the same files as iOS 18 lays them out: the gain
#                          map's and the Exif item's references name a second
#                          item, which Debian 12's libheif refuses
#     DIR/hdr/             three photographs (life, friends, path) as they are
#                          (*.jpg) and as 10-bit PQ and HLG AVIF of the same
#                          light (bench/hdr-png.cc, SDR white at 203 cd/m²,
#                          `avifenc -d 10 --cicp 9/16/9` and `9/18/9`)
#
# Only real photographs at their own size: nothing is scaled up or drawn.
# Re-running rebuilds DIR's folders. Needs the packages of
# tools/install-deps.sh --bench and libjpeg-turbo-progs; --formats also g++
# and libheif-dev (tools/install-deps.sh).
set -euo pipefail

set_name=quick
case "${1:-}" in
  --small) set_name=small; shift ;;
  --full) set_name=full; shift ;;
  --formats) set_name=formats; shift ;;
  --formats-extra) set_name=formats-extra; shift ;;
  --cameras) set_name=cameras; shift ;;
esac
dir=${1:?usage: make-corpus.sh [--small | --full | --formats | --formats-extra | --cameras] DIR}

B=/usr/share/backgrounds
W=/usr/share/wallpapers
# label:path. The large photographs (8 MP and more) get the two re-encodings.
large="kleiber:$B/Kleiber_by_Lukas_Baubkus.jpg
seeding:$B/seeding_by_Clements_Engelhardt.jpg
dragonfly:$B/Dragonfly_by_Bolly.jpg
sunset:$B/sunset_by_Aitzol_Berasategi.jpg
bridge:$B/Bridge_by_Sander_Klootwijk.jpg
picos:$B/picosdeeuropa_by_Aitzol_Berasategi.jpg
elephants18:$B/mate/abstract/Elephants_5640x3172.jpg
infinitesea:$B/Infinite-Sea_by_Aury88.jpg
wine:$B/Wine_by_Jakkub_Mede.jpg
elephants8:$B/mate/abstract/Elephants_3840x2160.jpg"
medium="life:$B/life_by_Aitzol_Berasategi.jpg
aitzgorri:$B/aitzgorri_by_Aitzol_Berasategi.jpg
friends:$B/friends_by_Aitzol_Berasategi.jpg
analogpattern:$B/analogpattern_by_Peter_Nerlich.jpg
free:$B/free_by_Peter_Nerlich.jpg
greentock:$B/greentock_by_Peter_Nerlich.jpg
wood:$B/mate/nature/Wood.jpg
fallenleaf:$W/FallenLeaf/contents/images/2560x1600.jpg
picture0b:$B/Picture_0B_by_freespace.jpg
twowings:$B/mate/nature/TwoWings.jpg
ladybird:$B/mate/nature/LadyBird.jpg
garden:$B/mate/nature/Garden.jpg
eveningglow:$W/EveningGlow/contents/images/2560x1600.jpg
grey:$W/Grey/contents/images/2560x1600.jpg
onestandsout:$W/OneStandsOut/contents/images/2560x1600.jpg
path:$W/Path/contents/images/2560x1600.jpg
coldripple:$W/ColdRipple/contents/images/2560x1600.jpg
colorfulcups:$W/ColorfulCups/contents/images/2560x1600.jpg"
case $set_name in
  small)
    large=$(grep -E '^(kleiber|seeding|bridge):' <<<"$large")
    medium=$(grep -E '^(life|free):' <<<"$medium") ;;
  quick)
    large=$(head -n 6 <<<"$large")
    medium=$(head -n 8 <<<"$medium") ;;
esac

# The --formats set: labels, and which are made otherwise than the rest.
formats_photos="kleiber seeding dragonfly sunset bridge picos life friends free onestandsout path colorfulcups"
heic_turned="picos:6 life:8 free:6 path:8"   # label:EXIF orientation
avif_10bit="dragonfly colorfulcups"
png_16bit="bridge friends"
png_adam7=free
png_alpha=path

for tool in djpeg cjpeg jpegtran rdjpgcom; do
  command -v $tool >/dev/null || { echo "make-corpus: $tool is missing (libjpeg-turbo-progs)" >&2; exit 1; }
done

# "<w>x<h> <baseline|progressive>" of a JPEG file.
describe() {
  rdjpgcom -verbose "$1" | awk '
    /^JPEG image is/ { sub("w", "", $4); sub("h,", "", $6); size = $4 "x" $6 }
    /^JPEG process:/ { process = tolower($3) }
    END { print size, process }'
}
megapixels() { awk -v s="${1%% *}" 'BEGIN { split(s, d, "x"); printf "%d", d[1] * d[2] / 1e6 + 0.5 }'; }

add_shipped() {  # label path
  [ -f "$2" ] || { echo "make-corpus: $2 is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
  cp "$2" "$dir/photos/$1-$(megapixels "$(describe "$2")")mp.JPG"
}
add_reencoded() {  # label path sampling name
  djpeg -ppm "$2" | cjpeg -quality 90 -sample "$3" \
    -outfile "$dir/photos/$1-$(megapixels "$(describe "$2")")mp-$4.JPG"
}

# "label path" of the --formats set's photographs.
formats_sources() {
  local label
  for label in $formats_photos; do
    grep -E "^$label:" <<<"$large
$medium" | sed 's/:/ /'
  done
}

# A word of LIST ("a b" or "a:6 b:8") that is LABEL, or LABEL:VALUE's VALUE.
listed() { [[ " $2 " == *" $1 "* ]]; }
value_of() {
  local item
  for item in $2; do
    if [ "${item%%:*}" = "$1" ]; then echo "${item#*:}"; fi
  done
}

make_formats() {
  local tool
  for tool in heif-enc avifenc cwebp convert g++ pkg-config; do
    command -v $tool >/dev/null ||
      { echo "make-corpus: $tool is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -o "$work/heif-orient" "$(dirname "$0")/heif-orient.cc" \
    $(pkg-config --cflags --libs libheif)

  rm -rf "$dir"/{jpeg,heic,avif,webp,png}
  mkdir -p "$dir"/{jpeg,heic,avif,webp,png}
  local label path name orientation
  while read -r label path; do
    [ -f "$path" ] || { echo "make-corpus: $path is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
    name=$label-$(megapixels "$(describe "$path")")mp
    echo "make-corpus: $name" >&2
    cp "$path" "$dir/jpeg/$name.JPG"

    orientation=$(value_of "$label" "$heic_turned")
    if [ -n "$orientation" ]; then
      djpeg -ppm -outfile "$work/photo.ppm" "$path"
      "$work/heif-orient" "$work/turned.heic" "$orientation" "$work/photo.ppm"
      # As phones write it, which every libheif reads: ispe, the stored
      # size, before irot (libheif 1.15's encoder writes neither so).
      python3 "$(dirname "$0")/../tests/data/heif-ispe-before-irot.py" "$work/turned.heic" \
        "$dir/heic/$name-exif$orientation.HEIC"
    else
      heif-enc -t 320 -o "$dir/heic/$name.HEIC" "$path" >/dev/null
    fi

    if listed "$label" "$avif_10bit"; then
      avifenc -j 2 -d 10 "$path" "$dir/avif/$name-10bit.avif" >/dev/null
    else
      avifenc -j 2 "$path" "$dir/avif/$name.avif" >/dev/null
    fi

    cwebp -quiet -metadata icc "$path" -o "$dir/webp/$name.webp"

    if listed "$label" "$png_16bit"; then
      convert "$path" -depth 16 "PNG48:$dir/png/$name-16bit.png"
    elif [ "$label" = "$png_adam7" ]; then
      convert "$path" -interlace PNG "PNG24:$dir/png/$name-adam7.png"
    elif [ "$label" = "$png_alpha" ]; then
      local size
      size=$(describe "$path")
      convert "$path" \( -size "${size%% *}" radial-gradient:white-black \) -alpha off \
        -compose CopyOpacity -composite "PNG32:$dir/png/$name-alpha.png"
    else
      convert "$path" "PNG24:$dir/png/$name.png"
    fi
  done < <(formats_sources)

  local format
  for format in jpeg heic avif webp png; do
    echo "$dir/$format: $(find "$dir/$format" -type f | wc -l) files, $(du -sh "$dir/$format" | cut -f1)"
  done
}

# The --formats-extra set: which photographs are made how.
jxl_lossy="kleiber dragonfly sunset picos friends onestandsout"
jxl_turned="free:6 path:8"   # label:EXIF orientation, recompressed
tiff_deflate16="dragonfly picos"
tiff_cmyk="free onestandsout"
tiff_pyramid="path colorfulcups"
gif_animated=path
cmyk_profile=/usr/share/color/icc/ghostscript/default_cmyk.icc

make_formats_extra() {
  local tool
  for tool in cjxl convert vips exiftool; do
    command -v $tool >/dev/null ||
      { echo "make-corpus: $tool is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
  done
  [ -f "$cmyk_profile" ] || { echo "make-corpus: $cmyk_profile is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  rm -rf "$dir"/{jxl,tiff,gif}
  mkdir -p "$dir"/{jxl,tiff,gif}
  local label path name orientation
  while read -r label path; do
    [ -f "$path" ] || { echo "make-corpus: $path is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
    name=$label-$(megapixels "$(describe "$path")")mp
    echo "make-corpus: $name" >&2

    orientation=$(value_of "$label" "$jxl_turned")
    if listed "$label" "$jxl_lossy"; then
      djpeg -ppm -outfile "$work/photo.ppm" "$path"
      cjxl -d 1 "$work/photo.ppm" "$dir/jxl/$name.jxl" >/dev/null 2>&1
    elif [ -n "$orientation" ]; then
      cp "$path" "$work/turned.jpg"
      exiftool -q -q -overwrite_original "-Orientation#=$orientation" "$work/turned.jpg"
      cjxl "$work/turned.jpg" "$dir/jxl/$name-jpeg-exif$orientation.jxl" >/dev/null 2>&1
    else
      cjxl "$path" "$dir/jxl/$name-jpeg.jxl" >/dev/null 2>&1
    fi

    if listed "$label" "$tiff_deflate16"; then
      convert "$path" -depth 16 -compress zip -define tiff:predictor=2 \
        -define tiff:tile-geometry=256x256 "$dir/tiff/$name-16bit-deflate-tiles.tif"
    elif listed "$label" "$tiff_cmyk"; then
      convert "$path" -profile /usr/share/color/icc/sRGB.icc -profile "$cmyk_profile" \
        -compress lzw "$dir/tiff/$name-cmyk.tif"
    elif listed "$label" "$tiff_pyramid"; then
      vips tiffsave "$path" "$dir/tiff/$name-pyramid.tif" --tile --pyramid --subifd \
        --compression jpeg --Q 90
    else
      convert "$path" -compress lzw -define tiff:predictor=2 "$dir/tiff/$name-lzw.tif"
    fi

    if [ "$label" = "$gif_animated" ]; then
      convert -delay 50 "$path" \( "$path" -flop -gravity center -crop 50%x50%+0+0 \) \
        \( "$path" -negate -gravity center -crop 25%x25%+0+0 \) -colors 256 "$dir/gif/$name-animated.gif"
    else
      convert "$path" -colors 256 "$dir/gif/$name.gif"
    fi
  done < <(formats_sources)

  local format
  for format in jxl tiff gif; do
    echo "$dir/$format: $(find "$dir/$format" -type f | wc -l) files, $(du -sh "$dir/$format" | cut -f1)"
  done
}

make_cameras() {
  local tool
  for tool in heif-enc avifenc convert g++ pkg-config python3; do
    command -v $tool >/dev/null ||
      { echo "make-corpus: $tool is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
  done
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  local here
  here=$(dirname "$0")
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -o "$work/make-dng" "$here/make-dng.cc" $(pkg-config --cflags --libs libtiff-4)
  # shellcheck disable=SC2046
  g++ -std=c++20 -O2 -o "$work/hdr-png" "$here/hdr-png.cc" $(pkg-config --cflags --libs libpng)
  local share="$here/../tools/heif-share-references.py"

  rm -rf "$dir"/{raw,raw-no-preview,raw-24mp,heic-ordinary,heic-ios18,hdr}
  mkdir -p "$dir"/{raw,raw-no-preview,raw-24mp,heic-ordinary,heic-ios18,hdr}
  local label path name
  while IFS=: read -r label path; do
    [ -f "$path" ] || { echo "make-corpus: $path is missing (tools/install-deps.sh --bench)" >&2; exit 1; }
    name=$label-$(megapixels "$(describe "$path")")mp
    echo "make-corpus: $name.dng" >&2
    djpeg -ppm -outfile "$work/photo.ppm" "$path"
    cjpeg -quality 90 -sample 2x1 -outfile "$work/preview.jpg" "$work/photo.ppm"
    "$work/make-dng" "$dir/raw/$name.dng" "$work/photo.ppm" --preview "$work/preview.jpg"
  done <<<"$large
$medium"

  while read -r label path; do
    name=$label-$(megapixels "$(describe "$path")")mp
    echo "make-corpus: $name: no preview, HEIC" >&2
    djpeg -ppm -outfile "$work/photo.ppm" "$path"
    "$work/make-dng" "$dir/raw-no-preview/$name.dng" "$work/photo.ppm" --bits 12
    convert "$path" PNG32:"$work/photo.png"
    heif-enc -t 320 -o "$work/photo.heic" "$work/photo.png" >/dev/null
    python3 "$share" "$work/photo.heic" "$dir/heic-ordinary/$name.HEIC" --gain-map
    python3 "$share" "$work/photo.heic" "$dir/heic-ios18/$name.HEIC" --gain-map --share auxl,cdsc
  done < <(formats_sources)

  echo "make-corpus: kleiber at 24 MP" >&2
  convert "$B/Kleiber_by_Lukas_Baubkus.jpg" \( +clone -flip -crop 6028x609+0+0 \) -append \
    "$work/tall.ppm"
  cjpeg -quality 90 -sample 2x1 -outfile "$work/tall.jpg" "$work/tall.ppm"
  "$work/make-dng" "$dir/raw-24mp/kleiber-24mp.dng" "$work/tall.ppm" --preview "$work/tall.jpg"

  for label in life friends path; do
    path=$(grep -E "^$label:" <<<"$medium" | cut -d: -f2-)
    echo "make-corpus: $label, PQ and HLG" >&2
    cp "$path" "$dir/hdr/$label.jpg"
    djpeg -ppm -outfile "$work/photo.ppm" "$path"
    "$work/hdr-png" pq "$work/photo.ppm" "$work/pq.png"
    "$work/hdr-png" hlg "$work/photo.ppm" "$work/hlg.png"
    avifenc -j 2 -d 10 --cicp 9/16/9 "$work/pq.png" "$dir/hdr/$label-pq.avif" >/dev/null 2>&1
    avifenc -j 2 -d 10 --cicp 9/18/9 "$work/hlg.png" "$dir/hdr/$label-hlg.avif" >/dev/null 2>&1
  done

  local folder
  for folder in raw raw-no-preview raw-24mp heic-ordinary heic-ios18 hdr; do
    echo "$dir/$folder: $(find "$dir/$folder" -type f | wc -l) files, $(du -sh "$dir/$folder" | cut -f1)"
  done
}

if [ $set_name = formats ]; then
  make_formats
  exit 0
fi
if [ $set_name = formats-extra ]; then
  make_formats_extra
  exit 0
fi
if [ $set_name = cameras ]; then
  make_cameras
  exit 0
fi

rm -rf "$dir/photos" "$dir/baseline-20mp" "$dir/progressive-20mp"
mkdir -p "$dir/photos" "$dir/baseline-20mp" "$dir/progressive-20mp"
while IFS=: read -r label path; do
  add_shipped "$label" "$path"
  add_reencoded "$label" "$path" 2x1 camera
  add_reencoded "$label" "$path" 2x2 phone
done <<<"$large"
while IFS=: read -r label path; do add_shipped "$label" "$path"; done <<<"$medium"

twenty=$B/Kleiber_by_Lukas_Baubkus.jpg  # 6028 x 3391, baseline 4:2:2, q92
cp "$twenty" "$dir/baseline-20mp/kleiber-20mp.JPG"
jpegtran -copy none -progressive -outfile "$dir/progressive-20mp/kleiber-20mp-progressive.JPG" "$twenty"

count=0 total=0 progressive=0
for f in "$dir"/photos/*.JPG; do
  read -r size process <<<"$(describe "$f")"
  count=$((count + 1))
  total=$((total + ${size%x*} * ${size#*x}))
  [ "$process" = progressive ] && progressive=$((progressive + 1))
done
awk -v n=$count -v t=$total -v p=$progressive -v d="$dir/photos" \
  'BEGIN { printf "%s: %d files, %.0f megapixels, %d progressive\n", d, n, t / 1e6, p }'
for f in "$dir"/baseline-20mp/*.JPG "$dir"/progressive-20mp/*.JPG; do
  echo "$f: $(describe "$f")"
done
