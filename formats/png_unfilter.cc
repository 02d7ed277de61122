#include "formats/png_unfilter.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace pixlette {
namespace {

uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

void UpRow(uint8_t* row, const uint8_t* previous, size_t length) {
  // Independent bytes: the compiler makes vector code of this.
  for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
}

#if defined(__SSE2__) && defined(__x86_64__)
// A pixel of N bytes is read and written K bytes at a time, in one load and
// one store: K is N, or for 3 and 6 bytes the next size that one move
// takes (a wider one through memory stalls the next load). The bytes past
// the pixel belong to the next one: they go back unchanged.
template <size_t N>
constexpr size_t kMove = N == 3 ? 4 : N == 6 ? 8 : N;

// K bytes, each in a 16-bit lane.
template <size_t K>
inline __m128i Load(const uint8_t* p) {
  uint64_t bytes = 0;
  std::memcpy(&bytes, p, K);
  return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<long long>(bytes)),
                           _mm_setzero_si128());
}

template <size_t K>
inline void Store(uint8_t* p, __m128i lanes) {
  // Lanes hold 0..255 once masked: packing cannot saturate.
  const auto bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(lanes, lanes)));
  std::memcpy(p, &bytes, K);
}

// 0xFF in the lanes of the pixel's N bytes, 0 in the others.
template <size_t N>
inline __m128i PixelLanes() {
  alignas(16) int16_t lanes[8];
  for (size_t i = 0; i < 8; ++i) lanes[i] = i < N ? 0xFF : 0;
  return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// The predictors: each takes a (the pixel to the left, unfiltered), b
// (above) and c (above left), in lanes, and answers the prediction.
struct SubPredictor {
  static __m128i Predict(__m128i a, __m128i, __m128i) { return a; }
};
struct AveragePredictor {
  static __m128i Predict(__m128i a, __m128i b, __m128i) {
    return _mm_srli_epi16(_mm_add_epi16(a, b), 1);
  }
};
struct PaethPredictor16 {
  static __m128i Predict(__m128i a, __m128i b, __m128i c) {
    // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|.
    const __m128i b_c = _mm_sub_epi16(b, c);
    const __m128i a_c = _mm_sub_epi16(a, c);
    const __m128i pa = Abs16(b_c);
    const __m128i pb = Abs16(a_c);
    const __m128i pc = Abs16(_mm_add_epi16(b_c, a_c));
    // a where pa <= pb and pa <= pc; else b where pb <= pc; else c.
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(not_b, b), _mm_and_si128(not_b, c));
    return _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, b_or_c));
  }
};

// A row's pixels, each its stored bytes plus its prediction, written back
// K bytes at a time with the bytes past the pixel as they were. Each
// pixel's bytes are read before the pixel before it is written: reading
// bytes just written, in part, would wait for the write.
template <typename Predictor, size_t N>
void PredictedRow(uint8_t* row, const uint8_t* previous, size_t length) {
  constexpr size_t K = kMove<N>;
  const __m128i pixel_lanes = PixelLanes<N>();
  const __m128i low_bytes = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  size_t i = 0;
  if (length >= K) {
    __m128i stored = Load<K>(row);
    for (; i + N + K <= length; i += N) {
      const __m128i next = Load<K>(row + i + N);
      const __m128i b = Load<K>(previous + i);
      const __m128i predicted = _mm_and_si128(Predictor::Predict(a, b, c), pixel_lanes);
      a = _mm_and_si128(_mm_add_epi16(stored, predicted), low_bytes);
      Store<K>(row + i, a);
      stored = next;
      c = b;
    }
  }
  // The last pixels, where the wider move would leave the row.
  for (; i + N <= length; i += N) {
    const __m128i b = Load<N>(previous + i);
    const __m128i predicted = _mm_and_si128(Predictor::Predict(a, b, c), pixel_lanes);
    a = _mm_and_si128(_mm_add_epi16(Load<N>(row + i), predicted), low_bytes);
    Store<N>(row + i, a);
    c = b;
  }
}

template <size_t N>
void UnfilterPixels(PngFilter filter, uint8_t* row, const uint8_t* previous, size_t length) {
  switch (filter) {
    case PngFilter::kSub:
      return PredictedRow<SubPredictor, N>(row, previous, length);
    case PngFilter::kAverage:
      return PredictedRow<AveragePredictor, N>(row, previous, length);
    case PngFilter::kPaeth:
      return PredictedRow<PaethPredictor16, N>(row, previous, length);
    default:
      return;
  }
}
#endif

}  // namespace

bool UnfilterRowBytewise(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t length,
                         size_t pixel_bytes) {
  const size_t n = pixel_bytes;
  switch (static_cast<PngFilter>(filter)) {
    case PngFilter::kNone:
      return true;
    case PngFilter::kSub:
      for (size_t i = n; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - n]);
      return true;
    case PngFilter::kUp:
      UpRow(row, previous, length);
      return true;
    case PngFilter::kAverage:
      for (size_t i = 0; i < length; ++i) {
        const int a = i >= n ? row[i - n] : 0;
        row[i] = static_cast<uint8_t>(row[i] + ((a + previous[i]) >> 1));
      }
      return true;
    case PngFilter::kPaeth:
      for (size_t i = 0; i < length; ++i) {
        const int a = i >= n ? row[i - n] : 0;
        const int c = i >= n ? previous[i - n] : 0;
        row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(a, previous[i], c));
      }
      return true;
  }
  return false;
}

bool UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* previous, size_t length,
                 size_t pixel_bytes) {
#if defined(__SSE2__) && defined(__x86_64__)
  const auto kind = static_cast<PngFilter>(filter);
  // Whole pixels only: a row's length is a multiple of its pixel's bytes
  // from 8 bits a sample up.
  if ((kind == PngFilter::kSub || kind == PngFilter::kAverage || kind == PngFilter::kPaeth) &&
      pixel_bytes >= 2 && pixel_bytes <= 8 && length % pixel_bytes == 0) {
    switch (pixel_bytes) {
      case 2:
        UnfilterPixels<2>(kind, row, previous, length);
        return true;
      case 3:
        UnfilterPixels<3>(kind, row, previous, length);
        return true;
      case 4:
        UnfilterPixels<4>(kind, row, previous, length);
        return true;
      case 6:
        UnfilterPixels<6>(kind, row, previous, length);
        return true;
      case 8:
        UnfilterPixels<8>(kind, row, previous, length);
        return true;
      default:
        break;
    }
  }
#endif
  return UnfilterRowBytewise(filter, row, previous, length, pixel_bytes);
}

}  // namespace pixlette
