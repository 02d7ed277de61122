/*
 * Walks the box structure of a HEIF file held in memory and finds its items and their bytes. Spans
 * narrow step by step: the file to its meta box, that to its child boxes, and those to the entries
 * that Items and ItemHead parse with a Cursor. The spans are views that own nothing, so the file's
 * bytes must outlive them. Input that cannot be read yields an empty result, a dropped entry or
 * nullopt.
 */
#include "formats/heif_items.h"

#include <algorithm>

namespace pixlette::heif {

bool NextBox(std::span<const uint8_t>& rest, Box& box) {
  Cursor cursor(rest);
  uint64_t size = 0, type = 0;
  if (!cursor.Take(4, size) || !cursor.Take(4, type)) return false;
  uint64_t header = 8;
  // A size of 1 means the real size follows in 8 bytes. Sizes count the header too, so a size of
  // 24 read this way leaves a body of 8 bytes.
  if (size == 1) {
    if (!cursor.Take(8, size)) return false;
    header = 16;
  } else if (size == 0) {
    size = rest.size();
  }
  // Keeps size - header from wrapping below zero and makes each success shorten `rest` by at least
  // 8 bytes, so callers' loops end. On failure, `rest` and `box` are left as they were.
  if (size < header || size > rest.size()) return false;
  box.type = static_cast<uint32_t>(type);
  box.body = rest.subspan(header, size - header);
  rest = rest.subspan(size);
  return true;
}

std::span<const uint8_t> FindBox(std::span<const uint8_t> boxes, uint32_t type) {
  Box box;
  while (NextBox(boxes, box)) {
    if (box.type == type) return box.body;
  }
  // The null data pointer matters: a box that is present with an empty body has a non-null one,
  // and ItemHead tells the two apart for idat.
  return {};
}

MetaBoxes FindMetaBoxes(std::span<const uint8_t> file) {
  const std::span<const uint8_t> meta = FindBox(file, FourCc("meta"));
  if (meta.size() < 4) return {};
  const std::span<const uint8_t> boxes = meta.subspan(4);  // after its version and flags
  return {FindBox(boxes, FourCc("iinf")), FindBox(boxes, FourCc("iloc")),
          FindBox(boxes, FourCc("idat")), FindBox(boxes, FourCc("iref")),
          FindBox(boxes, FourCc("pitm"))};
}

std::vector<ItemInfo> Items(std::span<const uint8_t> iinf) {
  Cursor cursor(iinf);
  uint64_t version = 0;
  // The entry count is skipped, not used: the loop below goes by the boxes that are there.
  if (!cursor.Take(1, version) || !cursor.Skip(3) || !cursor.Skip(version == 0 ? 2 : 4)) {
    return {};
  }
  std::vector<ItemInfo> items;
  std::span<const uint8_t> entries = cursor.Rest();
  for (Box box; NextBox(entries, box);) {
    if (box.type != FourCc("infe")) continue;
    Cursor entry(box.body);
    uint64_t entry_version = 0, id = 0, type = 0;
    // The reads must stay in this order, since each moves the cursor. An entry that fails is
    // dropped and the rest are kept.
    if (!entry.Take(1, entry_version) || entry_version < 2 || !entry.Skip(3) ||
        !entry.Take(entry_version == 2 ? 2 : 4, id) || !entry.Skip(2) || !entry.Take(4, type)) {
      continue;
    }
    ItemInfo item{id, static_cast<uint32_t>(type), {}};
    if (item.type == FourCc("mime")) {
      // The item's name, then its content type, each ended by a NUL.
      const std::span<const uint8_t> rest = entry.Rest();
      const auto name_end = std::find(rest.begin(), rest.end(), 0);
      if (name_end != rest.end()) {
        // Without a second NUL, the content type runs to the end of the box.
        const auto type_end = std::find(name_end + 1, rest.end(), 0);
        item.content_type.assign(name_end + 1, type_end);
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

std::optional<std::vector<uint8_t>> ItemHead(std::span<const uint8_t> file,
                                             std::span<const uint8_t> iloc,
                                             std::span<const uint8_t> idat, uint64_t id,
                                             size_t count) {
  Cursor cursor(iloc);
  auto field = [&cursor](uint64_t size, uint64_t& value) {
    return cursor.Take(size == 4 || size == 8 ? size : 0, value);
  };
  uint64_t version = 0, sizes = 0, items = 0;
  if (!cursor.Take(1, version) || !cursor.Skip(3) || !cursor.Take(2, sizes) ||
      !cursor.Take(version < 2 ? 2 : 4, items)) {
    return std::nullopt;
  }
  // For example, 0x4480 gives 4-byte offsets and lengths, an 8-byte base and no index.
  const uint64_t offset_size = sizes >> 12 & 15, length_size = sizes >> 8 & 15;
  const uint64_t base_size = sizes >> 4 & 15, index_size = version > 1 ? sizes & 15 : 0;
  for (uint64_t i = 0; i < items; ++i) {
    uint64_t item = 0, method = 0, reference = 0, base = 0, extents = 0;
    if (!cursor.Take(version < 2 ? 2 : 4, item) || (version >= 1 && !cursor.Take(2, method)) ||
        !cursor.Take(2, reference) || !field(base_size, base) || !cursor.Take(2, extents)) {
      return std::nullopt;
    }
    method &= 15;
    std::vector<uint8_t> head;
    for (uint64_t e = 0; e < extents; ++e) {
      uint64_t index = 0, offset = 0, length = 0;
      // Other items' extents are read as well, because entries vary in length and the next one
      // starts only where these end.
      if (!field(index_size, index) || !field(offset_size, offset) || !field(length_size, length)) {
        return std::nullopt;
      }
      if (item != id || head.size() >= count) continue;
      if (method > 1) return std::nullopt;  // libheif 1.15 refuses these
      // libheif reads an idat item from the file where the idat's data
      // begin, up to as far as the whole box is long, header included: a
      // few bytes past its end.
      std::span<const uint8_t> source = file;
      if (method == 1) {
        if (idat.data() == nullptr) return std::nullopt;  // no idat box
        // The subtraction needs `idat` to be a view into `file`, as FindMetaBoxes returns it.
        const auto idat_start = static_cast<size_t>(idat.data() - file.data());
        source = file.subspan(idat_start, std::min(idat.size() + 16, file.size() - idat_start));
      }
      const uint64_t start = base + offset;
      // The sum is below `base` only if it wrapped around 64 bits. A start exactly at the end
      // passes and adds no bytes.
      if (start < base || start > source.size()) return std::nullopt;
      uint64_t available = source.size() - start;
      // A length of 0 takes everything to the end of the source; one that is too long is cut
      // there.
      if (length != 0) available = std::min(available, length);
      const auto take = static_cast<size_t>(std::min<uint64_t>(available, count - head.size()));
      const auto from = source.begin() + static_cast<ptrdiff_t>(start);
      head.insert(head.end(), from, from + static_cast<ptrdiff_t>(take));
    }
    // The first entry with the id decides. One without extents gives an empty vector, not nullopt.
    if (item == id) return head;
  }
  return std::nullopt;
}

}  // namespace pixlette::heif
