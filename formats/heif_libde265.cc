#include "formats/heif_libde265.h"

#include <libde265/de265.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <vector>

namespace pixlette {
namespace {

// libheif's own libde265 decoder ranks 100: this one wins.
constexpr int kPriority = 200;

thread_local const HevcDecodeChoice* current_choice = nullptr;

// The messages are copied by libheif: static texts do.
heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, "Success"}; }
heif_error Failed(const char* message) {
  return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, message};
}

// --- YCbCr to planar RGB, as libheif 1.15 converts it.
// libheif 1.15 converts each sample with single-precision arithmetic, the
// chroma of a 4:2:0 or 4:2:2 picture taken from the nearest sample to the
// upper left; the same operations on the same values in the same order
// give the same samples. Matrices 0 (GBR) and 8 (YCgCo), and those derived
// from the primaries (12, 13), are left to libheif.

struct ToRgbCoefficients {
  float r_cr, g_cb, g_cr, b_cb;
};

std::optional<ToRgbCoefficients> CoefficientsOf(uint16_t matrix) {
  float kr = 0, kb = 0;
  switch (matrix) {
    case 0:
    case 8:
    case 12:
    case 13:
      return std::nullopt;
    case 1:
      kr = 0.2126f, kb = 0.0722f;
      break;
    case 4:
      kr = 0.30f, kb = 0.11f;
      break;
    case 5:
    case 6:
      kr = 0.299f, kb = 0.114f;
      break;
    case 7:
      kr = 0.212f, kb = 0.087f;
      break;
    case 9:
    case 10:
      kr = 0.2627f, kb = 0.0593f;
      break;
    default:
      // Unspecified or unknown: BT.601's, as libheif has them.
      return ToRgbCoefficients{1.402f, -0.344136f, -0.714136f, 1.772f};
  }
  return ToRgbCoefficients{2 * (-kr + 1), 2 * kb * (-kb + 1) / (kb + kr - 1),
                           2 * kr * (-kr + 1) / (kb + kr - 1), 2 * (-kb + 1)};
}

// The terms a chroma sample adds to red, green and blue, as libheif has
// them: the coefficient times the (range-scaled) chroma sample.
struct ChromaTerms {
  std::vector<float> r_cr, g_cb, g_cr, b_cb;  // one a luma sample of the row
  explicit ChromaTerms(int width)
      : r_cr(static_cast<size_t>(width)),
        g_cb(static_cast<size_t>(width)),
        g_cr(static_cast<size_t>(width)),
        b_cb(static_cast<size_t>(width)) {}
};

// Rounded half up, as libheif does: (long)(value + 0.5f), clamped.
template <typename Pixel>
Pixel Clip(float value, int32_t max) {
  const auto rounded = static_cast<int32_t>(value + 0.5f);
  return static_cast<Pixel>(std::clamp(rounded, 0, max));
}

// Converts one row. The vector code below does the same for 8 samples at a
// time where it can; this does the rest.
template <typename Pixel>
void ConvertRow(const ToRgbCoefficients& k, bool full_range, int bits, const Pixel* y,
                const Pixel* cb, const Pixel* cr, int shift_x, ChromaTerms& terms, int from,
                int width, Pixel* r, Pixel* g, Pixel* b, bool chroma_row) {
  const int half = 1 << (bits - 1);
  const int32_t max = (1 << bits) - 1;
  const float offset = static_cast<float>(16 << (bits - 8));
  for (int x = from; x < width; ++x) {
    if (chroma_row) {
      float cb_value = static_cast<float>(cb[x >> shift_x] - half);
      float cr_value = static_cast<float>(cr[x >> shift_x] - half);
      if (!full_range) {
        cb_value = cb_value * 1.1429f;
        cr_value = cr_value * 1.1429f;
      }
      terms.r_cr[x] = k.r_cr * cr_value;
      terms.g_cb[x] = k.g_cb * cb_value;
      terms.g_cr[x] = k.g_cr * cr_value;
      terms.b_cb[x] = k.b_cb * cb_value;
    }
    float v = static_cast<float>(y[x]);
    if (!full_range) v = (v - offset) * 1.1689f;
    r[x] = Clip<Pixel>(v + terms.r_cr[x], max);
    g[x] = Clip<Pixel>(v + terms.g_cb[x] + terms.g_cr[x], max);
    b[x] = Clip<Pixel>(v + terms.b_cb[x], max);
  }
}

#if defined(__SSE2__)
// Eight samples as two vectors of four floats.
struct Floats8 {
  __m128 low, high;
};

inline Floats8 ToFloats(__m128i samples16) {
  const __m128i zero = _mm_setzero_si128();
  return {_mm_cvtepi32_ps(_mm_unpacklo_epi16(samples16, zero)),
          _mm_cvtepi32_ps(_mm_unpackhi_epi16(samples16, zero))};
}

inline __m128i Load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}
inline __m128i Load8(const uint16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Four chroma samples, each spread over the luma samples it covers.
template <int kShift>
inline Floats8 ChromaFloats(const uint8_t* p, int x) {
  if constexpr (kShift == 0) return ToFloats(Load8(p + x));
  const __m128i four =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(uint32_t{p[x / 2]} |
                                                           uint32_t{p[x / 2 + 1]} << 8 |
                                                           uint32_t{p[x / 2 + 2]} << 16 |
                                                           uint32_t{p[x / 2 + 3]} << 24)),
                        _mm_setzero_si128());
  return ToFloats(_mm_unpacklo_epi16(four, four));
}
template <int kShift>
inline Floats8 ChromaFloats(const uint16_t* p, int x) {
  if constexpr (kShift == 0) return ToFloats(Load8(p + x));
  const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x / 2));
  return ToFloats(_mm_unpacklo_epi16(four, four));
}

// (int)(value + 0.5f) of eight floats, as 16-bit integers (saturated).
inline __m128i Round8(__m128 low, __m128 high) {
  const __m128 half = _mm_set1_ps(0.5f);
  return _mm_packs_epi32(_mm_cvttps_epi32(_mm_add_ps(low, half)),
                         _mm_cvttps_epi32(_mm_add_ps(high, half)));
}

// Stores eight rounded samples, clamped to 0..max.
inline void Store8(uint8_t* p, __m128i values, __m128i /*max*/) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(values, values));
}
inline void Store8(uint16_t* p, __m128i values, __m128i max) {
  values = _mm_min_epi16(_mm_max_epi16(values, _mm_setzero_si128()), max);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), values);
}

// The first samples of the row, 8 at a time, in vectors: the same
// operations ConvertRow does for each sample. Answers how many it did.
template <int kShift, typename Pixel>
int ConvertRowVectors(const ToRgbCoefficients& k, bool full_range, int bits, const Pixel* y,
                      const Pixel* cb, const Pixel* cr, ChromaTerms& terms, int width, Pixel* r,
                      Pixel* g, Pixel* b, bool chroma_row) {
  // 16-bit lanes hold the rounded values unclipped up to 15 bits.
  if (bits > 15) return 0;
  // The chroma loads read 4 samples at x / 2 for 4:2:0 and 4:2:2 pictures:
  // never past the chroma row's (width + 1) / 2 samples.
  const int vector_end = kShift == 0 ? width & ~7 : std::max(0, (width - 6) & ~7);
  const __m128 half = _mm_set1_ps(static_cast<float>(1 << (bits - 1)));
  const __m128 range_scale = _mm_set1_ps(1.1429f);
  const __m128 luma_scale = _mm_set1_ps(1.1689f);
  const __m128 offset = _mm_set1_ps(static_cast<float>(16 << (bits - 8)));
  const __m128 r_cr = _mm_set1_ps(k.r_cr), g_cb = _mm_set1_ps(k.g_cb);
  const __m128 g_cr = _mm_set1_ps(k.g_cr), b_cb = _mm_set1_ps(k.b_cb);
  const __m128i max = _mm_set1_epi16(static_cast<int16_t>((1 << bits) - 1));
  int x = 0;
  for (; x < vector_end; x += 8) {
    if (chroma_row) {
      // (cb - half) is exact in floats, as libheif's integer difference.
      Floats8 u = ChromaFloats<kShift>(cb, x), v = ChromaFloats<kShift>(cr, x);
      u = {_mm_sub_ps(u.low, half), _mm_sub_ps(u.high, half)};
      v = {_mm_sub_ps(v.low, half), _mm_sub_ps(v.high, half)};
      if (!full_range) {
        u = {_mm_mul_ps(u.low, range_scale), _mm_mul_ps(u.high, range_scale)};
        v = {_mm_mul_ps(v.low, range_scale), _mm_mul_ps(v.high, range_scale)};
      }
      _mm_storeu_ps(&terms.r_cr[x], _mm_mul_ps(r_cr, v.low));
      _mm_storeu_ps(&terms.r_cr[x + 4], _mm_mul_ps(r_cr, v.high));
      _mm_storeu_ps(&terms.g_cb[x], _mm_mul_ps(g_cb, u.low));
      _mm_storeu_ps(&terms.g_cb[x + 4], _mm_mul_ps(g_cb, u.high));
      _mm_storeu_ps(&terms.g_cr[x], _mm_mul_ps(g_cr, v.low));
      _mm_storeu_ps(&terms.g_cr[x + 4], _mm_mul_ps(g_cr, v.high));
      _mm_storeu_ps(&terms.b_cb[x], _mm_mul_ps(b_cb, u.low));
      _mm_storeu_ps(&terms.b_cb[x + 4], _mm_mul_ps(b_cb, u.high));
    }
    Floats8 luma = ToFloats(Load8(y + x));
    if (!full_range) {
      luma = {_mm_mul_ps(_mm_sub_ps(luma.low, offset), luma_scale),
              _mm_mul_ps(_mm_sub_ps(luma.high, offset), luma_scale)};
    }
    const auto term = [x](const std::vector<float>& t, int at) {
      return _mm_loadu_ps(&t[static_cast<size_t>(x + at)]);
    };
    Store8(r + x,
           Round8(_mm_add_ps(luma.low, term(terms.r_cr, 0)),
                  _mm_add_ps(luma.high, term(terms.r_cr, 4))),
           max);
    Store8(g + x,
           Round8(_mm_add_ps(_mm_add_ps(luma.low, term(terms.g_cb, 0)), term(terms.g_cr, 0)),
                  _mm_add_ps(_mm_add_ps(luma.high, term(terms.g_cb, 4)), term(terms.g_cr, 4))),
           max);
    Store8(b + x,
           Round8(_mm_add_ps(luma.low, term(terms.b_cb, 0)),
                  _mm_add_ps(luma.high, term(terms.b_cb, 4))),
           max);
  }
  return x;
}
#endif

struct YcbcrPlanes {
  const uint8_t* plane[3];
  int stride[3];
  int width, height;
  int shift_x, shift_y;  // chroma subsampling, 0 or 1
  int bits;
};

template <typename Pixel>
void ConvertPlanes(const YcbcrPlanes& in, const ToRgbCoefficients& k, const HevcColours& colours,
                   uint8_t* const out[3], const int out_stride[3]) {
  ChromaTerms terms(in.width);
  const auto row = [](const uint8_t* plane, int stride, int y) {
    return reinterpret_cast<const Pixel*>(plane + static_cast<ptrdiff_t>(y) * stride);
  };
  const auto out_row = [](uint8_t* plane, int stride, int y) {
    return reinterpret_cast<Pixel*>(plane + static_cast<ptrdiff_t>(y) * stride);
  };
  for (int y = 0; y < in.height; ++y) {
    // Each chroma row's terms are worked out once, for its first luma row.
    const bool chroma_row = y == 0 || (y >> in.shift_y) != ((y - 1) >> in.shift_y);
    const Pixel* luma = row(in.plane[0], in.stride[0], y);
    const Pixel* cb = row(in.plane[1], in.stride[1], y >> in.shift_y);
    const Pixel* cr = row(in.plane[2], in.stride[2], y >> in.shift_y);
    Pixel* r = out_row(out[0], out_stride[0], y);
    Pixel* g = out_row(out[1], out_stride[1], y);
    Pixel* b = out_row(out[2], out_stride[2], y);
    int done = 0;
#if defined(__SSE2__)
    done = in.shift_x == 0
               ? ConvertRowVectors<0>(k, colours.full_range, in.bits, luma, cb, cr, terms,
                                      in.width, r, g, b, chroma_row)
               : ConvertRowVectors<1>(k, colours.full_range, in.bits, luma, cb, cr, terms,
                                      in.width, r, g, b, chroma_row);
#endif
    ConvertRow(k, colours.full_range, in.bits, luma, cb, cr, in.shift_x, terms, done, in.width, r,
               g, b, chroma_row);
  }
}

// --- The plugin.

struct Decoder {
  de265_decoder_context* context = nullptr;
  HevcDecodeChoice choice;  // as it was on the thread that made the decoder
  ~Decoder() {
    if (context != nullptr) de265_free_decoder(context);
  }
};

const char* Name() { return "libde265, own"; }

void Init() { de265_init(); }
void Deinit() { de265_free(); }

int SupportsFormat(heif_compression_format format) {
  return format == heif_compression_HEVC ? kPriority : 0;
}

heif_error NewDecoder(void** out) {
  auto* decoder = new (std::nothrow) Decoder;
  if (decoder == nullptr)
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  if (current_choice != nullptr) decoder->choice = *current_choice;
  decoder->context = de265_new_decoder();
  if (decoder->context == nullptr) {
    delete decoder;
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
  }
  // No worker threads: the caller waits for the picture either way.
  if (decoder->choice.skip_loop_filters) {
    de265_set_parameter_bool(decoder->context, DE265_DECODER_PARAM_DISABLE_DEBLOCKING, 1);
    de265_set_parameter_bool(decoder->context, DE265_DECODER_PARAM_DISABLE_SAO, 1);
  }
  *out = decoder;
  return Ok();
}

void FreeDecoder(void* decoder) { delete static_cast<Decoder*>(decoder); }

// libheif hands over the parameter sets of the hvcC box and then the
// image's data, each NAL unit after its 4-byte size. (Debian's libheif 1.15
// has checked the picture sizes the parameter sets give against its limits
// by then.)
heif_error PushData(void* opaque, const void* bytes, size_t size) {
  auto& decoder = *static_cast<Decoder*>(opaque);
  const std::span<const uint8_t> data(static_cast<const uint8_t*>(bytes), size);
  for (size_t at = 0; at < data.size();) {
    if (data.size() - at < 4) return Failed("the HEVC data ends inside a NAL unit's size");
    const uint32_t length = uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 |
                            uint32_t{data[at + 2]} << 8 | data[at + 3];
    at += 4;
    if (length > data.size() - at) return Failed("the HEVC data ends inside a NAL unit");
    if (de265_push_NAL(decoder.context, data.data() + at, static_cast<int>(length), 0, nullptr) !=
        DE265_OK) {
      return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
    }
    at += length;
  }
  return Ok();
}

HevcColours StreamColours(const de265_image* picture) {
  return {static_cast<uint16_t>(de265_get_image_matrix_coefficients(picture)),
          de265_get_image_full_range_flag(picture) != 0};
}

// The colours of the HEVC data, which libheif converts with where the item
// has no nclx box of its own.
void SetStreamNclx(heif_image* image, const de265_image* picture) {
  heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
  if (nclx == nullptr) return;
  heif_nclx_color_profile_set_color_primaries(
      nclx, static_cast<uint16_t>(de265_get_image_colour_primaries(picture)));
  heif_nclx_color_profile_set_transfer_characteristics(
      nclx, static_cast<uint16_t>(de265_get_image_transfer_characteristics(picture)));
  heif_nclx_color_profile_set_matrix_coefficients(
      nclx, static_cast<uint16_t>(de265_get_image_matrix_coefficients(picture)));
  nclx->full_range_flag = de265_get_image_full_range_flag(picture) != 0;
  heif_image_set_nclx_color_profile(image, nclx);
  heif_nclx_color_profile_free(nclx);
}

// The decoded picture as libheif's own decoder hands it on: its YCbCr (or
// grey) planes as they are.
heif_error CopyPlanes(const de265_image* picture, heif_image** out) {
  const de265_chroma chroma = de265_get_chroma_format(picture);
  const bool grey = chroma == de265_chroma_mono;
  heif_image* image = nullptr;
  heif_error error = heif_image_create(
      de265_get_image_width(picture, 0), de265_get_image_height(picture, 0),
      grey ? heif_colorspace_monochrome : heif_colorspace_YCbCr, static_cast<heif_chroma>(chroma),
      &image);
  if (error.code != heif_error_Ok) return error;
  static constexpr heif_channel kChannels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  const int bits = de265_get_bits_per_pixel(picture, 0);
  for (int c = 0; c < (grey ? 1 : 3); ++c) {
    int stride = 0;
    const uint8_t* from = de265_get_image_plane(picture, c, &stride);
    const int width = de265_get_image_width(picture, c);
    const int height = de265_get_image_height(picture, c);
    if (de265_get_bits_per_pixel(picture, c) != bits || from == nullptr || width <= 0 ||
        height <= 0) {
      heif_image_release(image);
      return Failed("the HEVC picture's planes do not match");
    }
    error = heif_image_add_plane(image, kChannels[c], width, height, bits);
    if (error.code != heif_error_Ok) {
      heif_image_release(image);
      return error;
    }
    int to_stride = 0;
    uint8_t* to = heif_image_get_plane(image, kChannels[c], &to_stride);
    const size_t row_bytes = static_cast<size_t>(width) * ((bits + 7) / 8);
    for (int y = 0; y < height; ++y) {
      std::memcpy(to + static_cast<ptrdiff_t>(y) * to_stride,
                  from + static_cast<ptrdiff_t>(y) * stride, row_bytes);
    }
  }
  SetStreamNclx(image, picture);
  *out = image;
  return Ok();
}

// The decoded picture as planar RGB, where it can be converted here; false
// (and nothing made) where libheif must convert it.
bool ConvertToRgb(const de265_image* picture, const HevcColours& colours, heif_image** out) {
  const de265_chroma chroma = de265_get_chroma_format(picture);
  const std::optional<ToRgbCoefficients> k = CoefficientsOf(colours.matrix);
  if (chroma == de265_chroma_mono || !k) return false;
  YcbcrPlanes in{};
  in.width = de265_get_image_width(picture, 0);
  in.height = de265_get_image_height(picture, 0);
  in.bits = de265_get_bits_per_pixel(picture, 0);
  in.shift_x = chroma == de265_chroma_444 ? 0 : 1;
  in.shift_y = chroma == de265_chroma_420 ? 1 : 0;
  if (in.width <= 0 || in.height <= 0 || in.bits < 8 || in.bits > 16) return false;
  for (int c = 0; c < 3; ++c) {
    in.plane[c] = de265_get_image_plane(picture, c, &in.stride[c]);
    const int width = de265_get_image_width(picture, c);
    const int height = de265_get_image_height(picture, c);
    if (in.plane[c] == nullptr || de265_get_bits_per_pixel(picture, c) != in.bits ||
        (c > 0 && (width != ((in.width + in.shift_x) >> in.shift_x) ||
                   height != ((in.height + in.shift_y) >> in.shift_y)))) {
      return false;
    }
  }
  heif_image* image = nullptr;
  if (heif_image_create(in.width, in.height, heif_colorspace_RGB, heif_chroma_444, &image).code !=
      heif_error_Ok) {
    return false;
  }
  static constexpr heif_channel kChannels[3] = {heif_channel_R, heif_channel_G, heif_channel_B};
  uint8_t* planes[3];
  int strides[3];
  for (int c = 0; c < 3; ++c) {
    if (heif_image_add_plane(image, kChannels[c], in.width, in.height, in.bits).code !=
        heif_error_Ok) {
      heif_image_release(image);
      return false;
    }
    planes[c] = heif_image_get_plane(image, kChannels[c], &strides[c]);
  }
  if (in.bits == 8) {
    ConvertPlanes<uint8_t>(in, *k, colours, planes, strides);
  } else {
    ConvertPlanes<uint16_t>(in, *k, colours, planes, strides);
  }
  SetStreamNclx(image, picture);
  *out = image;
  return true;
}

heif_error DecodeImage(void* opaque, heif_image** out) {
  auto& decoder = *static_cast<Decoder*>(opaque);
  *out = nullptr;
  if (de265_flush_data(decoder.context) != DE265_OK) return Failed("the HEVC data cannot be read");
  heif_image* image = nullptr;
  int more = 0;
  do {
    more = 0;
    if (de265_decode(decoder.context, &more) != DE265_OK) break;
    const de265_image* picture = de265_get_next_picture(decoder.context);
    if (picture == nullptr) continue;
    // The last picture counts, as with libheif's own decoder.
    if (image != nullptr) heif_image_release(image);
    image = nullptr;
    const HevcColours colours = decoder.choice.item_colours.value_or(StreamColours(picture));
    if (!decoder.choice.to_rgb || !ConvertToRgb(picture, colours, &image)) {
      const heif_error error = CopyPlanes(picture, &image);
      if (error.code != heif_error_Ok) {
        de265_release_next_picture(decoder.context);
        return error;
      }
    }
    de265_release_next_picture(decoder.context);
  } while (more != 0);
  if (image == nullptr) return Failed("the HEVC data holds no picture that can be decoded");
  *out = image;
  return Ok();
}

void SetStrictDecoding(void*, int) {}

const heif_decoder_plugin kPlugin = {
    3,  // the plugin interface of libheif 1.15
    Name,        Init,     Deinit,      SupportsFormat,    NewDecoder,
    FreeDecoder, PushData, DecodeImage, SetStrictDecoding, "pixlette-libde265",
};

}  // namespace

const heif_decoder_plugin& OwnHevcPlugin() { return kPlugin; }

HevcDecodeScope::HevcDecodeScope(const HevcDecodeChoice& choice) : outer_(current_choice) {
  current_choice = &choice;
}

HevcDecodeScope::~HevcDecodeScope() { current_choice = outer_; }

}  // namespace pixlette
