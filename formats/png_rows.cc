#include "formats/png_rows.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "formats/decoder.h"
#include "formats/png_unfilter.h"

namespace pixlette {

extern const InputFormat kPngInput;

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EPictureError(kPngInput, reason); }

// The file ends before the picture does.
[[noreturn]] void FailCutShort() {
  throw EPictureError(kPngInput, "read beyond end of data", PictureFault::kCutShort);
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Samples a stored pixel has, by colour type.
int StoredSamples(int colour_type) {
  switch (colour_type) {
    case 0:
    case 3:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    default:
      return 4;
  }
}

// Bytes a stored row of `width` pixels takes, without its filter type.
size_t StoredRowBytes(const PngPixels& p, uint32_t width) {
  return (uint64_t{width} * StoredSamples(p.colour_type) * p.bit_depth + 7) / 8;
}

// The Adam7 passes: where each starts and how far apart its pixels are.
constexpr uint32_t kPassX0[7] = {0, 4, 0, 2, 0, 1, 0}, kPassDx[7] = {8, 8, 4, 4, 2, 2, 1};
constexpr uint32_t kPassY0[7] = {0, 0, 4, 0, 2, 0, 1}, kPassDy[7] = {8, 8, 8, 4, 4, 2, 2};

uint32_t PassSide(uint32_t side, uint32_t start, uint32_t step) {
  return side > start ? (side - start + step - 1) / step : 0;
}

// Reads a 16-bit sample as stored (big-endian).
uint16_t Stored16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void Put16(uint8_t* out, uint16_t value) { std::memcpy(out, &value, 2); }

}  // namespace

int PngPixels::Channels() const {
  switch (colour_type) {
    case 0:
      return transparent_colour ? 2 : 1;
    case 2:
      return transparent_colour ? 4 : 3;
    case 3:
      return palette_alpha.empty() ? 3 : 4;
    case 4:
      return 2;
    default:
      return 4;
  }
}

// The zlib stream of the IDAT chunks, read from `bytes` a piece at a time.
struct PngRowReader::Inflater {
  // What is read of the file at once: a FileBlocks block.
  static constexpr size_t kPiece = 64 * 1024;

  Inflater(PngChunkBytes& source, uint32_t first_length)
      : bytes(source), chunk_left(first_length) {
    crc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    if (inflateInit(&z) != Z_OK) Fail("cannot start inflating the picture data");
    // The chunks' CRCs guard the data (see SkipAdler32 in the decoder).
    inflateValidate(&z, 0);
  }
  ~Inflater() { inflateEnd(&z); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Exactly `length` bytes of the file, as they come.
  void Take(uint8_t* out, size_t length) {
    while (length > 0) {
      const std::span<const uint8_t> piece = bytes.Next(length);
      if (piece.empty()) FailCutShort();
      std::memcpy(out, piece.data(), piece.size());
      out += piece.size(), length -= piece.size();
    }
  }

  // The CRC after a chunk's data, against what was read of it.
  void CheckCrc() {
    uint8_t stored[4];
    Take(stored, 4);
    if (BigEndian32(stored) != crc) Fail("IDAT: CRC error");
  }

  // More compressed data: the rest of the current chunk, or the next
  // chunk's once this one's CRC holds.
  void Fill() {
    while (chunk_left == 0) {
      CheckCrc();
      uint8_t header[8];
      Take(header, 8);
      if (std::memcmp(header + 4, "IDAT", 4) != 0) Fail("Not enough image data");
      chunk_left = BigEndian32(header);
      if (chunk_left > 0x7FFFFFFFu) Fail("PNG unsigned integer out of range");
      crc = crc32(0, header + 4, 4);
    }
    const std::span<const uint8_t> piece = bytes.Next(std::min<size_t>(chunk_left, kPiece));
    if (piece.empty()) FailCutShort();
    crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
    chunk_left -= static_cast<uint32_t>(piece.size());
    z.next_in = const_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
  }

  // Exactly `length` inflated bytes.
  void Read(uint8_t* out, size_t length) {
    z.next_out = out;
    z.avail_out = static_cast<uInt>(length);
    while (z.avail_out > 0) {
      if (ended) Fail("Not enough image data");
      if (z.avail_in == 0) Fill();
      const int result = inflate(&z, Z_SYNC_FLUSH);
      if (result == Z_STREAM_END) {
        ended = true;
      } else if (result != Z_OK && result != Z_BUF_ERROR) {
        Fail(std::string("IDAT: ") + (z.msg != nullptr ? z.msg : "damaged data"));
      }
    }
  }

  // Once the last row is read: the rest of the current chunk passed over,
  // its CRC checked.
  void Finish() {
    while (chunk_left > 0) {
      const std::span<const uint8_t> piece = bytes.Next(std::min<size_t>(chunk_left, kPiece));
      if (piece.empty()) FailCutShort();
      crc = crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
      chunk_left -= static_cast<uint32_t>(piece.size());
    }
    CheckCrc();
  }

  z_stream z{};
  PngChunkBytes& bytes;
  uint32_t chunk_left;  // of the current chunk's data, not yet read
  uLong crc;            // of the current chunk, as far as it is read
  bool ended = false;   // the zlib stream's end is reached
};

PngRowReader::PngRowReader(const PngPixels& pixels, PngChunkBytes& bytes,
                           uint32_t first_idat_length)
    : pixels_(pixels),
      inflater_(std::make_unique<Inflater>(bytes, first_idat_length)),
      pixel_bytes_(std::max(1, StoredSamples(pixels.colour_type) * pixels.bit_depth / 8)),
      laid_out_as_stored_(pixels.bit_depth == 8 && pixels.colour_type != 3 &&
                          !pixels.transparent_colour),
      current_(StoredRowBytes(pixels, pixels.width) + 1),
      previous_(current_.size()),
      out_((pixels.RowBytes() + 1) / 2) {}

PngRowReader::~PngRowReader() = default;

void PngRowReader::ReadRow(size_t bytes, bool first_of_pass) {
  std::swap(current_, previous_);
  if (first_of_pass) std::fill_n(previous_.begin(), bytes + 1, uint8_t{0});
  inflater_->Read(current_.data(), bytes + 1);
  if (!UnfilterRow(current_[0], current_.data() + 1, previous_.data() + 1, bytes, pixel_bytes_)) {
    Fail("bad adaptive filter value");
  }
}

const uint8_t* PngRowReader::NextRow() {
  ReadRow(StoredRowBytes(pixels_, pixels_.width), rows_read_ == 0);
  if (++rows_read_ == pixels_.height) inflater_->Finish();
  if (laid_out_as_stored_) return current_.data() + 1;
  auto* out = reinterpret_cast<uint8_t*>(out_.data());
  LayOut(current_.data() + 1, pixels_.width, out);
  return out;
}

void PngRowReader::ReadInterlaced(uint32_t end, uint8_t* rows) {
  const size_t row_bytes = pixels_.RowBytes();
  const size_t pixel_out = row_bytes / pixels_.width;
  int last_pass = 6;
  while (last_pass > 0 && (PassSide(pixels_.width, kPassX0[last_pass], kPassDx[last_pass]) == 0 ||
                           PassSide(pixels_.height, kPassY0[last_pass], kPassDy[last_pass]) == 0)) {
    --last_pass;
  }
  auto* out = reinterpret_cast<uint8_t*>(out_.data());
  for (int pass = 0; pass <= last_pass; ++pass) {
    const uint32_t width = PassSide(pixels_.width, kPassX0[pass], kPassDx[pass]);
    const uint32_t height = PassSide(pixels_.height, kPassY0[pass], kPassDy[pass]);
    if (width == 0 || height == 0) continue;  // no rows stored
    const size_t stored = StoredRowBytes(pixels_, width);
    for (uint32_t r = 0; r < height; ++r) {
      const uint32_t y = kPassY0[pass] + r * kPassDy[pass];
      if (pass == last_pass && y >= end) return;
      ReadRow(stored, r == 0);
      if (y >= end) continue;
      LayOut(current_.data() + 1, width, out);
      uint8_t* row = rows + size_t{y} * row_bytes;
      for (uint32_t i = 0; i < width; ++i) {
        std::memcpy(row + size_t{kPassX0[pass] + i * kPassDx[pass]} * pixel_out,
                    out + size_t{i} * pixel_out, pixel_out);
      }
    }
  }
  if (end == pixels_.height) inflater_->Finish();
}

void PngRowReader::LayOut(const uint8_t* raw, uint32_t width, uint8_t* out) const {
  const PngPixels& p = pixels_;
  const int depth = p.bit_depth;
  // A sample of fewer than 8 bits: the index'th of the row, highest bits first.
  const auto packed = [raw, depth](uint32_t index) {
    const uint32_t bit = index * depth;
    return (raw[bit >> 3] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
  };
  if (p.colour_type == 3) {
    const size_t entries = p.palette.size() / 3;
    const bool alpha = !p.palette_alpha.empty();
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t index = depth == 8 ? raw[x] : packed(x);
      // An index past the palette is black, as libpng's palette is zeros
      // there; opaque past the alpha values.
      for (int c = 0; c < 3; ++c) *out++ = index < entries ? p.palette[3 * index + c] : 0;
      if (alpha) *out++ = index < p.palette_alpha.size() ? p.palette_alpha[index] : 255;
    }
    return;
  }
  if (depth < 8) {  // grey
    const int mask = (1 << depth) - 1;
    const int scale = 255 / mask;
    const int transparent = p.transparent[0] & mask;
    for (uint32_t x = 0; x < width; ++x) {
      const int value = packed(x);
      *out++ = static_cast<uint8_t>(value * scale);
      if (p.transparent_colour) *out++ = value == transparent ? 0 : 255;
    }
    return;
  }
  const int samples = StoredSamples(p.colour_type);
  const bool keyed = p.transparent_colour;  // grey or RGB with a transparent colour
  if (depth == 8) {
    uint8_t key[3];
    for (int c = 0; c < 3; ++c) key[c] = static_cast<uint8_t>(p.transparent[c] & 0xFF);
    if (!keyed) {
      std::memcpy(out, raw, size_t{width} * samples);
      return;
    }
    for (uint32_t x = 0; x < width; ++x, raw += samples) {
      std::memcpy(out, raw, static_cast<size_t>(samples));
      out += samples;
      *out++ = std::equal(raw, raw + samples, key) ? 0 : 255;
    }
    return;
  }
  // 16 bits, into the machine's byte order.
  for (uint32_t x = 0; x < width; ++x, raw += 2 * samples) {
    bool transparent = keyed;
    for (int c = 0; c < samples; ++c) {
      const uint16_t value = Stored16(raw + 2 * c);
      transparent = transparent && value == p.transparent[c];
      Put16(out, value);
      out += 2;
    }
    if (keyed) {
      Put16(out, transparent ? 0 : 0xFFFF);
      out += 2;
    }
  }
}

}  // namespace pixlette
