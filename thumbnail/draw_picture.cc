#include "thumbnail/draw_picture.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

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

// Hands the decoded rows to the resampler, which it sets up once the decoder
// tells the decoded size, laying any transparency on the background first.
class FlatteningSink : public FrameSink {
 public:
  FlatteningSink(Resample filter, ThumbSize full, PixelRect part, ThumbSize target,
                 Background background)
      : filter_(filter), full_(full), part_(part), target_(target), background_(background) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    if (frame.width < 1 || frame.height < 1 || frame.channels < 1 || frame.channels > 4 ||
        (frame.bits != 8 && frame.bits != 16)) {
      throw std::logic_error("the decoder started an impossible frame");
    }
    frame_ = frame;
    const bool alpha = frame.channels == 2 || frame.channels == 4;
    out_channels_ = frame.channels == 1 || (frame.channels == 2 && background_.Grey()) ? 1 : 3;
    if (alpha) {
      flat_.resize(static_cast<size_t>(frame.width) * out_channels_ * (frame.bits / 8));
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
    resampler_.emplace(filter, frame.width, frame.height, window, target_.width, target_.height,
                       out_channels_);
    return {resampler_->FirstRow(), resampler_->EndRow()};
  }

  void Row(const void* samples) override {
    if (next_row_++ < resampler_->FirstRow()) return;
    if (frame_.bits == 8) {
      Push(static_cast<const uint8_t*>(samples));
    } else {
      Push(static_cast<const uint16_t*>(samples));
    }
  }

  int OutChannels() const { return out_channels_; }
  const std::vector<uint8_t>& IccProfile() const { return frame_.icc_profile; }
  Resampler& Made() {
    if (!resampler_ || !resampler_->Done()) throw std::logic_error("the decoder ended early");
    return *resampler_;
  }

 private:
  bool ReducedOnLoad(const DecodedFrame& frame) const {
    return frame.width < full_.width || frame.height < full_.height;
  }

  template <typename Sample>
  void Push(const Sample* row) {
    if (frame_.channels == 1 || frame_.channels == 3) return resampler_->PushRow(row);
    Sample* flat = reinterpret_cast<Sample*>(flat_.data());
    Flatten(row, frame_.channels, flat, out_channels_, frame_.width, background_);
    resampler_->PushRow(static_cast<const Sample*>(flat));
  }

  Resample filter_;
  ThumbSize full_;
  PixelRect part_;
  ThumbSize target_;
  Background background_;
  DecodedFrame frame_;
  int out_channels_ = 3;
  int32_t next_row_ = 0;
  std::vector<uint8_t> flat_;  // one flattened row, of either sample size
  std::optional<Resampler> resampler_;
};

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
  const ThumbSize at_least = ReducedDecodeSize(full, part, stored,
                                               options.resample == Resample::kNearest ? 1 : 2);
  const Background background{options.background >> 16 & 0xFF, options.background >> 8 & 0xFF,
                              options.background & 0xFF};
  FlatteningSink sink(options.resample, full, part, stored, background);
  decoder.Decode(at_least, sink);
  Resampler& made = sink.Made();

  return UprightRgb(made, sink.OutChannels() == 1 ? jpeg::SampleLayout::kGrey
                                                  : jpeg::SampleLayout::kRgb,
                    options.to_srgb ? std::span<const uint8_t>(sink.IccProfile())
                                    : std::span<const uint8_t>(),
                    orientation);
}

}  // namespace pixlette
