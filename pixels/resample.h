// A streaming, separable resampler for thumbnails: source rows go in one at
// a time, top first, and only as many filtered rows as the vertical filter
// spans are held. Samples are 8-bit or 16-bit, 1, 3 or 4 to a pixel, as
// decoded; the target is 8-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixlette {

enum class Resample {
  kNearest,  // each target pixel takes the source pixel under its centre
  kLanczos,  // Lanczos-3, widened by the reduction so that it averages
};

// A part of the source picture in source pixels. Sides may be fractional: a
// crop worked out at full size falls between the pixels of a reduced decode.
struct SourceWindow {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

class Resampler {
 public:
  // Maps `window` of a source_width x source_height picture onto a
  // target_width x target_height image. All sides at least 1; the window lies
  // inside the picture. A filter that reaches past the picture's edge is
  // weighed over the pixels that are there.
  Resampler(Resample filter, int32_t source_width, int32_t source_height,
            const SourceWindow& window, int32_t target_width, int32_t target_height, int channels);

  // The source rows the target needs, [FirstRow(), EndRow()): rows before
  // and after them need not be decoded.
  int32_t FirstRow() const { return first_row_; }
  int32_t EndRow() const { return end_row_; }

  // Takes the next source row, FirstRow() first: source_width pixels of
  // `channels` samples. Rows past EndRow() are ignored.
  void PushRow(const uint8_t* row);
  // The same for a row of 16-bit samples (0..65535): filtered at their full
  // precision and brought to 8 bits only in the target, so that a smooth
  // gradient of a deep picture does not band.
  void PushRow(const uint16_t* row);

  // True once every target row is made, which happens with row EndRow() - 1.
  bool Done() const { return next_target_row_ == target_height_; }

  // The target image, rows top first, `channels` samples a pixel; complete
  // once Done().
  int32_t TargetWidth() const { return target_width_; }
  int32_t TargetHeight() const { return target_height_; }
  const std::vector<uint8_t>& Target() const { return target_; }
  std::vector<uint8_t> TakeTarget() { return std::move(target_); }

 private:
  // The source pixels one target pixel (or row) is made of, and their weights
  // in fixed point (kWeightBits): indices first..first + count - 1.
  struct Taps {
    std::vector<int32_t> first;
    std::vector<int32_t> count;
    std::vector<int16_t> weights;  // `stride` per target index
    int32_t stride = 0;
  };
  static Taps MakeTaps(Resample filter, int32_t source_size, double start, double size,
                       int32_t target_size);

  template <typename Sample>
  void FilterRow(const Sample* row, int16_t* out) const;
  template <typename Sample>
  void Push(const Sample* row);
  void MakeTargetRow(int32_t y);

  int32_t source_width_;
  int32_t target_width_;
  int32_t target_height_;
  int channels_;
  Taps columns_;
  Taps rows_;
  int32_t first_row_ = 0;
  int32_t end_row_ = 0;
  // Horizontally filtered rows, row r at slot r % ring_rows_, in fixed point
  // with kExtraBits below the sample's unit.
  int32_t ring_rows_ = 1;
  std::vector<int16_t> ring_;
  std::vector<int32_t> sums_;  // one target row being summed
  int32_t next_source_row_ = 0;
  int32_t next_target_row_ = 0;
  std::vector<uint8_t> target_;
};

}  // namespace pixlette
