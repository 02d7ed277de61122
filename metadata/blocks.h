// The metadata a thumbnail file carries beside its pixels, as blocks that
// each output format's encoder embeds where the format holds them.
#pragma once

#include <string>

namespace pixlette {

struct MetadataBlocks {
  // A TIFF-structured EXIF block, starting with its byte-order mark ("II*\0"
  // or "MM\0*"), without JPEG's "Exif\0\0" prefix.
  std::string exif;
  // An XMP packet (the XML text).
  std::string xmp;
  // IPTC-IIM records as Photoshop image resources: the body of JPEG's APP13
  // segment after "Photoshop 3.0\0".
  std::string iptc;
  // An ICC profile, kept when the thumbnail's colours are still the
  // original's.
  std::string icc;

  bool Empty() const { return exif.empty() && xmp.empty() && iptc.empty() && icc.empty(); }

  bool operator==(const MetadataBlocks&) const = default;
};

}  // namespace pixlette
