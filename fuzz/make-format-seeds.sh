#!/usr/bin/env bash
# Makes the seeds of the JPEG XL, TIFF and GIF decoders' fuzz targets, and
# a few of each for the thumbnail target: small files of each layout the
# decoders know, written by Debian's tools (ImageMagick, libtiff's tiffcp,
# libjxl's cjxl; tools/install-deps.sh --bench installs them).
#
#   fuzz/make-format-seeds.sh
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tiff=corpus/tiff_decoder jxl=corpus/jxl_decoder gif=corpus/gif_decoder
mkdir -p "$tiff" "$jxl" "$gif"
rm -f "$tiff"/* "$jxl"/* "$gif"/*

# A small picture with colour, gradients and transparency, and one without.
convert -size 24x16 gradient:red-blue \( -size 24x16 gradient:none-white -rotate 90 -resize 24x16! \) \
  -compose over -composite "$work/alpha.png"
convert -size 21x13 plasma:fractal -seed 7 "$work/colour.png"

# TIFF: strips and tiles, planes, depths, colour kinds and compressions,
# a reduced page, the orientation tag.
convert "$work/colour.png" -compress lzw -define tiff:predictor=2 "$tiff/rgb8_lzw_predictor.tif"
convert "$work/colour.png" -compress zip -depth 16 -define tiff:tile-geometry=16x16 "$tiff/rgb16_deflate_tiles.tif"
convert "$work/colour.png" -compress none -interlace plane "$tiff/rgb8_planes.tif"
convert "$work/alpha.png" -compress rle "$tiff/rgba8_unassociated.tif"
convert "$work/colour.png" -colorspace gray -depth 4 -compress zip "$tiff/grey4.tif"
convert "$work/colour.png" -monochrome -compress group4 "$tiff/bilevel_g4.tif"
convert "$work/colour.png" -colors 12 -type palette -compress lzw "$tiff/palette.tif"
convert "$work/colour.png" -colorspace cmyk -compress none "$tiff/cmyk8.tif"
convert "$work/colour.png" -compress jpeg -quality 80 "$tiff/ycbcr_jpeg.tif"
convert "$work/colour.png" -orient RightTop -compress zstd "$tiff/orientation6_zstd.tif"
convert "$work/colour.png" \( "$work/colour.png" -resize 50% \) -compress lzw "$tiff/two_pages_reduced.tif"
convert "$work/colour.png" -colorspace Lab -compress none "$tiff/cielab.tif"
tiffcp -c lzw -B "$tiff/rgb8_lzw_predictor.tif" "$tiff/rgb8_big_endian.tif"
tiffcp -8 "$tiff/rgb8_planes.tif" "$tiff/rgb8_bigtiff.tif"

# JPEG XL: lossless and lossy, alpha, grey, 16 bits, an animation, a
# recompressed JPEG, the orientation.
cjxl -q 100 "$work/alpha.png" "$jxl/rgba_lossless.jxl" >/dev/null 2>&1
cjxl -d 1 "$work/colour.png" "$jxl/rgb_lossy.jxl" >/dev/null 2>&1
convert "$work/colour.png" -colorspace gray -depth 16 "$work/grey16.png"
cjxl -q 100 "$work/grey16.png" "$jxl/grey16_lossless.jxl" >/dev/null 2>&1
convert -delay 10 "$work/colour.png" \( "$work/alpha.png" -resize 21x13! \) -loop 0 "$work/animation.gif"
cjxl -q 100 "$work/animation.gif" "$jxl/animation.jxl" >/dev/null 2>&1
convert "$work/colour.png" -quality 85 "$work/colour.jpg"
cjxl "$work/colour.jpg" "$jxl/recompressed_jpeg.jxl" >/dev/null 2>&1
convert "$work/colour.png" -orient RightTop "$work/turned.jpg"
cjxl "$work/turned.jpg" "$jxl/recompressed_orientation6.jxl" >/dev/null 2>&1

# GIF: a frame on part of the screen, transparency, interlacing, an
# animation, a local palette.
convert "$work/colour.png" -colors 64 "$gif/global_palette.gif"
convert "$work/alpha.png" -colors 16 "$gif/transparent.gif"
convert "$work/colour.png" -colors 32 -interlace gif "$gif/interlaced.gif"
convert "$work/animation.gif" -layers optimize "$gif/animation_offset_frames.gif"
convert "$work/colour.png" -colors 8 +map "$gif/local_palette.gif"

# A few of each for the making of a thumbnail.
cp "$tiff/rgb16_deflate_tiles.tif" "$tiff/cmyk8.tif" "$tiff/orientation6_zstd.tif" \
  "$jxl/rgba_lossless.jxl" "$jxl/recompressed_orientation6.jxl" \
  "$gif/transparent.gif" "$gif/animation_offset_frames.gif" corpus/thumbnail/
ls -l "$tiff" "$jxl" "$gif"
