// What of its original's metadata one thumbnail carries: the blocks the
// original's decoder finds, cut to --metadata's policy for the thumbnail as
// it was drawn.
#pragma once

#include <span>

#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "metadata/blocks.h"
#include "metadata/policy.h"
#include "thumbnail/draw.h"

namespace pixlette {

// The original's blocks as its file holds them, found by its format's
// decoder (PictureDecoder::Metadata): a JPEG's marker segments (jpeg_metadata.h),
// HEIF's Exif and XMP items and colour profile, WebP's EXIF, XMP and ICCP
// chunks, PNG's eXIf, iTXt XMP and iCCP. Nothing is checked yet; a file whose
// header cannot be read holds none.
MetadataBlocks ReadOriginalMetadata(const InputFormat& format, std::span<const uint8_t> file);

// What the thumbnail drawn from the picture with these options is.
ThumbnailFacts FactsOf(const PictureFile& original, const RgbImage& upright, bool auto_orient,
                       const DrawOptions& draw);

// What the thumbnail of the picture carries: the blocks its decoder finds,
// cut by PolicyMetadata. Empty for kNone, without reading anything. Every
// encoder embeds the blocks its format holds.
MetadataBlocks ThumbnailMetadata(const PictureFile& original, MetadataPolicy policy,
                                 const ThumbnailFacts& facts, MetadataNotes& notes);

}  // namespace pixlette
