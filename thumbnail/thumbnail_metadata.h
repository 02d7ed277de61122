// What of its original's metadata one thumbnail carries: the blocks the
// original's decoder finds, cut to --metadata's policy for the thumbnail as
// it was drawn.
#pragma once

#include <span>

#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "metadata/blocks.h"
#include "metadata/policy.h"
#include "thumbnail/smooth_draw.h"

namespace pixlette {

// The original's blocks as its file holds them: a JPEG's
// (ReadJpegMetadata); a HEIF, WebP or PNG file's as its decoder finds
// them (HEIF's Exif and XMP items and colour profile, WebP's EXIF, XMP and
// ICCP chunks, PNG's eXIf, iTXt XMP and iCCP). Nothing is checked yet.
MetadataBlocks ReadOriginalMetadata(const InputFormat& format, std::span<const uint8_t> file);

// What the thumbnail drawn from the picture with these options is.
ThumbnailFacts FactsOf(const PictureFile& original, const RgbImage& upright, bool auto_orient,
                       const DrawOptions& draw);

// What the thumbnail of the picture carries: ReadOriginalMetadata cut by
// PolicyMetadata. Empty for kNone, without reading anything. Every encoder
// calls this and embeds the blocks its format holds. A picture of another
// format than JPEG is read by `decoder` when given (the picture's own, which
// drew it), otherwise by one opened here.
MetadataBlocks ThumbnailMetadata(const PictureFile& original, MetadataPolicy policy,
                                 const ThumbnailFacts& facts, MetadataNotes& notes,
                                 const PictureDecoder* decoder = nullptr);

}  // namespace pixlette
