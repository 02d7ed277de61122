// A PNG picture's rows, read from its IDAT chunks by our own code once
// libpng has read the chunks before them: each chunk's CRC checked, the
// zlib stream inflated (without its Adler-32 sum, which guards nothing the
// CRCs do not), each row unfiltered (png_unfilter.h, in vector code) and
// laid out as the PNG decoder hands rows on: 8-bit samples (1, 2 and 4 bits
// expanded to 8, a palette looked up as red, green and blue), or 16-bit ones
// in the machine's byte order; a tRNS chunk as an alpha channel. These are
// the samples libpng's own transforms make, byte for byte. An interlaced
// (Adam7) picture's passes are laid into whole rows.
//
// Failures raise EPictureError with a reason in libpng's words where libpng
// has one ("IDAT: CRC error", "Not enough image data"); a file that ends
// before its picture does is cut short (PictureFault::kCutShort).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace pixlette {

// What the chunks before the first IDAT say of the pixels.
struct PngPixels {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 8;    // 1, 2, 4, 8 or 16
  int colour_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  bool interlaced = false;
  std::vector<uint8_t> palette;        // PLTE: red, green, blue of each entry
  std::vector<uint8_t> palette_alpha;  // tRNS of a palette picture: the first entries' alpha
  // tRNS of a grey or RGB picture: the samples of the colour that is
  // transparent (grey: the first).
  bool transparent_colour = false;
  uint16_t transparent[3] = {};

  // The rows as handed on: channels (1 to 4) and bits (8 or 16) a sample.
  int Channels() const;
  int Bits() const { return bit_depth == 16 ? 16 : 8; }
  size_t RowBytes() const { return size_t{width} * Channels() * (Bits() / 8); }
};

// The file's bytes from the first IDAT chunk's data on.
class PngChunkBytes {
 public:
  virtual ~PngChunkBytes() = default;
  // The next bytes, at most `most` and at least one; empty at the end of
  // the file. A read that fails raises.
  virtual std::span<const uint8_t> Next(size_t most) = 0;
};

class PngRowReader {
 public:
  // first_idat_length: the length of the first IDAT chunk, whose header has
  // been read; `bytes` begin with its data.
  PngRowReader(const PngPixels& pixels, PngChunkBytes& bytes, uint32_t first_idat_length);
  ~PngRowReader();
  PngRowReader(const PngRowReader&) = delete;
  PngRowReader& operator=(const PngRowReader&) = delete;

  // The next row of a picture that is not interlaced, pixels.RowBytes()
  // long, valid until the next call. After the last row, the rest of its
  // IDAT chunk is passed over and its CRC checked, as libpng does.
  const uint8_t* NextRow();

  // Rows [0, end) of an interlaced picture into `rows`, pixels.RowBytes()
  // each: every pass is read until the last one reaches `end` (the rows
  // past it are read and dropped, as the passes are stored one after
  // another).
  void ReadInterlaced(uint32_t end, uint8_t* rows);

 private:
  struct Inflater;

  // The next filtered row of `bytes` bytes (with its filter type before
  // them), unfiltered into current_ against previous_.
  void ReadRow(size_t bytes, bool first_of_pass);
  void LayOut(const uint8_t* raw, uint32_t width, uint8_t* out) const;

  PngPixels pixels_;
  std::unique_ptr<Inflater> inflater_;
  size_t pixel_bytes_;  // of the filtered rows, at least 1
  bool laid_out_as_stored_;  // 8-bit samples handed on as they are
  // The filtered rows, each after its filter type byte.
  std::vector<uint8_t> current_, previous_;
  std::vector<uint16_t> out_;  // a row laid out (16-bit samples aligned)
  uint32_t rows_read_ = 0;
};

}  // namespace pixlette
