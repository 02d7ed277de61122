#include "thumbnail/exif.h"

#include <cstring>

namespace pixlette {
namespace {

constexpr int kNoTurn = 1;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;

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

 private:
  const uint8_t* data_;
  size_t size_;
  bool big_endian_;
};

// The orientation in a TIFF block (the APP1 payload after "Exif\0\0").
int OrientationOfTiffBlock(const uint8_t* data, size_t size) {
  if (size < 8) return kNoTurn;
  bool big_endian;
  if (data[0] == 'I' && data[1] == 'I') {
    big_endian = false;
  } else if (data[0] == 'M' && data[1] == 'M') {
    big_endian = true;
  } else {
    return kNoTurn;
  }
  const TiffReader tiff(data, size, big_endian);
  if (tiff.U16(2) != 42) return kNoTurn;
  const size_t ifd = tiff.U32(4);
  if (!tiff.Has(ifd, 2)) return kNoTurn;
  const size_t entries = tiff.U16(ifd);
  // Only IFD0 is read, never the chain of IFDs after it, so a block whose
  // links go round in a circle cannot hold the reader.
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    if (!tiff.Has(entry, 12)) break;  // cut short: the entries read so far count
    if (tiff.U16(entry) != kOrientationTag) continue;
    if (tiff.U16(entry + 2) != kTypeShort || tiff.U32(entry + 4) != 1) return kNoTurn;
    // A single SHORT sits at the start of the value field.
    const int value = tiff.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : kNoTurn;
  }
  return kNoTurn;
}

}  // namespace

int ExifOrientation(const uint8_t* data, size_t size) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return kNoTurn;
  size_t pos = 2;
  while (pos < size) {
    if (data[pos] != 0xFF) return kNoTurn;  // not a marker: the header is damaged
    // Any number of 0xFF fill bytes may come before the marker's code.
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) return kNoTurn;
    const uint8_t marker = data[pos++];
    if (marker == 0xDA || marker == 0xD9) return kNoTurn;  // start of scan, end of image
    // Markers without a length: TEM and the restart markers.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (size - pos < 2) return kNoTurn;
    const size_t length = size_t{data[pos]} << 8 | data[pos + 1];
    if (length < 2) return kNoTurn;
    const uint8_t* payload = data + pos + 2;
    // A segment cut short by the end of the file is read as far as it goes.
    const size_t available = size - pos - 2;
    const size_t payload_size = length - 2 < available ? length - 2 : available;
    static constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (marker == 0xE1 && payload_size >= sizeof kExifId &&
        std::memcmp(payload, kExifId, sizeof kExifId) == 0) {
      return OrientationOfTiffBlock(payload + sizeof kExifId, payload_size - sizeof kExifId);
    }
    if (length - 2 > available) return kNoTurn;
    pos += length;
  }
  return kNoTurn;
}

int ExifOrientation(const std::vector<uint8_t>& file) {
  return ExifOrientation(file.data(), file.size());
}

int TiffOrientation(const uint8_t* data, size_t size) {
  static constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (size >= sizeof kExifId && std::memcmp(data, kExifId, sizeof kExifId) == 0) {
    data += sizeof kExifId;
    size -= sizeof kExifId;
  }
  return OrientationOfTiffBlock(data, size);
}

}  // namespace pixlette
