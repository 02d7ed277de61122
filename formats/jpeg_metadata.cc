/*
 * Moves metadata between a JPEG file's marker segments and a MetadataBlocks. Reading walks the
 * segments and strips the identifier that opens each payload, but leaves the ICC profile to the
 * codec, which joins its pieces. Writing puts the identifiers back and splices the new segments in
 * between the APP0 segment and the rest of an encoded file, so the picture data is copied and
 * never encoded again.
 */
#include "formats/jpeg_metadata.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "formats/jpeg_codec.h"
#include "metadata/exif.h"

namespace pixlette {
namespace {

// The lengths are spelled out because the identifiers hold zero bytes, at which a length taken
// from the literal would stop.
constexpr std::string_view kExifId("Exif\0\0", 6);
constexpr std::string_view kXmpId("http://ns.adobe.com/xap/1.0/\0", 29);
constexpr std::string_view kPhotoshopId("Photoshop 3.0\0", 14);
constexpr std::string_view kIccId("ICC_PROFILE\0", 12);
// A segment's 16-bit length counts its own two bytes, which leaves 65533 for the payload; an ICC
// chunk also gives up 12 for the identifier and 2 for its number and the count, leaving 65519.
constexpr size_t kMaxSegmentPayload = 0xFFFF - 2;
constexpr size_t kIccChunkPayload = kMaxSegmentPayload - kIccId.size() - 2;

bool StartsWith(const uint8_t* data, size_t size, std::string_view id) {
  return size >= id.size() && std::memcmp(data, id.data(), id.size()) == 0;
}

std::string Tail(const uint8_t* data, size_t size, size_t skip) {
  return std::string(reinterpret_cast<const char*>(data) + skip, size - skip);
}

// The caller keeps id, head and body within kMaxSegmentPayload together: a larger length would
// lose its upper bits in the casts.
void AppendSegment(std::vector<uint8_t>& out, uint8_t marker, std::string_view id,
                   std::string_view head, std::string_view body) {
  const size_t length = 2 + id.size() + head.size() + body.size();
  out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8),
                         static_cast<uint8_t>(length & 0xFF)});
  for (std::string_view part : {id, head, body}) out.insert(out.end(), part.begin(), part.end());
}

}  // namespace

MetadataBlocks ReadJpegMetadata(std::span<const uint8_t> file) {
  MetadataBlocks blocks;
  // Flags rather than tests for an empty block, so that a first segment with nothing after its
  // identifier still counts as the first.
  bool exif = false, xmp = false, iptc = false, icc = false;
  ForEachJpegSegment(
      file.data(), file.size(), [&](uint8_t marker, const uint8_t* payload, size_t size) {
        if (marker == 0xE1 && !exif && StartsWith(payload, size, kExifId)) {
          blocks.exif = Tail(payload, size, kExifId.size());
          exif = true;
        } else if (marker == 0xE1 && !xmp && StartsWith(payload, size, kXmpId)) {
          blocks.xmp = Tail(payload, size, kXmpId.size());
          xmp = true;
        } else if (marker == 0xED && !iptc && StartsWith(payload, size, kPhotoshopId)) {
          blocks.iptc = Tail(payload, size, kPhotoshopId.size());
          iptc = true;
        } else if (marker == 0xE2 && StartsWith(payload, size, kIccId)) {
          icc = true;
        }
        return true;
      });
  if (icc) {
    try {
      const std::vector<uint8_t> profile = jpeg::ReadIccProfile(file);
      blocks.icc.assign(profile.begin(), profile.end());
    } catch (const EJPEG&) {
      // The header is unreadable: the picture fails on its own.
    }
  }
  return blocks;
}

std::vector<uint8_t> WithJpegMetadata(const std::vector<uint8_t>& jfif,
                                      const MetadataBlocks& blocks, MetadataNotes& notes) {
  if (blocks.Empty() || jfif.size() < 6 || jfif[0] != 0xFF || jfif[1] != 0xD8 || jfif[2] != 0xFF ||
      jfif[3] != 0xE0) {
    return jfif;
  }
  // SOI and the APP0 marker take 4 bytes, and the length counts itself: a length of 16 ends the
  // segment at offset 20.
  const size_t app0_end = 4 + (size_t{jfif[4]} << 8 | jfif[5]);
  if (app0_end > jfif.size()) return jfif;
  std::vector<uint8_t> out(jfif.begin(), jfif.begin() + static_cast<std::ptrdiff_t>(app0_end));
  out.reserve(jfif.size() + blocks.exif.size() + blocks.xmp.size() + blocks.icc.size() +
              blocks.iptc.size() + 64);
  auto segment = [&](uint8_t marker, std::string_view id, const std::string& body,
                     const char* name) {
    if (body.empty()) return;
    if (id.size() + body.size() > kMaxSegmentPayload) return notes.LeftOut(name);
    AppendSegment(out, marker, id, {}, body);
  };
  segment(0xE1, kExifId, blocks.exif, "EXIF");
  segment(0xE1, kXmpId, blocks.xmp, "XMP");
  if (!blocks.icc.empty()) {
    // Rounded up: a profile of 65520 bytes takes two chunks, the second of a single byte.
    const size_t chunks = (blocks.icc.size() + kIccChunkPayload - 1) / kIccChunkPayload;
    if (chunks > 255) {
      notes.LeftOut("ICC");
    } else {
      for (size_t i = 0; i < chunks; ++i) {
        // Chunks are numbered from 1, and number and count have one byte each, hence the limit of
        // 255.
        const char head[2] = {static_cast<char>(i + 1), static_cast<char>(chunks)};
        AppendSegment(out, 0xE2, kIccId, std::string_view(head, 2),
                      std::string_view(blocks.icc).substr(i * kIccChunkPayload, kIccChunkPayload));
      }
    }
  }
  segment(0xED, kPhotoshopId, blocks.iptc, "IPTC");
  out.insert(out.end(), jfif.begin() + static_cast<std::ptrdiff_t>(app0_end), jfif.end());
  return out;
}

}  // namespace pixlette
