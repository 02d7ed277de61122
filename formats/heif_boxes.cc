#include "formats/heif_boxes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "formats/registry.h"

namespace pixlette {
namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The brands of an ISO-BMFF file that libheif reads: HEVC-coded HEIF
// (HEIC), the plain HEIF image brands, and AV1-coded AVIF.
bool IsHeifBrand(const uint8_t* brand) {
  static constexpr std::array<std::string_view, 12> kBrands = {"heic", "heix", "hevc", "hevx",
                                                               "heim", "heis", "hevm", "hevs",
                                                               "mif1", "msf1", "avif", "avis"};
  return std::any_of(kBrands.begin(), kBrands.end(), [&](std::string_view known) {
    return std::memcmp(brand, known.data(), 4) == 0;
  });
}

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
bool NextBox(std::span<const uint8_t>& rest, Box& box) {
  Cursor cursor(rest);
  uint64_t size = 0, type = 0;
  if (!cursor.Take(4, size) || !cursor.Take(4, type)) return false;
  uint64_t header = 8;
  if (size == 1) {
    if (!cursor.Take(8, size)) return false;
    header = 16;
  } else if (size == 0) {
    size = rest.size();
  }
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
  return {};
}

struct DerivedItem {
  uint64_t id = 0;
  uint32_t type = 0;  // grid, iovl or iden
};

// The items the iinf box lists that are made of other items: grids,
// overlays and identity items (iden), not coded themselves.
std::vector<DerivedItem> DerivedItems(std::span<const uint8_t> iinf) {
  Cursor cursor(iinf);
  uint64_t version = 0;
  if (!cursor.Take(1, version) || !cursor.Skip(3) || !cursor.Skip(version == 0 ? 2 : 4)) {
    return {};
  }
  std::vector<DerivedItem> items;
  std::span<const uint8_t> entries = cursor.Rest();
  for (Box box; NextBox(entries, box);) {
    if (box.type != FourCc("infe")) continue;
    Cursor entry(box.body);
    uint64_t entry_version = 0, id = 0, type = 0;
    if (!entry.Take(1, entry_version) || entry_version < 2 || !entry.Skip(3) ||
        !entry.Take(entry_version == 2 ? 2 : 4, id) || !entry.Skip(2) || !entry.Take(4, type)) {
      continue;
    }
    if (type == FourCc("grid") || type == FourCc("iovl") || type == FourCc("iden")) {
      items.push_back({id, static_cast<uint32_t>(type)});
    }
  }
  return items;
}

// The first `count` bytes of an item's data (fewer where it is shorter), from
// the extents its iloc entry gives: in the file, or in the idat box. The
// entry is read as libheif 1.15 reads it, whose view decides what it
// allocates: a field size other than 4 or 8 bytes reads no bytes (the value
// 0), only version 2 has extent indices, and the data reference is not
// looked at.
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
        const auto idat_start = static_cast<size_t>(idat.data() - file.data());
        source = file.subspan(idat_start, std::min(idat.size() + 16, file.size() - idat_start));
      }
      const uint64_t start = base + offset;
      if (start < base || start > source.size()) return std::nullopt;
      uint64_t available = source.size() - start;
      if (length != 0) available = std::min(available, length);
      const auto take = static_cast<size_t>(std::min<uint64_t>(available, count - head.size()));
      const auto from = source.begin() + static_cast<ptrdiff_t>(start);
      head.insert(head.end(), from, from + static_cast<ptrdiff_t>(take));
    }
    if (item == id) return head;
  }
  return std::nullopt;
}

// The canvas a grid's or an overlay's description asks for.
std::optional<std::pair<uint64_t, uint64_t>> CanvasOf(const DerivedItem& item,
                                                      std::span<const uint8_t> description) {
  Cursor cursor(description);
  uint64_t version = 0, flags = 0, width = 0, height = 0;
  // A grid's rows and columns, an overlay's fill colour: 16-bit red, green,
  // blue and alpha.
  const size_t before_size = item.type == FourCc("grid") ? 2 : 8;
  if (!cursor.Take(1, version) || !cursor.Take(1, flags) || !cursor.Skip(before_size)) {
    return std::nullopt;
  }
  const size_t size_field = (flags & 1) != 0 ? 4 : 2;  // the width and height
  if (!cursor.Take(size_field, width) || !cursor.Take(size_field, height)) return std::nullopt;
  return std::pair{width, height};
}

}  // namespace

bool HasHeifBrand(std::span<const uint8_t> head) {
  if (!HeadHolds(head, 4, "ftyp") || head.size() < 16) return false;
  if (IsHeifBrand(head.data() + 8)) return true;
  // The compatible brands follow the major brand and the minor version, to
  // the end of the box (or of what was read of it).
  const size_t box_end = std::min<size_t>(BigEndian32(head.data()), head.size());
  for (size_t brand = 16; brand + 4 <= box_end; brand += 4) {
    if (IsHeifBrand(head.data() + brand)) return true;
  }
  return false;
}

bool EndsInsideABox(std::span<const uint8_t> file) {
  for (std::span<const uint8_t> rest = file; !rest.empty();) {
    Cursor cursor(rest);
    uint64_t size = 0, type = 0;
    if (!cursor.Take(4, size) || !cursor.Take(4, type)) return true;
    uint64_t header = 8;
    if (size == 1) {
      if (!cursor.Take(8, size)) return true;
      header = 16;
    } else if (size == 0) {
      return false;  // the last box, to the end of the file
    }
    if (size < header) return false;  // no box structure to judge by
    if (size > rest.size()) return true;
    rest = rest.subspan(size);
  }
  return false;
}

std::vector<DerivedCanvas> DerivedCanvases(std::span<const uint8_t> file) {
  const std::span<const uint8_t> meta = FindBox(file, FourCc("meta"));
  if (meta.size() < 4) return {};
  const std::span<const uint8_t> boxes = meta.subspan(4);
  const std::span<const uint8_t> iloc = FindBox(boxes, FourCc("iloc"));
  const std::span<const uint8_t> idat = FindBox(boxes, FourCc("idat"));
  std::vector<DerivedCanvas> canvases;
  for (const DerivedItem& item : DerivedItems(FindBox(boxes, FourCc("iinf")))) {
    if (item.type == FourCc("iden")) continue;  // no canvas of its own
    // The longest description: an overlay's with 32-bit sizes.
    const auto description = ItemHead(file, iloc, idat, item.id, 18);
    const auto canvas = description ? CanvasOf(item, *description) : std::nullopt;
    if (canvas) canvases.push_back({canvas->first, canvas->second});
  }
  return canvases;
}

std::vector<uint64_t> DerivedItemIds(std::span<const uint8_t> file) {
  const std::span<const uint8_t> meta = FindBox(file, FourCc("meta"));
  if (meta.size() < 4) return {};
  std::vector<uint64_t> ids;
  for (const DerivedItem& item : DerivedItems(FindBox(meta.subspan(4), FourCc("iinf")))) {
    ids.push_back(item.id);
  }
  return ids;
}

}  // namespace pixlette
