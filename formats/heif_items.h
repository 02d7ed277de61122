// A HEIF (ISO-BMFF) file's items read from its boxes, beside libheif: their
// types and their data, for what libheif does not tell: the canvases of
// grids and overlays (heif_boxes.h), and the Exif and XMP items where
// libheif no longer ties an item to its picture (heif_references.h). Every
// read is bounds-checked: the bytes are the file's, as it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pixlette::heif {

constexpr uint32_t FourCc(const char (&name)[5]) {
  return uint32_t{static_cast<uint8_t>(name[0])} << 24 |
         uint32_t{static_cast<uint8_t>(name[1])} << 16 |
         uint32_t{static_cast<uint8_t>(name[2])} << 8 | static_cast<uint8_t>(name[3]);
}

// Big-endian fields read from the front of some bytes, failing rather than
// reading past their end.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : rest_(bytes) {}
  // A field of 0 to 8 bytes (0: the value 0).
  bool Take(size_t bytes, uint64_t& value) {
    if (bytes > 8 || rest_.size() < bytes) return false;
    value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | rest_[i];
    rest_ = rest_.subspan(bytes);
    return true;
  }
  bool Skip(size_t bytes) {
    if (rest_.size() < bytes) return false;
    rest_ = rest_.subspan(bytes);
    return true;
  }
  std::span<const uint8_t> Rest() const { return rest_; }

 private:
  std::span<const uint8_t> rest_;
};

struct Box {
  uint32_t type = 0;
  std::span<const uint8_t> body;
};

// Takes the first box off `rest`; false at the end or at a box that does not
// fit in what is left.
bool NextBox(std::span<const uint8_t>& rest, Box& box);

// The body of the first box of the type among `boxes`; empty (no data) for
// none.
std::span<const uint8_t> FindBox(std::span<const uint8_t> boxes, uint32_t type);

// The boxes of the file's top-level meta box that lead to its items; each
// empty (no data) where the file has none.
struct MetaBoxes {
  std::span<const uint8_t> iinf, iloc, idat, iref, pitm;
};
MetaBoxes FindMetaBoxes(std::span<const uint8_t> file);

// An item the iinf box lists (infe version 2 or 3).
struct ItemInfo {
  uint64_t id = 0;
  uint32_t type = 0;         // hvc1, grid, Exif, mime, ...
  std::string content_type;  // a mime item's ("application/rdf+xml")
};
std::vector<ItemInfo> Items(std::span<const uint8_t> iinf);

// The first `count` bytes of an item's data (fewer where it is shorter), from
// the extents its iloc entry gives: in the file, or in the idat box; nullopt
// when the item has no entry or the entry cannot be read. The entry is read
// as libheif 1.15 reads it, whose view decides what it allocates: a field
// size other than 4 or 8 bytes reads no bytes (the value 0), only version 2
// has extent indices, and the data reference is not looked at.
std::optional<std::vector<uint8_t>> ItemHead(std::span<const uint8_t> file,
                                             std::span<const uint8_t> iloc,
                                             std::span<const uint8_t> idat, uint64_t id,
                                             size_t count);

}  // namespace pixlette::heif
