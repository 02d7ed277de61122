/*
 * Walks the boxes of a HEIC file for two jobs that share one parser of the iref box. One job
 * copies the file and overwrites the type codes of references naming several items, the other
 * collects the Exif and XMP blocks tied to the primary item. Both work from the file's original
 * bytes, so the renaming never hides a cdsc reference from the metadata search.
 */
#include "formats/heif_references.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "formats/heif_items.h"

namespace pixlette {
namespace {

using heif::Cursor;
using heif::FourCc;

// One entry of an iref box: its type, where that type lies in the file, the
// item it is from and the items it refers to.
struct Reference {
  uint32_t type = 0;
  size_t type_at = 0;
  uint64_t from = 0;
  std::vector<uint64_t> to;
};

// The entries of the iref box (whose body lies within `file`); those up to
// the first that cannot be read.
std::vector<Reference> References(std::span<const uint8_t> file, std::span<const uint8_t> iref) {
  Cursor cursor(iref);
  uint64_t version = 0;
  if (iref.empty() || !cursor.Take(1, version) || !cursor.Skip(3)) return {};
  // Version 0 has 16-bit item IDs, later versions 32-bit; the count of targets is 16-bit in both.
  const size_t id_size = version == 0 ? 2 : 4;
  std::vector<Reference> references;
  std::span<const uint8_t> entries = cursor.Rest();
  for (heif::Box box; heif::NextBox(entries, box);) {
    Reference reference;
    reference.type = box.type;
    // The type is the four bytes right before the body: with the body at offset 108, it is at 104.
    // This needs iref to be a view into file, not a copy.
    reference.type_at = static_cast<size_t>(box.body.data() - file.data()) - 4;
    Cursor entry(box.body);
    uint64_t count = 0;
    if (!entry.Take(id_size, reference.from) || !entry.Take(2, count)) break;
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t to = 0;
      // Leaves only the inner loop: an entry cut short is still kept, with the targets read so
      // far.
      if (!entry.Take(id_size, to)) break;
      reference.to.push_back(to);
    }
    references.push_back(std::move(reference));
  }
  return references;
}

uint64_t PrimaryItem(std::span<const uint8_t> pitm) {
  Cursor cursor(pitm);
  uint64_t version = 0, id = 0;
  if (!cursor.Take(1, version) || !cursor.Skip(3) || !cursor.Take(version == 0 ? 2 : 4, id)) {
    // With 0 as the primary, only references that name item 0 can match later.
    return 0;
  }
  return id;
}

}  // namespace

std::optional<std::vector<uint8_t>> CopyToReadAgain(const heif_error& answer,
                                                    std::span<const uint8_t> file) {
  // libheif's message is its error's and suberror's names, then its own.
  const bool refused_for_shared_auxiliary_images =
      answer.code == heif_error_Invalid_input && answer.subcode == heif_suberror_Unspecified &&
      answer.message != nullptr &&
      std::string_view(answer.message).ends_with(": Too many auxiliary image references");
  if (!kLibheifRefusesSharedReferences || !refused_for_shared_auxiliary_images) return std::nullopt;
  return WithSharedReferencesSkipped(file);
}

std::optional<std::vector<uint8_t>> WithSharedReferencesSkipped(std::span<const uint8_t> file) {
  const heif::MetaBoxes meta = heif::FindMetaBoxes(file);
  std::optional<std::vector<uint8_t>> copy;
  for (const Reference& reference : References(file, meta.iref)) {
    const char* renamed = reference.type == FourCc("auxl")   ? "AUXL"
                          : reference.type == FourCc("cdsc") ? "CDSC"
                                                             : nullptr;
    // A reference to a single item keeps its type, so libheif still follows it.
    if (renamed == nullptr || reference.to.size() < 2) continue;
    if (!copy) copy.emplace(file.begin(), file.end());
    // Offsets measured in the file hold in the copy, since each rename replaces four bytes with
    // four.
    std::memcpy(copy->data() + reference.type_at, renamed, 4);
  }
  return copy;
}

MetadataBlocks PrimaryItemMetadata(std::span<const uint8_t> file) {
  const heif::MetaBoxes meta = heif::FindMetaBoxes(file);
  const uint64_t primary = PrimaryItem(meta.pitm);
  const std::vector<Reference> references = References(file, meta.iref);
  auto describes_primary = [&](uint64_t item) {
    return std::any_of(references.begin(), references.end(), [&](const Reference& r) {
      return r.type == FourCc("cdsc") && r.from == item &&
             std::find(r.to.begin(), r.to.end(), primary) != r.to.end();
    });
  };
  MetadataBlocks blocks;
  for (const heif::ItemInfo& item : heif::Items(meta.iinf)) {
    const bool exif = item.type == FourCc("Exif");
    const bool xmp = item.type == FourCc("mime") && item.content_type == "application/rdf+xml";
    // A kind is closed only once its block holds bytes, so an item skipped below leaves room for a
    // later one.
    if (!(exif && blocks.exif.empty()) && !(xmp && blocks.xmp.empty())) continue;
    if (!describes_primary(item.id)) continue;
    const auto data = heif::ItemHead(file, meta.iloc, meta.idat, item.id, file.size());
    if (!data || data->empty()) continue;
    if (xmp) {
      blocks.xmp.assign(data->begin(), data->end());
      continue;
    }
    // Exif: the offset from the end of this field to the TIFF header first.
    if (data->size() < 4) continue;
    const size_t offset =
        size_t{(*data)[0]} << 24 | size_t{(*data)[1]} << 16 | size_t{(*data)[2]} << 8 | (*data)[3];
    // The size is at least 4 here, so the subtraction cannot wrap. With 20 bytes and an offset of
    // 6, the block starts at byte 10; an offset of 16 gives an empty block.
    if (offset > data->size() - 4) continue;
    blocks.exif.assign(data->begin() + 4 + static_cast<ptrdiff_t>(offset), data->end());
  }
  return blocks;
}

}  // namespace pixlette
