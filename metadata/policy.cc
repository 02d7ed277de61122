#include "metadata/policy.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>

#include "metadata/exif.h"
#include "pixels/hdr_tone_map.h"

namespace pixlette {
namespace {

constexpr uint16_t kIptcResource = 0x0404;

bool StartsWith(const uint8_t* data, size_t size, std::string_view id) {
  return size >= id.size() && std::memcmp(data, id.data(), id.size()) == 0;
}

// Tags that point into the original's file, which a block laid out anew
// would leave pointing anywhere.
bool PointsIntoTheFile(const ExifEntry& entry) {
  switch (entry.tag) {
    case 0x0111:
    case 0x0117:  // strip offsets and sizes
    case 0x0144:
    case 0x0145:  // tile offsets and sizes
    case 0x014A:  // SubIFDs
    case 0x0201:
    case 0x0202:  // a JPEG's offset and length
      return true;
    default:
      return entry.type == 13;  // any other link to a directory
  }
}

void KeepOnly(std::vector<ExifEntry>& directory, const std::vector<uint16_t>& tags) {
  std::erase_if(directory, [&](const ExifEntry& e) {
    return std::find(tags.begin(), tags.end(), e.tag) == tags.end();
  });
}

// The rewritten EXIF block; empty when nothing is left or nothing could be
// read.
std::string PolicyExif(const std::string& block, MetadataPolicy policy, const ThumbnailFacts& facts,
                       MetadataNotes& notes) {
  std::optional<ExifTree> tree =
      ReadExif(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  if (!tree) {
    notes.LeftOut("EXIF");
    return {};
  }
  if (tree->damaged) notes.LeftOut("EXIF");
  const bool be = tree->big_endian;
  if (policy == MetadataPolicy::kPublic) {
    KeepOnly(tree->ifd0, kPublicIfd0Tags);
    KeepOnly(tree->exif, kPublicExifTags);
    tree->gps.clear();
    tree->interop.clear();
  } else {
    for (auto* directory : {&tree->ifd0, &tree->exif, &tree->gps, &tree->interop}) {
      std::erase_if(*directory, PointsIntoTheFile);
    }
  }
  const auto width = static_cast<uint32_t>(facts.width);
  const auto height = static_cast<uint32_t>(facts.height);
  SetExifNumber(tree->ifd0, 0x0100, width, be, false);
  SetExifNumber(tree->ifd0, 0x0101, height, be, false);
  const bool has_exif = !tree->exif.empty();
  SetExifNumber(tree->exif, 0xA002, width, be, has_exif);
  SetExifNumber(tree->exif, 0xA003, height, be, has_exif);
  if (facts.turned_upright) SetExifNumber(tree->ifd0, 0x0112, 1, be, false);
  return WriteExif(*tree);
}

// Sets each `name="value"` attribute and `<name>value</name>` element of
// the packet to the value.
void SetXmpValue(std::string& xmp, std::string_view name, const std::string& value) {
  for (size_t at = xmp.find(name); at != std::string::npos; at = xmp.find(name, at + 1)) {
    const size_t after = at + name.size();
    if (after + 1 >= xmp.size()) break;
    size_t start, end;
    if (xmp[after] == '=' && (xmp[after + 1] == '"' || xmp[after + 1] == '\'')) {
      start = after + 2;
      end = xmp.find(xmp[after + 1], start);
    } else if (xmp[after] == '>' && at > 0 && xmp[at - 1] == '<') {
      start = after + 1;
      end = xmp.find('<', start);
    } else {
      continue;
    }
    if (end == std::string::npos) break;
    xmp.replace(start, end - start, value);
  }
}

// Whether the packet reads as an XMP packet: no NUL byte, and its XMP or RDF
// element opened and closed.
bool ReadableXmp(const std::string& xmp) {
  if (xmp.find('\0') != std::string::npos) return false;
  for (const auto& [open, close] :
       {std::pair{"<x:xmpmeta", "</x:xmpmeta>"}, std::pair{"<rdf:RDF", "</rdf:RDF>"}}) {
    const size_t at = xmp.find(open);
    if (at != std::string::npos && xmp.find(close, at) != std::string::npos) return true;
  }
  return false;
}

// --- XMP that describes the original's bytes rather than its picture: the
// gain map of an HDR photo (Adobe's hdrgm properties and the Container
// directory of its parts, as Ultra HDR and gain-map JPEGs write them), a
// motion photo's video, extended XMP in further segments. A thumbnail holds
// none of those bytes: the picture it shows is the SDR base.

// Namespaces whose every property goes.
constexpr std::string_view kDroppedNamespaces[] = {
    "http://ns.adobe.com/hdr-gain-map/1.0/",
    "http://ns.google.com/photos/1.0/container/",
    "http://ns.google.com/photos/1.0/container/item/",
    "http://ns.apple.com/HDRGainMap/1.0/",
};
// Properties that go from namespaces that keep the rest.
struct DroppedProperty {
  std::string_view ns, name;
};
constexpr DroppedProperty kDroppedProperties[] = {
    {"http://ns.google.com/photos/1.0/camera/", "MotionPhoto"},
    {"http://ns.google.com/photos/1.0/camera/", "MotionPhotoVersion"},
    {"http://ns.google.com/photos/1.0/camera/", "MotionPhotoPresentationTimestampUs"},
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideo"},
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideoVersion"},
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideoOffset"},
    {"http://ns.google.com/photos/1.0/camera/", "MicroVideoPresentationTimestampUs"},
    {"http://ns.adobe.com/xmp/note/", "HasExtendedXMP"},
};

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The qualified names (prefix:name) of what goes, by the prefixes the
// packet binds; and the declarations of the namespaces that go whole.
struct Dropped {
  std::vector<std::string> prefixes;  // "hdrgm:" and the like: every name
  std::vector<std::string> names;     // "GCamera:MicroVideo" and the like
  bool Drops(std::string_view qualified) const {
    if (std::find(names.begin(), names.end(), qualified) != names.end()) return true;
    if (qualified.starts_with("xmlns:")) {
      const std::string_view prefix = qualified.substr(6);
      return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
        return prefix.size() + 1 == p.size() && p.starts_with(prefix);
      });
    }
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& p) { return qualified.starts_with(p); });
  }
};

Dropped DroppedNames(const std::string& xmp) {
  Dropped dropped;
  for (size_t at = xmp.find("xmlns:"); at != std::string::npos; at = xmp.find("xmlns:", at + 1)) {
    const size_t prefix_start = at + 6;
    size_t end = prefix_start;
    while (end < xmp.size() && IsNameChar(xmp[end]) && xmp[end] != ':') ++end;
    const std::string prefix = xmp.substr(prefix_start, end - prefix_start);
    size_t value = end;
    while (value < xmp.size() && (xmp[value] == ' ' || xmp[value] == '=')) ++value;
    if (prefix.empty() || value >= xmp.size() || (xmp[value] != '"' && xmp[value] != '\'')) {
      continue;
    }
    const size_t close = xmp.find(xmp[value], value + 1);
    if (close == std::string::npos) break;
    const std::string_view uri(xmp.data() + value + 1, close - value - 1);
    for (const std::string_view ns : kDroppedNamespaces) {
      if (uri == ns) dropped.prefixes.push_back(prefix + ":");
    }
    for (const DroppedProperty& p : kDroppedProperties) {
      if (uri == p.ns) dropped.names.push_back(prefix + ":" + std::string(p.name));
    }
  }
  return dropped;
}

// Where the comment, processing instruction or CDATA section that starts at
// `open` ends (the end of the packet for one never closed); 0 when none
// starts there.
size_t SpecialEnd(const std::string& xmp, size_t open) {
  for (const auto& [start, end] :
       {std::pair{"<!--", "-->"}, std::pair{"<?", "?>"}, std::pair{"<![CDATA[", "]]>"}}) {
    if (xmp.compare(open, std::strlen(start), start) == 0) {
      const size_t close = xmp.find(end, open);
      return close == std::string::npos ? xmp.size() : close + std::strlen(end);
    }
  }
  return 0;
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One tag of the packet, as read from its "<".
struct Tag {
  std::string name;      // its qualified name
  bool closing = false;  // </name>
  bool empty = false;    // <name ... />
  size_t end = 0;        // just past its ">"
  std::string kept;      // its text without the attributes that go
};

// The tag that starts at `open`; nullopt for one never closed.
std::optional<Tag> ReadTag(const std::string& xmp, size_t open, const Dropped& dropped) {
  Tag tag;
  tag.closing = xmp.compare(open, 2, "</") == 0;
  size_t at = open + (tag.closing ? 2 : 1);
  const size_t name_start = at;
  while (at < xmp.size() && IsNameChar(xmp[at])) ++at;
  tag.name = xmp.substr(name_start, at - name_start);
  tag.kept = xmp.substr(open, at - open);
  while (at < xmp.size() && xmp[at] != '>') {
    // Blanks, then an attribute (name, "=", a quoted value) or anything else
    // a tag may hold ("/"), byte by byte.
    const size_t blanks = at;
    while (at < xmp.size() && IsBlank(xmp[at])) ++at;
    const size_t name = at;
    while (at < xmp.size() && IsNameChar(xmp[at])) ++at;
    const std::string_view attribute_name(xmp.data() + name, at - name);
    size_t value = at;
    while (value < xmp.size() && IsBlank(xmp[value])) ++value;
    const bool attribute = !attribute_name.empty() && value < xmp.size() && xmp[value] == '=';
    if (attribute) {
      ++value;
      while (value < xmp.size() && IsBlank(xmp[value])) ++value;
    }
    if (!attribute || value >= xmp.size() || (xmp[value] != '"' && xmp[value] != '\'')) {
      if (at == blanks && at < xmp.size()) ++at;
      tag.kept.append(xmp, blanks, at - blanks);
      continue;
    }
    const size_t close = xmp.find(xmp[value], value + 1);
    if (close == std::string::npos) return std::nullopt;
    at = close + 1;
    if (!dropped.Drops(attribute_name)) tag.kept.append(xmp, blanks, at - blanks);
  }
  if (at >= xmp.size()) return std::nullopt;
  tag.end = at + 1;
  tag.empty = xmp[at - 1] == '/';
  tag.kept += '>';
  return tag;
}

// The packet without the properties that point into the original: their
// attributes (and the declarations of namespaces that go whole) cut out of
// the tags, their elements cut out whole. Every other byte stays; a packet
// that cannot be read so far stays as it is.
std::string WithoutPointersIntoTheOriginal(const std::string& xmp) {
  const Dropped dropped = DroppedNames(xmp);
  if (dropped.prefixes.empty() && dropped.names.empty()) return xmp;
  std::string out;
  out.reserve(xmp.size());
  std::string cutting;  // the element being cut out, with its depth
  int depth = 0;
  for (size_t at = 0; at < xmp.size();) {
    const size_t open = std::min(xmp.find('<', at), xmp.size());
    if (cutting.empty()) out.append(xmp, at, open - at);
    if (open == xmp.size()) break;
    // Comments, processing instructions and CDATA go through as they are
    // (or are cut with their element).
    if (const size_t special = SpecialEnd(xmp, open); special != 0) {
      if (cutting.empty()) out.append(xmp, open, special - open);
      at = special;
      continue;
    }
    const std::optional<Tag> tag = ReadTag(xmp, open, dropped);
    if (!tag) return xmp;
    at = tag->end;
    if (!cutting.empty()) {
      if (tag->name == cutting && !tag->empty) depth += tag->closing ? -1 : 1;
      if (depth == 0) cutting.clear();
    } else if (!tag->closing && dropped.Drops(tag->name)) {
      if (!tag->empty) cutting = tag->name, depth = 1;
    } else {
      out += tag->kept;
    }
  }
  return out;
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Whether the data are IPTC-IIM datasets from end to end (0x1C, record,
// dataset, length; zero bytes may pad the end).
bool ReadableIim(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at < size && data[at] == 0x1C) {
    if (size - at < 5) return false;
    size_t length = size_t{data[at + 3]} << 8 | data[at + 4];
    at += 5;
    if (length & 0x8000) {
      // An extended dataset: the next (length & 0x7FFF) bytes hold its length.
      const size_t digits = length & 0x7FFF;
      if (digits == 0 || digits > 4 || size - at < digits) return false;
      length = 0;
      for (size_t i = 0; i < digits; ++i) length = length << 8 | data[at + i];
      at += digits;
    }
    if (size - at < length) return false;
    at += length;
  }
  return std::all_of(data + at, data + size, [](uint8_t b) { return b == 0; });
}

// The Photoshop resources' IPTC resource alone, as resources again; empty
// when there is none. False when the resources cannot be read.
bool IptcResource(const std::string& resources, std::string& iptc) {
  const auto* data = reinterpret_cast<const uint8_t*>(resources.data());
  const size_t size = resources.size();
  size_t at = 0;
  while (at < size) {
    // Some writers pad the resources with zero bytes.
    if (std::all_of(data + at, data + size, [](uint8_t b) { return b == 0; })) break;
    if (size - at < 7 || !StartsWith(data + at, size - at, "8BIM")) return false;
    const uint16_t id = static_cast<uint16_t>(data[at + 4] << 8 | data[at + 5]);
    // A Pascal name, its length byte included, padded to an even size.
    size_t name = 1 + data[at + 6];
    name += name & 1;
    at += 6;
    if (size - at < name + 4) return false;
    at += name;
    const size_t length = BigEndian32(data + at);
    at += 4;
    if (size - at < length) return false;
    if (id == kIptcResource && iptc.empty()) {
      if (!ReadableIim(data + at, length)) return false;
      iptc.assign("8BIM\x04\x04\0\0", 8);
      iptc.append(resources, at - 4, 4 + length);
      if (length & 1) iptc += '\0';
    }
    at += std::min(size - at, length + (length & 1));
  }
  return true;
}

// Whether the profile is one of RGB colours, as the thumbnail's are.
bool RgbProfile(const std::string& icc) {
  return icc.size() >= 128 &&
         BigEndian32(reinterpret_cast<const uint8_t*>(icc.data())) == icc.size() &&
         icc.compare(16, 4, "RGB ") == 0;
}

}  // namespace

const std::vector<uint16_t> kPublicIfd0Tags = {
    0x010F,  // Make
    0x0110,  // Model
    0x0112,  // Orientation
    0x013B,  // Artist
    0x8298,  // Copyright
};
const std::vector<uint16_t> kPublicExifTags = {
    0x829A,  // ExposureTime
    0x829D,  // FNumber
    0x8822,  // ExposureProgram
    0x8827,  // ISO
    0x9000,  // ExifVersion
    0x9003,  // DateTimeOriginal
    0x9011,  // OffsetTimeOriginal
    0x9201,  // ShutterSpeedValue
    0x9202,  // ApertureValue
    0x9204,  // ExposureBiasValue
    0x9205,  // MaxApertureValue
    0x9207,  // MeteringMode
    0x9209,  // Flash
    0x920A,  // FocalLength
    0x9291,  // SubSecTimeOriginal
    0xA402,  // ExposureMode
    0xA403,  // WhiteBalance
    0xA002,  // PixelXDimension: the thumbnail's
    0xA003,  // PixelYDimension
    0xA405,  // FocalLengthIn35mmFilm
    0xA432,  // LensInfo: the lens's focal lengths and apertures
    0xA433,  // LensMake
    0xA434,  // LensModel
};

void MetadataNotes::LeftOut(const char* block) {
  if (std::find(left_out_.begin(), left_out_.end(), block) == left_out_.end()) {
    left_out_.emplace_back(block);
  }
}

std::string MetadataNotes::Text() const {
  std::string text;
  for (size_t i = 0; i < left_out_.size(); ++i) text += (i ? ", " : "") + left_out_[i];
  return text;
}

MetadataBlocks PolicyMetadata(const MetadataBlocks& original, MetadataPolicy policy,
                              const ThumbnailFacts& facts, MetadataNotes& notes) {
  MetadataBlocks blocks;
  if (policy == MetadataPolicy::kNone) return blocks;
  if (!original.exif.empty()) blocks.exif = PolicyExif(original.exif, policy, facts, notes);
  if (policy == MetadataPolicy::kPublic) return blocks;

  if (!original.xmp.empty()) {
    if (ReadableXmp(original.xmp)) {
      blocks.xmp = WithoutPointersIntoTheOriginal(original.xmp);
      if (facts.turned_upright) SetXmpValue(blocks.xmp, "tiff:Orientation", "1");
      for (const auto& [name, value] :
           {std::pair{"tiff:ImageWidth", facts.width}, std::pair{"tiff:ImageLength", facts.height},
            std::pair{"exif:PixelXDimension", facts.width},
            std::pair{"exif:PixelYDimension", facts.height}}) {
        SetXmpValue(blocks.xmp, name, std::to_string(value));
      }
    } else {
      notes.LeftOut("XMP");
    }
  }
  if (!original.iptc.empty() && !IptcResource(original.iptc, blocks.iptc)) {
    blocks.iptc.clear();
    notes.LeftOut("IPTC");
  }
  // An HDR profile describes samples the drawing has tone-mapped to sRGB.
  if (!original.icc.empty() && !facts.colours_converted && RgbProfile(original.icc) &&
      !HdrSignalOfIcc(
           std::span(reinterpret_cast<const uint8_t*>(original.icc.data()), original.icc.size()))
           .Hdr()) {
    blocks.icc = original.icc;
  }
  return blocks;
}

}  // namespace pixlette
