// JPEG's metadata segments: the blocks an original carries in its header
// read from them, and written as segments of a JPEG thumbnail.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "metadata/blocks.h"
#include "metadata/policy.h"

namespace pixlette {

// The blocks of a JPEG file's header: its first APP1 Exif (the TIFF block),
// first APP1 XMP packet, first APP13 Photoshop resources and its APP2 ICC
// profile, unchecked; what the header lacks stays empty. Any bytes are read
// as far as they hold segments: the file's header need not be one libjpeg
// reads.
MetadataBlocks ReadJpegMetadata(std::span<const uint8_t> file);

// The JFIF file with the blocks as marker segments after its APP0: APP1
// "Exif\0\0", APP1 XMP, APP2 "ICC_PROFILE" (in chunks), APP13 "Photoshop
// 3.0". A block too large for its segment (an ICC profile for 255 of them)
// is left out and named in notes. The file as it is when there are no blocks
// or it starts otherwise than SOI and APP0.
std::vector<uint8_t> WithJpegMetadata(const std::vector<uint8_t>& jfif,
                                      const MetadataBlocks& blocks, MetadataNotes& notes);

}  // namespace pixlette
