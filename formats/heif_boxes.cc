#include "formats/heif_boxes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "formats/heif_items.h"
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

using heif::Cursor;
using heif::FourCc;

bool IsDerived(const heif::ItemInfo& item) {
  return item.type == FourCc("grid") || item.type == FourCc("iovl") || item.type == FourCc("iden");
}

// The canvas a grid's or an overlay's description asks for.
std::optional<std::pair<uint64_t, uint64_t>> CanvasOf(const heif::ItemInfo& item,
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
  const heif::MetaBoxes meta = heif::FindMetaBoxes(file);
  std::vector<DerivedCanvas> canvases;
  for (const heif::ItemInfo& item : heif::Items(meta.iinf)) {
    // An identity item (iden) has no canvas of its own.
    if (item.type != FourCc("grid") && item.type != FourCc("iovl")) continue;
    // The longest description: an overlay's with 32-bit sizes.
    const auto description = heif::ItemHead(file, meta.iloc, meta.idat, item.id, 18);
    const auto canvas = description ? CanvasOf(item, *description) : std::nullopt;
    if (canvas) canvases.push_back({canvas->first, canvas->second});
  }
  return canvases;
}

std::vector<uint64_t> DerivedItemIds(std::span<const uint8_t> file) {
  std::vector<uint64_t> ids;
  for (const heif::ItemInfo& item : heif::Items(heif::FindMetaBoxes(file).iinf)) {
    if (IsDerived(item)) ids.push_back(item.id);
  }
  return ids;
}

}  // namespace pixlette
