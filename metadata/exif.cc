#include "metadata/exif.h"

#include <algorithm>
#include <cstring>

namespace pixlette {
namespace {

constexpr int kNoTurn = 1;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeByte = 1;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
// The links between the directories: never entries of the tree.
constexpr uint16_t kExifLink = 0x8769;
constexpr uint16_t kGpsLink = 0x8825;
constexpr uint16_t kInteropLink = 0xA005;
constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

bool IsLink(uint16_t tag) { return tag == kExifLink || tag == kGpsLink || tag == kInteropLink; }

// A bounded view of the TIFF block, in its own byte order. Every read checks
// its bounds first, so offsets from a damaged block can point anywhere.
class TiffReader {
 public:
  TiffReader(const uint8_t* data, size_t size, bool big_endian)
      : data_(data), size_(size), big_endian_(big_endian) {}

  bool Has(size_t offset, size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  uint16_t U16(size_t offset) const {
    const uint8_t* p = data_ + offset;
    return big_endian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(size_t offset) const {
    const uint8_t* p = data_ + offset;
    return big_endian_ ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                       : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  bool Copy(size_t offset, size_t length, std::string& out) const {
    out.assign(reinterpret_cast<const char*>(data_ + offset), length);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_endian_;
};

// The same view of a block that is read where the tree leads (a TIFF file's
// own directories, the file not held in memory). A read that fails gives
// zeros and no value: the block then reads as damaged.
class SourceReader {
 public:
  SourceReader(const ExifBlockReader& read, size_t size, bool big_endian)
      : read_(read), size_(size), big_endian_(big_endian) {}

  bool Has(size_t offset, size_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  uint16_t U16(size_t offset) const {
    uint8_t p[2] = {};
    if (!read_(offset, 2, p)) return 0;
    return big_endian_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                       : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t U32(size_t offset) const {
    uint8_t p[4] = {};
    if (!read_(offset, 4, p)) return 0;
    return big_endian_ ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                       : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  bool Copy(size_t offset, size_t length, std::string& out) const {
    out.resize(length);
    return read_(offset, length, reinterpret_cast<uint8_t*>(out.data()));
  }

 private:
  const ExifBlockReader& read_;
  size_t size_;
  bool big_endian_;
};

// Where a directory's links lead (0: no link), read beside its entries.
struct Links {
  uint32_t exif = 0, gps = 0, interop = 0;
};

// The entries of the directory at `offset`; false when even its entry count
// lies outside the block. A directory cut short keeps the entries read so
// far. Links are not entries: they are handed back in `links`. `budget` is
// what the values read may still take in all: the values of a sound block
// never overlap, so their bytes add up to no more than the block's, and a
// crafted one whose thousands of entries all name one large value takes no
// more memory than that either.
template <typename Reader>
bool ReadDirectory(const Reader& tiff, size_t offset, std::vector<ExifEntry>& entries,
                   Links& links, bool& damaged, size_t& budget) {
  if (!tiff.Has(offset, 2)) return false;
  const size_t count = tiff.U16(offset);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = offset + 2 + i * 12;
    if (!tiff.Has(at, 12)) {
      damaged = true;
      break;
    }
    ExifEntry entry;
    entry.tag = tiff.U16(at);
    entry.type = tiff.U16(at + 2);
    entry.count = tiff.U32(at + 4);
    if (IsLink(entry.tag)) {
      const uint32_t target =
          entry.count == 1 && (entry.type == kTypeLong || entry.type == 13) ? tiff.U32(at + 8) : 0;
      (entry.tag == kExifLink  ? links.exif
       : entry.tag == kGpsLink ? links.gps
                               : links.interop) = target;
      continue;
    }
    const size_t unit = TiffTypeSize(entry.type);
    // The count is checked against the block before it is multiplied.
    if (unit == 0 || entry.count > (1u << 30) / unit) {
      damaged = true;
      continue;
    }
    const size_t bytes = unit * entry.count;
    const size_t value_at = bytes <= 4 ? at + 8 : tiff.U32(at + 8);
    if (!tiff.Has(value_at, bytes) || bytes > budget) {
      damaged = true;
      continue;
    }
    budget -= bytes;
    if (!tiff.Copy(value_at, bytes, entry.value)) {
      damaged = true;
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

void Put16(std::string& out, uint16_t v, bool big_endian) {
  const char hi = static_cast<char>(v >> 8), lo = static_cast<char>(v & 0xFF);
  out += big_endian ? hi : lo;
  out += big_endian ? lo : hi;
}

void Put32(std::string& out, uint32_t v, bool big_endian) {
  Put16(out, static_cast<uint16_t>(big_endian ? v >> 16 : v & 0xFFFF), big_endian);
  Put16(out, static_cast<uint16_t>(big_endian ? v & 0xFFFF : v >> 16), big_endian);
}

// The directory's entries in tag order, the first of each tag.
std::vector<ExifEntry> Sorted(const std::vector<ExifEntry>& entries) {
  std::vector<ExifEntry> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const ExifEntry& a, const ExifEntry& b) { return a.tag < b.tag; });
  sorted.erase(std::unique(sorted.begin(), sorted.end(),
                           [](const ExifEntry& a, const ExifEntry& b) { return a.tag == b.tag; }),
               sorted.end());
  return sorted;
}

ExifEntry LinkEntry(uint16_t tag) { return {tag, kTypeLong, 1, std::string(4, '\0')}; }

// The bytes a directory takes: its entries, the next-IFD field, and every
// value too large for its entry, each on an even offset.
size_t DirectoryBytes(const std::vector<ExifEntry>& entries) {
  size_t bytes = 2 + 12 * entries.size() + 4;
  for (const ExifEntry& e : entries) {
    if (e.value.size() > 4) bytes += e.value.size() + (e.value.size() & 1);
  }
  return bytes;
}

// Appends the directory, which starts at out.size(); its large values follow
// it. Link entries get the offsets in `links`.
void AppendDirectory(std::string& out, const std::vector<ExifEntry>& entries, const Links& links,
                     bool big_endian) {
  const size_t start = out.size();
  size_t value_at = start + 2 + 12 * entries.size() + 4;
  Put16(out, static_cast<uint16_t>(entries.size()), big_endian);
  std::string values;
  for (const ExifEntry& e : entries) {
    Put16(out, e.tag, big_endian);
    Put16(out, e.type, big_endian);
    if (IsLink(e.tag)) {
      Put32(out, 1, big_endian);
      Put32(out,
            e.tag == kExifLink  ? links.exif
            : e.tag == kGpsLink ? links.gps
                                : links.interop,
            big_endian);
      continue;
    }
    Put32(out, e.count, big_endian);
    if (e.value.size() <= 4) {
      out += e.value;
      out.append(4 - e.value.size(), '\0');
    } else {
      Put32(out, static_cast<uint32_t>(value_at), big_endian);
      values += e.value;
      if (e.value.size() & 1) values += '\0';
      value_at += e.value.size() + (e.value.size() & 1);
    }
  }
  Put32(out, 0, big_endian);  // no next directory: IFD1 is not carried
  out += values;
}

}  // namespace

void ForEachJpegSegment(const uint8_t* data, size_t size,
                        const std::function<bool(uint8_t, const uint8_t*, size_t)>& segment) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return;
  size_t pos = 2;
  while (pos < size) {
    if (data[pos] != 0xFF) return;  // not a marker: the header is damaged
    // Any number of 0xFF fill bytes may come before the marker's code.
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) return;
    const uint8_t marker = data[pos++];
    if (marker == 0xDA || marker == 0xD9) return;  // start of scan, end of image
    // Markers without a length: TEM and the restart markers.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (size - pos < 2) return;
    const size_t length = size_t{data[pos]} << 8 | data[pos + 1];
    if (length < 2) return;
    // A segment cut short by the end of the file is read as far as it goes.
    const size_t available = size - pos - 2;
    const bool cut_short = length - 2 > available;
    if (!segment(marker, data + pos + 2, cut_short ? available : length - 2) || cut_short) return;
    pos += length;
  }
}

int ExifOrientation(const uint8_t* data, size_t size) {
  int orientation = kNoTurn;
  ForEachJpegSegment(data, size, [&](uint8_t marker, const uint8_t* payload, size_t length) {
    if (marker != 0xE1 || length < sizeof kExifId ||
        std::memcmp(payload, kExifId, sizeof kExifId) != 0) {
      return true;
    }
    orientation = TiffOrientation(payload, length);
    return false;
  });
  return orientation;
}

int ExifOrientation(const std::vector<uint8_t>& file) {
  return ExifOrientation(file.data(), file.size());
}

int TiffOrientation(const uint8_t* data, size_t size) {
  // Only IFD0 is read: the orientation is there.
  const std::optional<ExifTree> tree = ReadExif(data, size, true);
  if (!tree) return kNoTurn;
  const ExifEntry* entry = FindExifEntry(tree->ifd0, kOrientationTag);
  if (!entry || entry->type != kTypeShort || entry->count != 1) return kNoTurn;
  const uint32_t value = *ExifNumber(*entry, tree->big_endian);
  return value >= 1 && value <= 8 ? static_cast<int>(value) : kNoTurn;
}

namespace {

// The directories of the tree, once its byte order is known: IFD0 at the
// header's offset, then the Exif, interoperability and GPS directories.
template <typename Reader>
std::optional<ExifTree> ReadTree(const Reader& tiff, ExifTree tree, size_t budget, bool ifd0_only) {
  if (tiff.U16(2) != 42) return std::nullopt;
  Links links;
  if (!ReadDirectory(tiff, tiff.U32(4), tree.ifd0, links, tree.damaged, budget)) {
    return std::nullopt;
  }
  if (ifd0_only) return tree;
  // Each directory is read once, from the one link that may lead to it:
  // links found anywhere else are dropped, so no loop can hold the reader.
  Links from_exif, unused;
  if (links.exif != 0 &&
      !ReadDirectory(tiff, links.exif, tree.exif, from_exif, tree.damaged, budget)) {
    tree.damaged = true;
  }
  if (from_exif.interop != 0 &&
      !ReadDirectory(tiff, from_exif.interop, tree.interop, unused, tree.damaged, budget)) {
    tree.damaged = true;
  }
  if (links.gps != 0 && !ReadDirectory(tiff, links.gps, tree.gps, unused, tree.damaged, budget)) {
    tree.damaged = true;
  }
  return tree;
}

// The byte order a block's first two bytes give; nullopt for neither.
std::optional<bool> BigEndianMark(const uint8_t* mark) {
  if (mark[0] == 'I' && mark[1] == 'I') return false;
  if (mark[0] == 'M' && mark[1] == 'M') return true;
  return std::nullopt;
}

}  // namespace

std::optional<ExifTree> ReadExif(const uint8_t* data, size_t size, bool ifd0_only) {
  if (size >= sizeof kExifId && std::memcmp(data, kExifId, sizeof kExifId) == 0) {
    data += sizeof kExifId;
    size -= sizeof kExifId;
  }
  if (size < 8) return std::nullopt;
  const std::optional<bool> big_endian = BigEndianMark(data);
  if (!big_endian) return std::nullopt;
  ExifTree tree;
  tree.big_endian = *big_endian;
  return ReadTree(TiffReader(data, size, tree.big_endian), std::move(tree), size, ifd0_only);
}

std::optional<ExifTree> ReadExif(const ExifBlockReader& read, size_t size, size_t budget,
                                 bool ifd0_only) {
  uint8_t mark[2];
  if (size < 8 || !read(0, 2, mark)) return std::nullopt;
  const std::optional<bool> big_endian = BigEndianMark(mark);
  if (!big_endian) return std::nullopt;
  ExifTree tree;
  tree.big_endian = *big_endian;
  return ReadTree(SourceReader(read, size, tree.big_endian), std::move(tree), budget, ifd0_only);
}

std::string WriteExif(const ExifTree& tree) {
  std::vector<ExifEntry> ifd0 = Sorted(tree.ifd0), exif = Sorted(tree.exif), gps = Sorted(tree.gps),
                         interop = Sorted(tree.interop);
  if (!interop.empty()) exif.push_back(LinkEntry(kInteropLink));
  if (!exif.empty()) ifd0.push_back(LinkEntry(kExifLink));
  if (!gps.empty()) ifd0.push_back(LinkEntry(kGpsLink));
  if (ifd0.empty()) return {};
  ifd0 = Sorted(ifd0);
  exif = Sorted(exif);
  // Every offset is known before a byte is written: the directories follow
  // one another, each with its values.
  const size_t ifd0_bytes = DirectoryBytes(ifd0);
  const size_t exif_bytes = exif.empty() ? 0 : DirectoryBytes(exif);
  const size_t interop_bytes = interop.empty() ? 0 : DirectoryBytes(interop);
  const size_t gps_bytes = gps.empty() ? 0 : DirectoryBytes(gps);
  const size_t total = 8 + ifd0_bytes + exif_bytes + interop_bytes + gps_bytes;
  if (total > UINT32_MAX) return {};
  Links links;
  links.exif = static_cast<uint32_t>(8 + ifd0_bytes);
  links.interop = static_cast<uint32_t>(links.exif + exif_bytes);
  links.gps = static_cast<uint32_t>(links.interop + interop_bytes);

  const bool be = tree.big_endian;
  std::string out = be ? "MM" : "II";
  out.reserve(total);
  Put16(out, 42, be);
  Put32(out, 8, be);
  AppendDirectory(out, ifd0, links, be);
  if (!exif.empty()) AppendDirectory(out, exif, links, be);
  if (!interop.empty()) AppendDirectory(out, interop, links, be);
  if (!gps.empty()) AppendDirectory(out, gps, links, be);
  return out;
}

size_t TiffTypeSize(uint16_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12:
      return 8;  // RATIONAL, SRATIONAL, DOUBLE
    default:
      return 0;
  }
}

const ExifEntry* FindExifEntry(const std::vector<ExifEntry>& directory, uint16_t tag) {
  const auto it = std::find_if(directory.begin(), directory.end(),
                               [tag](const ExifEntry& e) { return e.tag == tag; });
  return it == directory.end() ? nullptr : &*it;
}

std::optional<uint32_t> ExifNumber(const ExifEntry& entry, bool big_endian) {
  const TiffReader value(reinterpret_cast<const uint8_t*>(entry.value.data()), entry.value.size(),
                         big_endian);
  if (entry.type == kTypeByte && value.Has(0, 1)) return uint8_t(entry.value[0]);
  if (entry.type == kTypeShort && value.Has(0, 2)) return value.U16(0);
  if (entry.type == kTypeLong && value.Has(0, 4)) return value.U32(0);
  return std::nullopt;
}

void SetExifNumber(std::vector<ExifEntry>& directory, uint16_t tag, uint32_t value, bool big_endian,
                   bool add_when_absent) {
  auto it = std::find_if(directory.begin(), directory.end(),
                         [tag](const ExifEntry& e) { return e.tag == tag; });
  if (it == directory.end()) {
    if (!add_when_absent) return;
    directory.push_back({tag, kTypeShort, 1, {}});
    it = directory.end() - 1;
  }
  const bool as_short = it->type == kTypeShort && value <= 0xFFFF;
  it->type = as_short ? kTypeShort : kTypeLong;
  it->count = 1;
  it->value.clear();
  if (as_short) {
    Put16(it->value, static_cast<uint16_t>(value), big_endian);
  } else {
    Put32(it->value, value, big_endian);
  }
}

}  // namespace pixlette
