#include "thumbnail/draw.h"

#include <algorithm>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "pixels/block_average.h"
#include "pixels/color_profile.h"
#include "pixels/flatten.h"
#include "pixels/hdr_tone_map.h"
#include "pixels/orient.h"
#include "thumbnail/geometry.h"

namespace pixlette {
namespace {

// The block side that leaves `window` source pixels at least twice the
// target's, and no reduction (1) below four times it; at most 256, so that a
// block's sum of 16-bit samples fits in 32 bits.
int32_t BlockSide(double window, int32_t target) {
  return std::clamp<int32_t>(static_cast<int32_t>(window / (2.0 * target)), 1, 256);
}

// Takes a decoder's rows and draws them into the target: tone-mapped where
// HDR, laid on the background where transparent (or premultiplied, where the
// transparency is kept), averaged in blocks where far larger than the
// target, resampled. Set up once the decoder tells the frame it hands on.
class DrawingSink : public FrameSink {
 public:
  DrawingSink(Resample filter, ThumbSize full, PixelRect part, ThumbSize target,
              Background background, bool keep_alpha)
      : filter_(filter),
        full_(full),
        part_(part),
        target_(target),
        background_(background),
        keep_alpha_(keep_alpha) {}

  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    CheckFrame(frame);
    frame_ = frame;
    decoded_bits_ = frame.bits;
    StartToneMap(frame);
    const bool ink = frame.ink != DecodedFrame::Ink::kNone;
    alpha_ = !ink && (frame.channels == 2 || frame.channels == 4);
    premultiplied_ = alpha_ && keep_alpha_;
    out_channels_ = ink || premultiplied_                                                ? 4
                    : frame.channels == 1 || (frame.channels == 2 && background_.Grey()) ? 1
                                                                                         : 3;
    if (alpha_) flat_.resize(static_cast<size_t>(frame.width) * out_channels_ * (frame_.bits / 8));
    SourceWindow window = PartIn(frame);
    const Resample filter = FilterFor(frame, window);
    const ThumbSize averaged = StartBlockAverages(frame, filter, window);
    resampler_.emplace(filter, averaged.width, averaged.height, window, target_.width,
                       target_.height, out_channels_);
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
      Push(y, static_cast<const uint8_t*>(samples), average8_);
    } else {
      Push(y, static_cast<const uint16_t*>(samples), average16_);
    }
  }

  // How the target's samples are laid out, as the colour conversion reads
  // them.
  SampleLayout OutLayout() const {
    switch (frame_.ink) {
      case DecodedFrame::Ink::kCmyk:
        return SampleLayout::kCmyk;
      case DecodedFrame::Ink::kInvertedCmyk:
        return SampleLayout::kInvertedCmyk;
      case DecodedFrame::Ink::kNone:
        break;
    }
    return out_channels_ == 1 ? SampleLayout::kGrey : SampleLayout::kRgb;
  }
  // Whether the target is red, green, blue and alpha, the colours
  // premultiplied: a transparent picture whose transparency is kept.
  bool Premultiplied() const { return premultiplied_; }
  std::span<const uint8_t> IccProfile() const { return frame_.icc_profile.Bytes(); }
  const Resampler& Made() const {
    if (!resampler_ || !resampler_->Done()) throw std::logic_error("the decoder ended early");
    return *resampler_;
  }

 private:
  static void CheckFrame(const DecodedFrame& frame) {
    const bool ink = frame.ink != DecodedFrame::Ink::kNone;
    if (frame.width < 1 || frame.height < 1 || frame.channels < 1 || frame.channels > 4 ||
        (frame.bits != 8 && frame.bits != 16) ||
        (ink && (frame.channels != 4 || frame.bits != 8))) {
      throw std::logic_error("the decoder started an impossible frame");
    }
  }

  // An HDR picture is brought to SDR sRGB first, at 16 bits whatever it was
  // decoded at; its profile (if any) describes the HDR samples.
  void StartToneMap(const DecodedFrame& frame) {
    const bool jpeg_reduction = frame.jpeg_eighths > 0;
    const HdrSignal hdr =
        frame.hdr.Hdr() || jpeg_reduction ? frame.hdr : HdrSignalOfIcc(frame.icc_profile);
    if (!hdr.Hdr()) return;
    tone_map_.emplace(hdr);
    mapped_.resize(static_cast<size_t>(frame.width) * frame.channels);
    frame_.bits = 16;
    frame_.icc_profile = {};
  }

  // The part, worked out at full size, in the decoded picture's pixels: each
  // direction by its own ratio, as a reduced decode rounds each side, or by
  // the DCT reduction's own, where the last pixel of a row or column may
  // stand for less than a whole block's share.
  SourceWindow PartIn(const DecodedFrame& frame) const {
    const bool jpeg_reduction = frame.jpeg_eighths > 0;
    const double sx =
        jpeg_reduction ? frame.jpeg_eighths / 8.0 : static_cast<double>(frame.width) / full_.width;
    const double sy = jpeg_reduction ? frame.jpeg_eighths / 8.0
                                     : static_cast<double>(frame.height) / full_.height;
    SourceWindow window{part_.x * sx, part_.y * sy, part_.width * sx, part_.height * sy};
    window.width = std::min(window.width, frame.width - window.x);
    window.height = std::min(window.height, frame.height - window.y);
    return window;
  }

  // Picking one pixel of a frame the decoder has already reduced to less than
  // twice the target (an encoder's thumbnail, libwebp's rescaled rows) would
  // drop most of the little detail it kept: it is reduced smoothly instead,
  // at the cost of a thumbnail-sized frame.
  Resample FilterFor(const DecodedFrame& frame, const SourceWindow& window) const {
    const bool reduced_near_target =
        window.width < 2.0 * target_.width || window.height < 2.0 * target_.height;
    const bool reduced_on_load = frame.width < full_.width || frame.height < full_.height;
    return filter_ == Resample::kNearest && reduced_near_target && reduced_on_load
               ? Resample::kLanczos
               : filter_;
  }

  // Lanczos over a window of four times the target or more weighs block
  // averages, as a reduced decode would hand them on; JPEG's reduced rows
  // are weighed as they come (DecodedFrame::jpeg_eighths). Answers the size
  // of what the resampler is handed, the window mapped onto it.
  ThumbSize StartBlockAverages(const DecodedFrame& frame, Resample filter, SourceWindow& window) {
    if (filter == Resample::kLanczos && frame.jpeg_eighths == 0) {
      kx_ = BlockSide(window.width, target_.width);
      ky_ = BlockSide(window.height, target_.height);
    }
    if (kx_ == 1 && ky_ == 1) return {frame.width, frame.height};
    ThumbSize averaged;
    if (frame_.bits == 8) {
      average8_.emplace(frame.width, frame.height, out_channels_, kx_, ky_);
      averaged = {average8_->Width(), average8_->Height()};
    } else {
      average16_.emplace(frame.width, frame.height, out_channels_, kx_, ky_);
      averaged = {average16_->Width(), average16_->Height()};
    }
    window = {window.x / kx_, window.y / ky_, window.width / kx_, window.height / ky_};
    window.width = std::min(window.width, averaged.width - window.x);
    window.height = std::min(window.height, averaged.height - window.y);
    return averaged;
  }

  template <typename Sample>
  void Push(int32_t y, const Sample* row, std::optional<BlockAverager<Sample>>& averager) {
    if (alpha_) {
      Sample* flat = reinterpret_cast<Sample*>(flat_.data());
      if (premultiplied_) {
        PremultiplyRow(row, frame_.channels, flat, frame_.width);
      } else {
        FlattenRow(row, frame_.channels, flat, out_channels_, frame_.width, background_);
      }
      row = flat;
    }
    if (averager) {
      row = averager->Add(y, row);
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
  bool alpha_ = false;
  bool premultiplied_ = false;
  int out_channels_ = 3;
  int32_t next_row_ = 0;
  int32_t first_row_ = 0;      // the first decoded row wanted
  int32_t kx_ = 1, ky_ = 1;    // the block averaged before Lanczos
  std::vector<uint8_t> flat_;  // one flattened row, of either sample size
  std::optional<BlockAverager<uint8_t>> average8_;
  std::optional<BlockAverager<uint16_t>> average16_;
  std::optional<Resampler> resampler_;
};

// The resampler's finished target as red, green and blue, through the ICC
// profile when one is given, turned as the EXIF orientation says.
RgbImage UprightRgb(const Resampler& made, SampleLayout layout,
                    std::span<const uint8_t> icc_profile, int orientation) {
  const ToRgb to_rgb(layout, icc_profile);
  const size_t pixels = static_cast<size_t>(made.TargetWidth()) * made.TargetHeight();
  RgbImage image{made.TargetWidth(), made.TargetHeight(), {}};
  image.pixels.resize(pixels * 3);
  to_rgb.Convert(made.Target().data(), image.pixels.data(), pixels);
  return OrientImage(std::move(image), orientation);
}

// The resampler's premultiplied red, green, blue and alpha as straight
// colours (through the profile, when one is given) and an alpha plane,
// turned as the EXIF orientation says. A Lanczos lobe can leave a colour
// above its alpha: it is brought down to it first. No alpha plane when every
// pixel came out opaque.
RgbImage UprightRgba(const Resampler& made, std::span<const uint8_t> icc_profile, int orientation) {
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
  ToRgb(SampleLayout::kRgb, icc_profile).Convert(colours.data(), image.pixels.data(), pixels);
  if (opaque) image.alpha.clear();
  return OrientImage(std::move(image), orientation);
}

}  // namespace

RgbImage DrawPicture(PictureDecoder& decoder, ThumbSize target, const DrawOptions& options,
                     int orientation) {
  if (target.width < 1 || target.height < 1) {
    throw std::invalid_argument("DrawPicture: empty target");
  }
  // Drawn as the picture is stored, then turned: turning the small
  // thumbnail costs nothing next to the decode.
  const bool swap = OrientationSwapsSides(orientation);
  const ThumbSize stored = swap ? ThumbSize{target.height, target.width} : target;
  if (options.resample == Resample::kNearest && !options.crop) {
    if (std::optional<RgbImage> drawn = decoder.DrawStretched(stored, options.to_srgb)) {
      return OrientImage(std::move(*drawn), orientation);
    }
  }
  const ThumbSize full = decoder.Size();
  const PixelRect part = options.crop
                             ? CentreCrop(stored.width, stored.height, full.width, full.height)
                             : PixelRect{0, 0, full.width, full.height};
  const Background background{options.background >> 16 & 0xFF, options.background >> 8 & 0xFF,
                              options.background & 0xFF};
  DrawingSink sink(options.resample, full, part, stored, background, options.keep_alpha);
  // Read reduced where the decoder can: Lanczos weighs twice the target's
  // pixels; nearest neighbour picks one pixel of whatever it is given, and a
  // reduction the decoder made (libwebp's averaging rescaler, an encoder's
  // thumbnail) to the target's size is a finer picture than one pixel
  // picked from each block of the full one.
  decoder.DecodeFor(part, stored, options.resample, options.decode_margin, sink);
  const std::span<const uint8_t> profile =
      options.to_srgb ? sink.IccProfile() : std::span<const uint8_t>();
  if (sink.Premultiplied()) return UprightRgba(sink.Made(), profile, orientation);
  return UprightRgb(sink.Made(), sink.OutLayout(), profile, orientation);
}

namespace {

// The EXIF orientation a thumbnail of the picture is turned by: none without
// auto_orient, unless its format's own turn is always applied (upright): a
// HEIF picture's decoder answers 1, as its decode applies its own turn
// whatever its EXIF block says, and a JPEG XL picture's gives the
// orientation its codestream codes.
int OrientationOf(const PictureFile& picture, bool auto_orient) {
  return auto_orient || picture.Format().upright ? picture.Decoder().Orientation() : 1;
}

// The box fitted to the picture as the orientation turns it.
ThumbSize FittedSize(const PictureFile& picture, ThumbSize box, int orientation) {
  return OrientationSwapsSides(orientation)
             ? FitThumbnailToBox(box.width, box.height, picture.Height(), picture.Width())
             : FitThumbnailToBox(box.width, box.height, picture.Width(), picture.Height());
}

}  // namespace

RgbImage DrawThumbnail(const PictureFile& picture, ThumbSize box, bool auto_orient,
                       const DrawOptions& draw) {
  const int orientation = OrientationOf(picture, auto_orient);
  // The target is the upright thumbnail's size, as DrawPicture takes it.
  return DrawPicture(picture.Decoder(), draw.crop ? box : FittedSize(picture, box, orientation),
                     draw, orientation);
}

ThumbSize ThumbnailSizeOf(const PictureFile& picture, ThumbSize box, bool auto_orient,
                          const DrawOptions& draw) {
  if (draw.crop) return box;
  return FittedSize(picture, box, OrientationOf(picture, auto_orient));
}

}  // namespace pixlette
