// --metadata's policies: what of an original's EXIF block, XMP packet, IPTC
// records and ICC profile a thumbnail carries, each block read and written
// anew for the thumbnail. What cannot be read is left out and named, never a
// failure of the thumbnail. The blocks are found in the original and written
// into the thumbnail's file by each format's decoder and encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "metadata/blocks.h"

namespace pixlette {

// What of the original's metadata (EXIF, XMP, IPTC, ICC profile) a thumbnail
// carries: nothing beyond its format's own header (the default), all of it,
// or only what is safe to publish.
enum class MetadataPolicy { kNone, kKeep, kPublic };

// The names of the blocks left out because they could not be read ("EXIF",
// "XMP", "IPTC", "ICC"), each once, in the order met.
class MetadataNotes {
 public:
  void LeftOut(const char* block);
  bool Empty() const { return left_out_.empty(); }
  // The blocks left out, for the report of the whole file: "EXIF, XMP".
  std::string Text() const;

 private:
  std::vector<std::string> left_out_;
};

// What the thumbnail is, as the metadata must tell it.
struct ThumbnailFacts {
  int32_t width = 0;  // the thumbnail's pixels as stored
  int32_t height = 0;
  // The pixels were turned upright (--auto-orient, a HEIF original whose
  // decode applies its irot, or a JPEG XL one, whose coded orientation is
  // always applied): the orientation is then 1.
  bool turned_upright = false;
  // The colours were converted to sRGB (--to-srgb): the profile no longer
  // describes them.
  bool colours_converted = false;
};

// The original's blocks cut to the policy:
// - kNone: nothing.
// - kKeep: EXIF without IFD1 (the embedded thumbnail) and without the tags
//   that point into the original's file (strips, tiles, SubIFDs), the
//   orientation 1 when turned upright, PixelXDimension/PixelYDimension and
//   ImageWidth/ImageLength (where present) the thumbnail's; XMP with the
//   same orientation and dimensions where it states them; IPTC (the
//   Photoshop resource 0x0404 alone); the ICC profile when the colours were
//   not converted and it is an RGB profile (the thumbnail is RGB).
// - kPublic: EXIF of only kPublicIfd0Tags and kPublicExifTags (orientation
//   and dimensions as for kKeep);
//   no XMP, no IPTC (both may hold a place and names), no ICC.
// A block that cannot be read is left out and named in notes.
MetadataBlocks PolicyMetadata(const MetadataBlocks& original, MetadataPolicy policy,
                              const ThumbnailFacts& facts, MetadataNotes& notes);

// The EXIF tags kPublic keeps, by directory: in IFD0 make, model,
// orientation, artist, copyright; in the Exif directory the Exif version,
// the thumbnail's pixel dimensions, the date taken (with its sub-seconds
// and time zone), the exposure (time,
// f-number, program, ISO, shutter speed and aperture values, bias, the
// lens's largest aperture, metering, flash, exposure mode, white balance),
// the focal length (and its 35 mm equivalent) and the lens (its range of
// focal lengths and apertures, make and model). Nothing of GPS or
// interoperability.
extern const std::vector<uint16_t> kPublicIfd0Tags;
extern const std::vector<uint16_t> kPublicExifTags;

}  // namespace pixlette
