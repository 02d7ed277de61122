// libpng's own decode of a PNG file, with the transforms whose samples the
// PNG decoder's own rows (formats/png_rows.h) must match: palette to RGB,
// 1, 2 and 4 bits to 8, tRNS to alpha, 16 bits in the machine's byte order,
// an interlaced picture's passes combined; the Adler-32 sum not checked, as
// the decoder does not check it (where libpng can be told so: Debian 13's
// cannot, and refuses a file whose sum is wrong). And a sink that keeps the decoder's rows
// the same way. For the tests and the PNG fuzz target.
#pragma once

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/decoder.h"

namespace pixlette::test {

struct PngSamples {
  int32_t width = 0, height = 0;
  int channels = 0, bits = 0;
  std::vector<std::vector<int>> rows;  // each sample widened
  bool operator==(const PngSamples&) const = default;
};

// None when libpng fails.
inline std::optional<PngSamples> DecodeWithLibpng(std::span<const uint8_t> bytes) {
  struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const uint8_t> bytes;
    size_t at = 0;
    std::vector<std::vector<uint8_t>> rows;
    PngSamples samples;
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
  };
  auto reader = std::make_unique<Reader>();
  Reader* r = reader.get();
  r->bytes = bytes;
  r->png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp png, png_const_charp) { png_longjmp(png, 1); },
      [](png_structp, png_const_charp) {});
  if (r->png == nullptr) return std::nullopt;
  r->info = png_create_info_struct(r->png);
  if (r->info == nullptr) return std::nullopt;
  // Only plain pointers live across the jump.
  if (setjmp(png_jmpbuf(r->png)) != 0) return std::nullopt;
  png_set_read_fn(r->png, r, [](png_structp png, png_bytep out, size_t length) {
    auto* self = static_cast<Reader*>(png_get_io_ptr(png));
    if (length > self->bytes.size() - self->at) png_error(png, "read beyond end of data");
    std::copy_n(self->bytes.data() + self->at, length, out);
    self->at += length;
  });
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_IGNORE_ADLER32)
  png_set_option(r->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
  png_read_info(r->png, r->info);
  const png_byte colour_type = png_get_color_type(r->png, r->info);
  const png_byte depth = png_get_bit_depth(r->png, r->info);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(r->png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(r->png);
  if (png_get_valid(r->png, r->info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(r->png);
  if (depth == 16) png_set_swap(r->png);
  const int passes = png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  r->samples.width = static_cast<int32_t>(png_get_image_width(r->png, r->info));
  r->samples.height = static_cast<int32_t>(png_get_image_height(r->png, r->info));
  r->samples.channels = png_get_channels(r->png, r->info);
  r->samples.bits = png_get_bit_depth(r->png, r->info);
  r->rows.resize(static_cast<size_t>(r->samples.height));
  for (auto& row : r->rows) row.resize(png_get_rowbytes(r->png, r->info));
  for (int pass = 0; pass < passes; ++pass) {
    for (auto& row : r->rows) png_read_row(r->png, row.data(), nullptr);
  }
  for (const auto& row : r->rows) {
    std::vector<int> samples;
    const size_t step = r->samples.bits / 8;
    for (size_t i = 0; i + step <= row.size(); i += step) {
      samples.push_back(step == 2 ? int{row[i]} | int{row[i + 1]} << 8 : row[i]);
    }
    r->samples.rows.push_back(std::move(samples));
  }
  return std::move(r->samples);
}

// Keeps every row a decoder hands on, each sample widened.
class PngSamplesSink : public FrameSink {
 public:
  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    samples.width = frame.width, samples.height = frame.height;
    samples.channels = frame.channels, samples.bits = frame.bits;
    return {0, frame.height};
  }
  void Row(const void* row) override {
    std::vector<int> kept(static_cast<size_t>(samples.width) * samples.channels);
    for (size_t i = 0; i < kept.size(); ++i) {
      kept[i] = samples.bits == 16 ? static_cast<const uint16_t*>(row)[i]
                                   : static_cast<const uint8_t*>(row)[i];
    }
    samples.rows.push_back(std::move(kept));
  }
  PngSamples samples;
};

}  // namespace pixlette::test
