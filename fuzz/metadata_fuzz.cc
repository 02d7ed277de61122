// Any bytes as an original's metadata through --metadata's rewrite: read as
// an EXIF block, an XMP packet, Photoshop resources and an ICC profile, cut
// by the keep and public policies, written into a JPEG thumbnail and read
// back from it. A crash, a sanitizer report or a read past the input is a
// finding, and so is an EXIF block written that does not read back as the
// tree it was written from, or that still holds a tag the policy drops.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/jpeg_encoder.h"
#include "formats/jpeg_metadata.h"
#include "formats/picture_file.h"
#include "fuzz/fuzz_check.h"
#include "metadata/exif.h"
#include "thumbnail/thumbnail_metadata.h"

namespace {

using pixlette::ExifEntry;
using pixlette::ExifTree;
using pixlette::fuzz::Check;

// The directory as WriteExif lays it out: in tag order, the first of each.
std::vector<ExifEntry> AsWritten(std::vector<ExifEntry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const ExifEntry& a, const ExifEntry& b) { return a.tag == b.tag; }),
                entries.end());
  return entries;
}

std::optional<ExifTree> Read(const std::string& block) {
  return pixlette::ReadExif(reinterpret_cast<const uint8_t*>(block.data()), block.size());
}

// Written and read again, the tree is itself, without damage.
void CheckRoundTrip(const ExifTree& tree) {
  const std::string written = pixlette::WriteExif(tree);
  if (written.empty()) {
    Check(tree.ifd0.empty() && tree.exif.empty() && tree.gps.empty() && tree.interop.empty(),
          "a tree with entries written as nothing");
    return;
  }
  const std::optional<ExifTree> back = Read(written);
  Check(back.has_value() && !back->damaged, "a written EXIF block does not read back whole");
  Check(back->big_endian == tree.big_endian, "the byte order changed");
  Check(back->ifd0 == AsWritten(tree.ifd0) && back->exif == AsWritten(tree.exif) &&
            back->gps == AsWritten(tree.gps) && back->interop == AsWritten(tree.interop),
        "a written EXIF block reads back as another tree");
}

bool Listed(const std::vector<uint16_t>& tags, uint16_t tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// A baseline JFIF file of one pixel, the thumbnail the blocks go into.
const std::vector<uint8_t>& Thumbnail() {
  static const std::vector<uint8_t> file =
      pixlette::EncodeJpeg({1, 1, std::vector<uint8_t>{10, 20, 30}}, 80);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (const std::optional<ExifTree> tree = Read(bytes)) {
    size_t held = 0;
    for (const auto* directory : {&tree->ifd0, &tree->exif, &tree->gps, &tree->interop}) {
      for (const ExifEntry& e : *directory) held += e.value.size();
    }
    Check(held <= bytes.size(), "the tree's values take more than the block");
    CheckRoundTrip(*tree);
  }

  pixlette::MetadataBlocks original;
  original.exif = bytes;
  original.xmp = bytes;
  original.iptc = bytes;
  original.icc = bytes;
  pixlette::ThumbnailFacts facts;
  facts.width = 1 + (flags & 7);
  facts.height = 1 + (flags >> 3 & 7);
  facts.turned_upright = (flags & 0x40) != 0;
  facts.colours_converted = (flags & 0x80) != 0;
  for (const auto policy : {pixlette::MetadataPolicy::kKeep, pixlette::MetadataPolicy::kPublic}) {
    pixlette::MetadataNotes notes;
    const pixlette::MetadataBlocks blocks =
        pixlette::PolicyMetadata(original, policy, facts, notes);
    if (!blocks.exif.empty()) {
      const std::optional<ExifTree> tree = Read(blocks.exif);
      Check(tree.has_value() && !tree->damaged, "the policy's EXIF block does not read back");
      CheckRoundTrip(*tree);
      if (policy == pixlette::MetadataPolicy::kPublic) {
        Check(tree->gps.empty() && tree->interop.empty(), "public kept GPS or interoperability");
        for (const ExifEntry& e : tree->ifd0) {
          Check(Listed(pixlette::kPublicIfd0Tags, e.tag), "public kept an unlisted IFD0 tag");
        }
        for (const ExifEntry& e : tree->exif) {
          Check(Listed(pixlette::kPublicExifTags, e.tag), "public kept an unlisted Exif tag");
        }
      }
      if (facts.turned_upright) {
        if (const ExifEntry* o = pixlette::FindExifEntry(tree->ifd0, 0x0112)) {
          Check(pixlette::ExifNumber(*o, tree->big_endian) == 1u,
                "the orientation of an upright thumbnail is not 1");
        }
      }
    }
    if (policy == pixlette::MetadataPolicy::kPublic) {
      Check(blocks.xmp.empty() && blocks.iptc.empty() && blocks.icc.empty(),
            "public kept XMP, IPTC or a profile");
    }
    // Into the thumbnail and out again: each block as it went in, unless
    // it was too large and named.
    const std::vector<uint8_t> file = pixlette::WithJpegMetadata(Thumbnail(), blocks, notes);
    const pixlette::MetadataBlocks back = pixlette::ReadJpegMetadata(file);
    for (const auto& [sent, got] :
         {std::pair{&blocks.exif, &back.exif}, std::pair{&blocks.xmp, &back.xmp},
          std::pair{&blocks.iptc, &back.iptc}}) {
      Check(*sent == *got || (got->empty() && !notes.Empty()),
            "a block written into the thumbnail reads back otherwise");
    }
    Check(blocks.icc == back.icc || (back.icc.empty() && !notes.Empty()),
          "the profile written into the thumbnail reads back otherwise");
    const int orientation = pixlette::ExifOrientation(file);
    Check(orientation >= 1 && orientation <= 8, "orientation within 1..8");
  }

  // The bytes as a JPEG file's header, through the segment walk.
  const pixlette::MetadataBlocks found = pixlette::ReadJpegMetadata({data + 1, size - 1});
  pixlette::MetadataNotes notes;
  (void)pixlette::PolicyMetadata(found, pixlette::MetadataPolicy::kKeep, facts, notes);
  return 0;
}
