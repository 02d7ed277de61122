#include "thumbnail/thumbnail_metadata.h"

namespace pixlette {

MetadataBlocks ReadOriginalMetadata(const InputFormat& format, std::span<const uint8_t> file) {
  // Malformed headers fail the picture's own decode, not this.
  try {
    return format.open(file)->Metadata();
  } catch (const EPictureError&) {
  } catch (const EJPEG&) {
  }
  return {};
}

ThumbnailFacts FactsOf(const PictureFile& original, const RgbImage& upright, bool auto_orient,
                       const DrawOptions& draw) {
  // A HEIF picture's irot, and a JPEG XL picture's coded orientation, are
  // applied whatever the options say.
  return {upright.width, upright.height, auto_orient || original.Format().upright, draw.to_srgb};
}

MetadataBlocks ThumbnailMetadata(const PictureFile& original, MetadataPolicy policy,
                                 const ThumbnailFacts& facts, MetadataNotes& notes) {
  if (policy == MetadataPolicy::kNone) return {};
  // The picture's own decoder, which drew it, and reads a PNG from its open
  // file where the picture holds no bytes.
  MetadataBlocks blocks;
  try {
    blocks = original.Decoder().Metadata();
  } catch (const EPictureError&) {
    // A malformed header fails the picture's own decode, not this.
  }
  return PolicyMetadata(blocks, policy, facts, notes);
}

}  // namespace pixlette
