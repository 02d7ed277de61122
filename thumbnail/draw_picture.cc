#include "thumbnail/draw_picture.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "thumbnail/color_profile.h"
#include "thumbnail/exif.h"
#include "thumbnail/resample.h"

namespace pixlette {
namespace {

struct Background {
  uint32_t red, green, blue;
  bool Grey() const { return red == green && green == blue; }
};

// One row's pixels laid on the background: straight alpha a of `max` mixes
// the sample and the background's, rounded to the nearest.
template <typename Sample>
void Flatten(const Sample* in, int in_channels, Sample* out, int out_channels, int32_t width,
             Background background) {
  constexpr uint64_t kMax = std::is_same_v<Sample, uint8_t> ? 255 : 65535;
  constexpr uint64_t kScale = kMax / 255;  // an 8-bit background in the samples' range
  const uint64_t back[3] = {background.red * kScale, background.green * kScale,
                            background.blue * kScale};
  const int colours = in_channels - 1;
  for (int32_t x = 0; x < width; ++x, in += in_channels, out += out_channels) {
    const uint64_t alpha = in[colours];
    for (int c = 0; c < out_channels; ++c) {
      // Grey and alpha spread over three samples where the background is a colour.
      const uint64_t sample = in[colours == 1 ? 0 : c];
      out[c] = static_cast<Sample>((sample * alpha + back[c] * (kMax - alpha) + kMax / 2) / kMax);
    }
  }
}

// One row's pixels as red, green, blue and alpha, the colours multiplied by
// their alpha (rounded to the nearest): what the resampler weighs so that a
// transparent pixel's colour counts for nothing.
template <typename Sample>
void Premultiply(const Sample* in, int in_channels, Sample* out, int32_t width) {
  constexpr uint64_t kMax = std::is_same_v<Sample, uint8_t> ? 255 : 65535;
  const int colours = in_channels - 1;
  for (int32_t x = 0; x < width; ++x, in += in_channels, out += 4) {
    const uint64_t alpha = in[colours];
    for (int c = 0; c < 3; ++c) {
      const uint64_t sample = in[colours == 1 ? 0 : c];
      out[c] = static_cast<Sample>((sample * alpha + kMax / 2) / kMax);
    }
    out[3] = static_cast<Sample>(alpha);
  }
}

// Averages blocks of kx x ky pixels of rows handed in one at a time, for a
// picture far larger than the target: Lanczos then weighs a few taps of the
// averages instead of dozens of pixels for every target pixel. Blocks start
// at the picture's top left; those at the right and bottom edges may be cut
// short and average the pixels they hold, so that block i covers exactly
// the pixels [i k, i k + k) and the mapping stays a plain division by k.
template <typename Sample>
class BlockShrinker {
 public:
  BlockShrinker(int32_t width, int32_t height, int channels, int kx, int ky)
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

// The block side that leaves `window` source pixels at least twice the
// target's, and no reduction (1) below four times it; at most 256, so that a
// block's sum of 16-bit samples fits in 32 bits.
int32_t BlockSide(double window, int32_t target) {
  return std::clamp<int32_t>(static_cast<int32_t>(window / (2.0 * target)), 1, 256);
}

// Hands the decoded rows to the resampler, which it sets up once the decoder
// tells the decoded size, laying any transparency on the background first.
class FlatteningSink : public FrameSink {
 public:
  FlatteningSink(Resample filter, ThumbSize full, PixelRect part, ThumbSize target,
                 Background background, bool keep_alpha)
      : filter_(filter),
        full_(full),
        part_(part),
        target_(target),
        background_(background),
        keep_alpha_(keep_alpha) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    if (frame.width < 1 || frame.height < 1 || frame.channels < 1 || frame.channels > 4 ||
        (frame.bits != 8 && frame.bits != 16)) {
      throw std::logic_error("the decoder started an impossible frame");
    }
    frame_ = frame;
    decoded_bits_ = frame.bits;
    // An HDR picture is brought to SDR sRGB first, at 16 bits whatever it
    // was decoded at; its profile (if any) describes the HDR samples.
    const HdrSignal hdr = frame.hdr.Hdr() ? frame.hdr : HdrSignalOfIcc(frame.icc_profile);
    if (hdr.Hdr()) {
      tone_map_.emplace(hdr);
      mapped_.resize(static_cast<size_t>(frame.width) * frame.channels);
      frame_.bits = 16;
      frame_.icc_profile = {};
    }
    const bool alpha = frame.channels == 2 || frame.channels == 4;
    out_channels_ = alpha && keep_alpha_ ? 4
                    : frame.channels == 1 || (frame.channels == 2 && background_.Grey()) ? 1
                                                                                        : 3;
    if (alpha) {
      flat_.resize(static_cast<size_t>(frame.width) * out_channels_ * (frame_.bits / 8));
    }
    // The part, worked out at full size, in the decoded picture's pixels,
    // each direction by its own ratio: a reduced decode rounds each side.
    const double sx = static_cast<double>(frame.width) / full_.width;
    const double sy = static_cast<double>(frame.height) / full_.height;
    SourceWindow window{part_.x * sx, part_.y * sy, part_.width * sx, part_.height * sy};
    window.width = std::min(window.width, frame.width - window.x);
    window.height = std::min(window.height, frame.height - window.y);
    // Picking one pixel of a frame the decoder has already reduced to less
    // than twice the target (an encoder's thumbnail, libwebp's rescaled
    // rows) would drop most of the little detail it kept: it is reduced
    // smoothly instead, at the cost of a thumbnail-sized frame.
    const bool reduced_near_target =
        window.width < 2.0 * target_.width || window.height < 2.0 * target_.height;
    const Resample filter =
        filter_ == Resample::kNearest && reduced_near_target && ReducedOnLoad(frame)
            ? Resample::kLanczos
            : filter_;
    // Lanczos over a window of four times the target or more weighs block
    // averages, as a reduced decode would hand them on.
    if (filter == Resample::kLanczos) {
      kx_ = BlockSide(window.width, target_.width);
      ky_ = BlockSide(window.height, target_.height);
    }
    int32_t width = frame.width, height = frame.height;
    if (kx_ > 1 || ky_ > 1) {
      if (frame_.bits == 8) {
        shrink8_.emplace(frame.width, frame.height, out_channels_, kx_, ky_);
        width = shrink8_->Width(), height = shrink8_->Height();
      } else {
        shrink16_.emplace(frame.width, frame.height, out_channels_, kx_, ky_);
        width = shrink16_->Width(), height = shrink16_->Height();
      }
      window = {window.x / kx_, window.y / ky_, window.width / kx_, window.height / ky_};
      window.width = std::min(window.width, width - window.x);
      window.height = std::min(window.height, height - window.y);
    }
    resampler_.emplace(filter, width, height, window, target_.width, target_.height, out_channels_);
    first_row_ = resampler_->FirstRow() * ky_;
    return {first_row_, std::min<int64_t>(int64_t{resampler_->EndRow()} * ky_, frame.height)};
  }

  void Row(const void* samples) override {
    const int32_t y = next_row_++;
    if (y < first_row_) return;
    if (tone_map_) {
      if (decoded_bits_ == 8) {
        const auto* in = static_cast<const uint8_t*>(samples);
        for (size_t i = 0; i < mapped_.size(); ++i) mapped_[i] = static_cast<uint16_t>(in[i] * 257);
      } else {
        std::copy_n(static_cast<const uint16_t*>(samples), mapped_.size(), mapped_.begin());
      }
      tone_map_->Map(mapped_.data(), frame_.width, frame_.channels);
      samples = mapped_.data();
    }
    if (frame_.bits == 8) {
      Push(y, static_cast<const uint8_t*>(samples), shrink8_);
    } else {
      Push(y, static_cast<const uint16_t*>(samples), shrink16_);
    }
  }

  int OutChannels() const { return out_channels_; }
  std::span<const uint8_t> IccProfile() const { return frame_.icc_profile.Bytes(); }
  Resampler& Made() {
    if (!resampler_ || !resampler_->Done()) throw std::logic_error("the decoder ended early");
    return *resampler_;
  }

 private:
  bool ReducedOnLoad(const DecodedFrame& frame) const {
    return frame.width < full_.width || frame.height < full_.height;
  }

  template <typename Sample>
  void Push(int32_t y, const Sample* row, std::optional<BlockShrinker<Sample>>& shrinker) {
    if (frame_.channels != 1 && frame_.channels != 3) {
      Sample* flat = reinterpret_cast<Sample*>(flat_.data());
      if (out_channels_ == 4) {
        Premultiply(row, frame_.channels, flat, frame_.width);
      } else {
        Flatten(row, frame_.channels, flat, out_channels_, frame_.width, background_);
      }
      row = flat;
    }
    if (shrinker) {
      row = shrinker->Add(y, row);
      if (row == nullptr) return;
    }
    resampler_->PushRow(row);
  }

  Resample filter_;
  ThumbSize full_;
  PixelRect part_;
  ThumbSize target_;
  Background background_;
  bool keep_alpha_;
  DecodedFrame frame_;  // as decoded, but 16 bits and no profile once tone-mapped
  int decoded_bits_ = 8;
  std::optional<HdrToneMapper> tone_map_;
  std::vector<uint16_t> mapped_;  // one tone-mapped row
  int out_channels_ = 3;
  int32_t next_row_ = 0;
  int32_t first_row_ = 0;      // the first decoded row wanted
  int32_t kx_ = 1, ky_ = 1;    // the block averaged before Lanczos
  std::vector<uint8_t> flat_;  // one flattened row, of either sample size
  std::optional<BlockShrinker<uint8_t>> shrink8_;
  std::optional<BlockShrinker<uint16_t>> shrink16_;
  std::optional<Resampler> resampler_;
};

// The resampler's premultiplied red, green, blue and alpha as straight
// colours (through the profile, when one is given) and an alpha plane,
// turned as the EXIF orientation says. A Lanczos lobe can leave a colour
// above its alpha: it is brought down to it first. No alpha plane when every
// pixel came out opaque.
RgbImage UprightRgba(const Resampler& made, std::span<const uint8_t> icc_profile,
                     int orientation) {
  const size_t pixels = static_cast<size_t>(made.TargetWidth()) * made.TargetHeight();
  const uint8_t* in = made.Target().data();
  std::vector<uint8_t> colours(pixels * 3);
  RgbImage image{made.TargetWidth(), made.TargetHeight(), std::vector<uint8_t>(pixels * 3)};
  image.alpha.resize(pixels);
  bool opaque = true;
  for (size_t i = 0; i < pixels; ++i, in += 4) {
    const unsigned alpha = in[3];
    image.alpha[i] = static_cast<uint8_t>(alpha);
    opaque = opaque && alpha == 255;
    for (int c = 0; c < 3; ++c) {
      const unsigned premultiplied = std::min<unsigned>(in[c], alpha);
      colours[i * 3 + c] =
          alpha == 0 ? 0 : static_cast<uint8_t>((premultiplied * 255 + alpha / 2) / alpha);
    }
  }
  ToRgb(jpeg::SampleLayout::kRgb, icc_profile).Convert(colours.data(), image.pixels.data(), pixels);
  if (opaque) image.alpha.clear();
  return OrientImage(std::move(image), orientation);
}

}  // namespace

ThumbSize ReducedDecodeSize(ThumbSize full, PixelRect part, ThumbSize target, int factor) {
  const auto side = [factor](int32_t full_side, int32_t part_side, int32_t target_side) {
    const double wanted =
        std::ceil(static_cast<double>(full_side) * factor * target_side / part_side);
    return static_cast<int32_t>(std::clamp<double>(wanted, 1, full_side));
  };
  return {side(full.width, part.width, target.width),
          side(full.height, part.height, target.height)};
}

RgbImage DrawPicture(PictureDecoder& decoder, ThumbSize target, const DrawOptions& options,
                     int orientation) {
  if (target.width < 1 || target.height < 1)
    throw std::invalid_argument("DrawPicture: empty target");
  const bool swap = OrientationSwapsSides(orientation);
  // Drawn as the picture is stored, then turned.
  const ThumbSize stored = swap ? ThumbSize{target.height, target.width} : target;
  const ThumbSize full = decoder.Size();
  const PixelRect part = options.crop
                             ? CentreCrop(stored.width, stored.height, full.width, full.height)
                             : PixelRect{0, 0, full.width, full.height};
  // Both drawings read the picture reduced where the decoder can: these
  // formats have no forerunner drawing to keep. Lanczos weighs twice the
  // target's pixels; nearest neighbour picks one pixel of whatever it is
  // given, and a reduction the decoder made (libwebp's averaging rescaler,
  // an encoder's thumbnail) to the target's size is a finer picture than
  // one pixel picked from each block of the full one.
  const ThumbSize at_least =
      ReducedDecodeSize(full, part, stored,
                        options.resample == Resample::kNearest ? 1 : options.decode_margin);
  const Background background{options.background >> 16 & 0xFF, options.background >> 8 & 0xFF,
                              options.background & 0xFF};
  FlatteningSink sink(options.resample, full, part, stored, background, options.keep_alpha);
  decoder.Decode(at_least, sink);
  Resampler& made = sink.Made();
  const std::span<const uint8_t> profile =
      options.to_srgb ? sink.IccProfile() : std::span<const uint8_t>();
  if (sink.OutChannels() == 4) return UprightRgba(made, profile, orientation);
  return UprightRgb(made,
                    sink.OutChannels() == 1 ? jpeg::SampleLayout::kGrey : jpeg::SampleLayout::kRgb,
                    profile, orientation);
}

}  // namespace pixlette
