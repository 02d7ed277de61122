#include "thumbnail/smooth_draw.h"

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "thumbnail/color_profile.h"
#include "thumbnail/exif.h"
#include "thumbnail/jpeg_codec.h"

namespace pixlette {
namespace {

// Hands the decoded rows to the resampler, which it sets up once the
// decoder tells the decoded size.
class ResamplingSink : public jpeg::RowSink {
 public:
  ResamplingSink(Resample filter, int eighths, PixelRect part, ThumbSize target)
      : filter_(filter), eighths_(eighths), part_(part), target_(target) {}

  std::pair<int32_t, int32_t> Start(const jpeg::ScaledFrame& frame) override {
    frame_ = frame;
    // The part, worked out at full size, in the reduced picture's pixels:
    // each block of 8 x 8 pixels becomes one of eighths x eighths. The last
    // reduced pixel may stand for less than a whole block's share, so the
    // frame's size would be the wrong measure.
    const double scale = eighths_ / 8.0;
    const SourceWindow window{part_.x * scale, part_.y * scale, part_.width * scale,
                              part_.height * scale};
    resampler_.emplace(filter_, frame.width, frame.height, window, target_.width, target_.height,
                       jpeg::SamplesPerPixel(frame.layout));
    return {resampler_->FirstRow(), resampler_->EndRow()};
  }
  void Row(const uint8_t* samples) override { resampler_->PushRow(samples); }

  const jpeg::ScaledFrame& Frame() const { return frame_; }
  Resampler& Made() {
    if (!resampler_ || !resampler_->Done()) throw std::logic_error("the decoder ended early");
    return *resampler_;
  }

 private:
  Resample filter_;
  int eighths_;
  PixelRect part_;
  ThumbSize target_;
  jpeg::ScaledFrame frame_;
  std::optional<Resampler> resampler_;
};

}  // namespace

int DecodeEighths(ThumbSize part, ThumbSize target, int margin) {
  for (int eighths = 1; eighths < 8; ++eighths) {
    if (jpeg::ScaledSide(part.width, eighths) >= int64_t{margin} * target.width &&
        jpeg::ScaledSide(part.height, eighths) >= int64_t{margin} * target.height) {
      return eighths;
    }
  }
  return 8;
}

RgbImage DrawThumbnail(std::span<const uint8_t> jpeg, ThumbSize target, const DrawOptions& options,
                       int orientation, DecodeNotes* notes) {
  if (target.width < 1 || target.height < 1)
    throw std::invalid_argument("DrawThumbnail: empty target");
  const bool swap = OrientationSwapsSides(orientation);
  // Drawn as the picture is stored, then turned.
  const ThumbSize stored = swap ? ThumbSize{target.height, target.width} : target;
  const bool plain = options.resample == Resample::kNearest && !options.crop &&
                     (!options.to_srgb || jpeg::ReadIccProfile(jpeg).empty());
  if (plain) {
    return OrientImage(jpeg::DecodeStretched(jpeg, stored.width, stored.height,
                                             jpeg::RowSkipping::kWhereExact, notes),
                       orientation);
  }

  const jpeg::HeaderInfo header = jpeg::ReadHeader(jpeg);
  const ThumbSize full{header.width, header.height};
  const PixelRect part = options.crop
                             ? CentreCrop(stored.width, stored.height, full.width, full.height)
                             : PixelRect{0, 0, full.width, full.height};
  // Nearest neighbour samples the full decode, as the window's thumbnails do.
  const int eighths =
      options.resample == Resample::kNearest
          ? 8
          : DecodeEighths({part.width, part.height}, stored, options.decode_margin);
  ResamplingSink sink(options.resample, eighths, part, stored);
  jpeg::DecodeScaled(jpeg, eighths, sink, notes);
  Resampler& made = sink.Made();

  return UprightRgb(made, sink.Frame().layout,
                    options.to_srgb ? std::span<const uint8_t>(sink.Frame().icc_profile)
                                    : std::span<const uint8_t>(),
                    orientation);
}

RgbImage UprightRgb(const Resampler& made, jpeg::SampleLayout layout,
                    std::span<const uint8_t> icc_profile, int orientation) {
  const ToRgb to_rgb(layout, icc_profile);
  const size_t pixels = static_cast<size_t>(made.TargetWidth()) * made.TargetHeight();
  RgbImage image{made.TargetWidth(), made.TargetHeight(), {}};
  image.pixels.resize(pixels * 3);
  to_rgb.Convert(made.Target().data(), image.pixels.data(), pixels);
  return OrientImage(std::move(image), orientation);
}

}  // namespace pixlette
