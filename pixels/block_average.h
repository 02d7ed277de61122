// Block averages of a picture far larger than its thumbnail, as its rows go
// by: what a reduced decode gives where the format has none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pixlette {

// Averages blocks of kx x ky pixels of rows handed in one at a time, for a
// picture far larger than the target: Lanczos then weighs a few taps of the
// averages instead of dozens of pixels for every target pixel. Blocks start
// at the picture's top left; those at the right and bottom edges may be cut
// short and average the pixels they hold, so that block i covers exactly
// the pixels [i k, i k + k) and the mapping stays a plain division by k.
template <typename Sample>
class BlockAverager {
 public:
  BlockAverager(int32_t width, int32_t height, int channels, int kx, int ky)
      : width_(width),
        height_(height),
        channels_(channels),
        kx_(kx),
        ky_(ky),
        sums_(static_cast<size_t>(Width()) * channels),
        row_(sums_.size()) {}

  int32_t Width() const { return (width_ + kx_ - 1) / kx_; }
  int32_t Height() const { return (height_ + ky_ - 1) / ky_; }

  // Adds source row y (rows come in order, each block's from its first);
  // answers the block row once its last source row is in, else nullptr.
  const Sample* Add(int32_t y, const Sample* row) {
    if (channels_ == 4) {
      AddRow<4>(row);
    } else if (channels_ == 3) {
      AddRow<3>(row);
    } else {
      AddRow<1>(row);
    }
    const bool last_of_block = (y + 1) % ky_ == 0 || y + 1 == height_;
    if (!last_of_block) return nullptr;
    const uint32_t rows = static_cast<uint32_t>(y % ky_ + 1);
    for (int32_t block = 0; block < Width(); ++block) {
      const uint32_t count = rows * static_cast<uint32_t>(std::min(kx_, width_ - block * kx_));
      for (int c = 0; c < channels_; ++c) {
        const size_t i = static_cast<size_t>(block) * channels_ + c;
        row_[i] = static_cast<Sample>((sums_[i] + count / 2) / count);
        sums_[i] = 0;
      }
    }
    return row_.data();
  }

 private:
  // The channel count known to the compiler: the inner loop is most of the
  // work of a large picture.
  template <int kChannels>
  void AddRow(const Sample* row) {
    uint32_t* sum = sums_.data();
    for (int32_t x = 0; x < width_; sum += kChannels) {
      const int32_t end = std::min(x + kx_, width_);
      for (; x < end; ++x, row += kChannels) {
        for (int c = 0; c < kChannels; ++c) sum[c] += row[c];
      }
    }
  }

  int32_t width_, height_;
  int channels_;  // 1 or 3 (the rows are flattened first), or 4 premultiplied
  int32_t kx_, ky_;
  std::vector<uint32_t> sums_;  // 65535 x 256 x 256 fits (BlockSide's largest)
  std::vector<Sample> row_;
};

}  // namespace pixlette
