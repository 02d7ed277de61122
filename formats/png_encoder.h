// A thumbnail's pixels as a PNG file (libpng): 8-bit red, green and blue, or
// with an alpha channel where the thumbnail keeps its transparency, with the
// metadata blocks PNG holds and text chunks of the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "metadata/blocks.h"
#include "pixels/image.h"

namespace pixlette {

class MetadataNotes;

// A tEXt chunk: a keyword of 1..79 printable Latin-1 characters and a text
// of Latin-1 characters (a file: URI, a number).
struct PngText {
  std::string keyword;
  std::string text;
};

struct PngTuning {
  // zlib's level, 1 (fastest) .. 9, and the row filter: -1 libpng's choice
  // for each row among all five (what it does unless told otherwise), 0..4
  // one filter for every row (none, sub, up, average, Paeth). Encoding the
  // 48 photographs' large cache entries, level 2 and the average filter
  // take half the time of level 3 and libpng's choice, for files 2.4 %
  // larger; zlib's default, 6 with libpng's choice, takes nearly six times
  // as long for files 7.7 % smaller (bench/desktop-bench.sh, its png step).
  int compression = 2;
  int filter = 3;
  // Every pixel with an alpha sample, 255 where the thumbnail keeps none,
  // as the thumbnail cache's entries are laid out.
  bool always_alpha = false;
};

// A non-interlaced 8-bit PNG file of the image: RGB, or RGBA when the image
// has an alpha plane (or tuning.always_alpha). Each non-empty block that PNG
// holds is embedded before the pixels: exif as the eXIf chunk, xmp as an
// uncompressed iTXt chunk "XML:com.adobe.xmp", icc as the iCCP chunk
// (compressed, named "ICC profile"), unless libpng finds it malformed: then
// it is left out and named in notes; iptc has no place in PNG and is left
// out. The text chunks come before the pixels too, in the order given, after
// the profile and the EXIF block and ahead of the XMP packet. Raises
// EEncodeError when libpng refuses the image (a side of 0, pixels or an
// alpha plane of the wrong size) or the profile, and for a keyword that PNG
// does not allow or a text holding a NUL.
std::vector<uint8_t> EncodePng(const RgbImage& image, const MetadataBlocks& metadata = {},
                               std::span<const PngText> text = {}, const PngTuning& tuning = {},
                               MetadataNotes* notes = nullptr);

}  // namespace pixlette
