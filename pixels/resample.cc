#include "pixels/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pixlette {
namespace {

// Weights sum to 1 << kWeightBits. The filtered rows keep kExtraBits below
// the sample's unit, so that the vertical pass does not round twice; a
// Lanczos lobe's overshoot of a 255 sample still fits in 16 bits.
constexpr int kWeightBits = 14;
constexpr int kExtraBits = 6;
constexpr int32_t kLobes = 3;

double Sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

double Lanczos3(double x) { return std::abs(x) < kLobes ? Sinc(x) * Sinc(x / kLobes) : 0; }

int16_t ClampToInt16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

uint8_t ClampToSample(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Fixed-point weights whose sum is exactly one: the rounding error goes to
// the largest weight, where it matters least.
void Quantise(const std::vector<double>& weights, int16_t* out) {
  double total = 0;
  for (double w : weights) total += w;
  int32_t sum = 0;
  size_t largest = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    out[i] = static_cast<int16_t>(std::lround(weights[i] / total * (1 << kWeightBits)));
    sum += out[i];
    if (weights[i] > weights[largest]) largest = i;
  }
  out[largest] = static_cast<int16_t>(out[largest] + ((1 << kWeightBits) - sum));
}

// A sample's value in the filtered rows' unit, the 8-bit sample's: an 8-bit
// sample as it is; a 16-bit one divided by 257 (65535 / 255), which the
// filter's own division does.
template <typename Sample>
struct SampleScale;
template <>
struct SampleScale<uint8_t> {
  using Sum = int32_t;
  static constexpr int64_t kDivisor = 1;
};
template <>
struct SampleScale<uint16_t> {
  // 65535 times a weight of up to about 1.3 x 2^14 overflows no int64_t.
  using Sum = int64_t;
  static constexpr int64_t kDivisor = 257;
};

// Rounded to the nearest, halves up, also for negative sums (a Lanczos
// lobe's undershoot next to an edge).
template <typename Sum>
Sum DivideRounded(Sum value, Sum divisor) {
  const Sum shifted = value + divisor / 2;
  return shifted >= 0 ? shifted / divisor : -((-shifted + divisor - 1) / divisor);
}

template <int kChannels, typename Sample>
void FilterRowFor(const Sample* row, int32_t target_width, const int32_t* first,
                  const int32_t* count, const int16_t* weights, int32_t stride, int16_t* out) {
  using Sum = typename SampleScale<Sample>::Sum;
  constexpr int kShift = kWeightBits - kExtraBits;
  for (int32_t x = 0; x < target_width; ++x) {
    Sum sums[kChannels] = {};
    const Sample* p = row + static_cast<size_t>(first[x]) * kChannels;
    const int16_t* w = weights + static_cast<size_t>(x) * stride;
    for (int32_t k = 0; k < count[x]; ++k, p += kChannels) {
      for (int c = 0; c < kChannels; ++c) sums[c] += Sum{p[c]} * w[k];
    }
    for (int c = 0; c < kChannels; ++c) {
      if constexpr (SampleScale<Sample>::kDivisor == 1) {
        out[x * kChannels + c] = ClampToInt16((sums[c] + (1 << (kShift - 1))) >> kShift);
      } else {
        constexpr Sum kDivisor = SampleScale<Sample>::kDivisor << kShift;
        out[x * kChannels + c] =
            ClampToInt16(static_cast<int32_t>(DivideRounded(sums[c], kDivisor)));
      }
    }
  }
}

}  // namespace

Resampler::Taps Resampler::MakeTaps(Resample filter, int32_t source_size, double start, double size,
                                    int32_t target_size) {
  Taps taps;
  taps.first.resize(target_size);
  taps.count.resize(target_size);
  if (filter == Resample::kNearest) {
    taps.stride = 1;
    taps.weights.assign(target_size, 1 << kWeightBits);
    for (int32_t t = 0; t < target_size; ++t) {
      // (2t + 1) * size is exact, so a centre that falls on a pixel's edge is
      // not rounded to the pixel before it.
      const double centre = start + (2.0 * t + 1) * size / (2.0 * target_size);
      taps.first[t] = std::clamp(static_cast<int32_t>(std::floor(centre)), 0, source_size - 1);
      taps.count[t] = 1;
    }
    return taps;
  }
  const double scale = size / target_size;
  // Reducing, the kernel is stretched over `scale` source pixels so that
  // every source pixel counts; enlarging, it interpolates.
  const double stretch = std::max(scale, 1.0);
  const double support = kLobes * stretch;
  taps.stride = static_cast<int32_t>(std::ceil(2 * support)) + 1;
  taps.weights.assign(static_cast<size_t>(target_size) * taps.stride, 0);
  std::vector<double> weights;
  for (int32_t t = 0; t < target_size; ++t) {
    // In pixel-index coordinates: source pixel i is centred on i.
    const double centre = start + (t + 0.5) * scale - 0.5;
    const auto low = std::max<int64_t>(static_cast<int64_t>(std::ceil(centre - support)), 0);
    const auto high =
        std::min<int64_t>(static_cast<int64_t>(std::floor(centre + support)), source_size - 1);
    weights.clear();
    for (int64_t i = low; i <= high; ++i) weights.push_back(Lanczos3((i - centre) / stretch));
    double total = 0;
    for (double w : weights) total += w;
    if (weights.empty() || total <= 0) {
      // A window at the very edge, where no tap reaches: the nearest pixel.
      const auto nearest = std::clamp<int64_t>(std::llround(centre), 0, source_size - 1);
      taps.first[t] = static_cast<int32_t>(nearest);
      taps.count[t] = 1;
      taps.weights[static_cast<size_t>(t) * taps.stride] = 1 << kWeightBits;
      continue;
    }
    // Zero weights at either end (the kernel's nodes) cost time and nothing else.
    size_t begin = 0;
    size_t end = weights.size();
    while (end - begin > 1 && std::abs(weights[begin]) < 1e-9) ++begin;
    while (end - begin > 1 && std::abs(weights[end - 1]) < 1e-9) --end;
    std::vector<double> kept(weights.begin() + begin, weights.begin() + end);
    taps.first[t] = static_cast<int32_t>(low + begin);
    taps.count[t] = static_cast<int32_t>(kept.size());
    Quantise(kept, &taps.weights[static_cast<size_t>(t) * taps.stride]);
  }
  return taps;
}

Resampler::Resampler(Resample filter, int32_t source_width, int32_t source_height,
                     const SourceWindow& window, int32_t target_width, int32_t target_height,
                     int channels)
    : source_width_(source_width),
      target_width_(target_width),
      target_height_(target_height),
      channels_(channels) {
  if (source_width < 1 || source_height < 1 || target_width < 1 || target_height < 1 ||
      (channels != 1 && channels != 3 && channels != 4) || !(window.width > 0) ||
      !(window.height > 0)) {
    throw std::invalid_argument("Resampler: sizes must be positive, channels 1, 3 or 4");
  }
  columns_ = MakeTaps(filter, source_width, window.x, window.width, target_width);
  rows_ = MakeTaps(filter, source_height, window.y, window.height, target_height);
  first_row_ = rows_.first.front();
  end_row_ = rows_.first.back() + rows_.count.back();
  next_source_row_ = first_row_;
  ring_rows_ = *std::max_element(rows_.count.begin(), rows_.count.end());
  const size_t row_samples = static_cast<size_t>(target_width) * channels;
  ring_.resize(row_samples * ring_rows_);
  sums_.resize(row_samples);
  target_.resize(row_samples * target_height);
}

template <typename Sample>
void Resampler::FilterRow(const Sample* row, int16_t* out) const {
  const int32_t* first = columns_.first.data();
  const int32_t* count = columns_.count.data();
  const int16_t* weights = columns_.weights.data();
  switch (channels_) {
    case 1:
      return FilterRowFor<1>(row, target_width_, first, count, weights, columns_.stride, out);
    case 3:
      return FilterRowFor<3>(row, target_width_, first, count, weights, columns_.stride, out);
    default:
      return FilterRowFor<4>(row, target_width_, first, count, weights, columns_.stride, out);
  }
}

void Resampler::PushRow(const uint8_t* row) { Push(row); }
void Resampler::PushRow(const uint16_t* row) { Push(row); }

template <typename Sample>
void Resampler::Push(const Sample* row) {
  if (Done()) return;
  const int32_t r = next_source_row_++;
  // Rows before the next target row's first are needed by no target row: a
  // nearest-neighbour target skips most rows.
  if (r < rows_.first[next_target_row_]) return;
  const size_t row_samples = static_cast<size_t>(target_width_) * channels_;
  FilterRow(row, &ring_[(r % ring_rows_) * row_samples]);
  // Every target row whose last tap is this row can now be made; the rows
  // before it were pushed already.
  while (!Done() && rows_.first[next_target_row_] + rows_.count[next_target_row_] - 1 <= r) {
    MakeTargetRow(next_target_row_++);
  }
}

void Resampler::MakeTargetRow(int32_t y) {
  const size_t row_samples = static_cast<size_t>(target_width_) * channels_;
  std::fill(sums_.begin(), sums_.end(), 0);
  const int16_t* weights = &rows_.weights[static_cast<size_t>(y) * rows_.stride];
  for (int32_t k = 0; k < rows_.count[y]; ++k) {
    const int16_t* filtered = &ring_[((rows_.first[y] + k) % ring_rows_) * row_samples];
    const int32_t w = weights[k];
    int32_t* sums = sums_.data();
    for (size_t i = 0; i < row_samples; ++i) sums[i] += filtered[i] * w;
  }
  constexpr int kShift = kWeightBits + kExtraBits;
  uint8_t* out = &target_[static_cast<size_t>(y) * row_samples];
  for (size_t i = 0; i < row_samples; ++i) {
    out[i] = ClampToSample((sums_[i] + (1 << (kShift - 1))) >> kShift);
  }
}

}  // namespace pixlette
