// The metadata a thumbnail carries from its original under pixlette-batch's
// --metadata: read from the original (EXIF, XMP, IPTC, ICC profile), cut to
// the policy, and, for a JPEG thumbnail, written into its file. What cannot
// be read is left out and named, never a failure of the thumbnail.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "thumbnail/decoder.h"
#include "thumbnail/metadata_blocks.h"
#include "thumbnail/picture.h"
#include "thumbnail/smooth_draw.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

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

// The original's blocks as its file holds them: a JPEG's first APP1 Exif
// (the TIFF block), first APP1 XMP packet, first APP13 Photoshop resources
// and its APP2 ICC profile; a HEIF, WebP or PNG file's as its decoder finds
// them (HEIF's Exif and XMP items and colour profile, WebP's EXIF, XMP and
// ICCP chunks, PNG's eXIf, iTXt XMP and iCCP). Nothing is checked yet.
MetadataBlocks ReadOriginalMetadata(PictureFormat format, std::span<const uint8_t> file);

// What the thumbnail is, as the metadata must tell it.
struct ThumbnailFacts {
  int32_t width = 0;  // the thumbnail's pixels as stored
  int32_t height = 0;
  // The pixels were turned upright (--auto-orient, or a HEIF original whose
  // decode applies its irot): the orientation is then 1.
  bool turned_upright = false;
  // The colours were converted to sRGB (--to-srgb): the profile no longer
  // describes them.
  bool colours_converted = false;
};

// What the thumbnail drawn from the picture with these options is.
ThumbnailFacts FactsOf(const PictureFile& original, const RgbImage& upright, bool auto_orient,
                       const DrawOptions& draw);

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

// What the thumbnail of the picture carries: ReadOriginalMetadata cut by
// PolicyMetadata. Empty for kNone, without reading anything. Every encoder
// calls this and embeds the blocks its format holds. A picture of another
// format than JPEG is read by `decoder` when given (the picture's own, which
// drew it), otherwise by one opened here.
MetadataBlocks ThumbnailMetadata(const PictureFile& original, MetadataPolicy policy,
                                 const ThumbnailFacts& facts, MetadataNotes& notes,
                                 const PictureDecoder* decoder = nullptr);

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

// The JFIF file with the blocks as marker segments after its APP0: APP1
// "Exif\0\0", APP1 XMP, APP2 "ICC_PROFILE" (in chunks), APP13 "Photoshop
// 3.0". A block too large for its segment (an ICC profile for 255 of them)
// is left out and named in notes. The file as it is when there are no blocks
// or it starts otherwise than SOI and APP0.
std::vector<uint8_t> WithJpegMetadata(const std::vector<uint8_t>& jfif,
                                      const MetadataBlocks& blocks, MetadataNotes& notes);

}  // namespace pixlette
