// HEIC/HEIF and AVIF through libheif (Debian 12: 1.15, with libde265 for
// HEVC and, through heif_dav1d.cc, dav1d for AV1). libheif decodes the whole
// picture at once and applies its irot/imir/clap transforms itself; the rows
// are then handed on from the decoded image. Where the caller's size allows,
// the primary image's embedded thumbnail is decoded instead of the picture.
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "thumbnail/color_profile.h"
#include "thumbnail/decoder.h"
#include "thumbnail/heif_dav1d.h"
#include "thumbnail/picture.h"

namespace pixlette {
namespace {

[[noreturn]] void Fail(std::string reason) {
  // libheif ends some of its messages with a line break.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  throw EPictureError(PictureFormat::kHeif, reason);
}

// libheif's messages live in the context or the handle that failed: they are
// copied before either is released.
void Check(const heif_error& error) {
  if (error.code == heif_error_Ok) return;
  Fail(error.message != nullptr && *error.message != '\0' ? error.message : "unknown error");
}

struct ContextFree {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, NclxFree>;
using DecodingOptions = std::unique_ptr<heif_decoding_options, OptionsFree>;

// libheif's own largest side (MAX_IMAGE_WIDTH in its limits, not in its
// public header): the library refuses anything longer anyway.
constexpr int32_t kLibheifLargestSide = 32768;

// The library is set up once for the process and never torn down: decoders
// run on several threads, and heif_init/heif_deinit count their calls. AV1
// goes through our own dav1d decoder (heif_dav1d.h), which prints nothing.
void InitLibheifOnce() {
  static const bool initialised = [] {
    heif_init(nullptr);
    // Should it fail, libheif's own AV1 decoders still decode.
    heif_register_decoder_plugin(&QuietDav1dPlugin());
    return true;
  }();
  (void)initialised;
}

// What a handle's pixels will be handed on as.
struct Layout {
  int channels = 3;  // 3 or 4
  int bits = 8;      // 8, or 16 for a picture of more than 8 bits
  int range_bits = 8;
};

Layout LayoutOf(const heif_image_handle* handle) {
  Layout layout;
  layout.channels = heif_image_handle_has_alpha_channel(handle) ? 4 : 3;
  const int luma_bits = heif_image_handle_get_luma_bits_per_pixel(handle);
  if (luma_bits > 8) {
    layout.bits = 16;
    layout.range_bits = luma_bits;
  }
  return layout;
}

// The bytes a decode of the handle holds at its peak: libheif keeps the
// decoded planes (or a grid's canvas, a plane per channel) while it makes
// the interleaved rows from them, so both count.
uint64_t DecodeBytesPerPixel(const Layout& layout) {
  return uint64_t{2} * layout.channels * (layout.bits / 8);
}

// The decode holds the picture at its coded size (its ispe box) before the
// clean aperture crops it: a damaged file may crop a huge picture to a few
// pixels. The larger of the two counts.
void CheckMemory(const heif_image_handle* handle, const Layout& layout) {
  const ThumbSize seen{heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
  const ThumbSize coded{heif_image_handle_get_ispe_width(handle),
                        heif_image_handle_get_ispe_height(handle)};
  const uint64_t limit = DecoderMemoryLimit();
  for (const ThumbSize size : {seen, coded}) {
    const uint64_t pixels = static_cast<uint64_t>(std::max(size.width, 0)) *
                            static_cast<uint64_t>(std::max(size.height, 0));
    if (pixels > limit / DecodeBytesPerPixel(layout)) {
      Fail("the picture of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
           " pixels needs more memory than the decoder memory limit of " + std::to_string(limit) +
           " bytes");
    }
  }
}

// libheif 1.15's size limit is a limit on either side, checked against every
// item's declared size as the file is read and against a grid's or overlay's
// canvas as it is decoded. Before reading: no side longer than the pixels
// that fit in the memory limit at 4 bytes each.
int32_t ReadSideLimit() {
  const uint64_t pixels = DecoderMemoryLimit() / 4;
  return static_cast<int32_t>(std::clamp<uint64_t>(pixels, 1, kLibheifLargestSide));
}

// Before decoding: a grid's canvas is allocated at the size its grid
// description gives, which a damaged file may make larger than the size the
// item declares and CheckMemory counted. The side limit then also caps the
// canvas: a square at it fits the memory limit, and a longer declared side
// (a panorama) is still let through.
int32_t DecodeSideLimit(const heif_image_handle* handle, const Layout& layout) {
  const uint64_t square_side = static_cast<uint64_t>(
      std::sqrt(static_cast<double>(DecoderMemoryLimit() / DecodeBytesPerPixel(layout))));
  const uint64_t declared_side = static_cast<uint64_t>(std::max(
      {heif_image_handle_get_ispe_width(handle), heif_image_handle_get_ispe_height(handle), 0}));
  // The canvas check refuses a side equal to the limit.
  return static_cast<int32_t>(
      std::clamp<uint64_t>(std::max(square_side, declared_side + 1), 1, kLibheifLargestSide));
}

ThumbSize SizeOf(const heif_image_handle* handle) {
  return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
}

// The ICC profile of the handle's colours: its own (colr prof or rICC), or
// one standing for what its nclx box says. BT.709/sRGB primaries and
// unspecified ones need none; Display P3 (as phones write it) gets the Display
// P3 profile. Other primaries (BT.2020, DCI P3 with its own white) are left as
// they are: their samples are shown as sRGB.
std::vector<uint8_t> ColourProfileOf(const heif_image_handle* handle) {
  switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      std::vector<uint8_t> icc(heif_image_handle_get_raw_color_profile_size(handle));
      if (icc.empty() ||
          heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
        return {};
      }
      return icc;
    }
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* raw = nullptr;
      if (heif_image_handle_get_nclx_color_profile(handle, &raw).code != heif_error_Ok) return {};
      const Nclx nclx(raw);
      if (nclx && nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1) {
        return DisplayP3IccProfile();
      }
      return {};
    }
    case heif_color_profile_type_not_present:
      break;
  }
  return {};
}

// Whether a thumbnail of `thumb` pixels shows a picture of `main` pixels
// whole: its shorter side within one pixel of what the picture's aspect
// ratio gives at its longer side. Both are sizes as seen, after each one's
// own turn, so a thumbnail turned another way than its picture fails here.
bool SameAspect(ThumbSize thumb, ThumbSize main) {
  const int64_t cross = int64_t{thumb.height} * main.width - int64_t{thumb.width} * main.height;
  return std::abs(cross) <= std::max<int64_t>(main.width, main.height);
}

// Scales a sample of `range_bits` to 0..65535, rounded.
inline uint16_t ToSixteenBits(uint32_t value, uint32_t max) {
  value = std::min(value, max);
  return static_cast<uint16_t>((value * 65535u + max / 2) / max);
}

// libheif 1.15 hands premultiplied samples on as they are stored.
void UnpremultiplyRow(uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += 4) {
    const uint32_t alpha = row[3];
    for (int c = 0; c < 3; ++c) {
      row[c] =
          alpha == 0
              ? 0
              : static_cast<uint8_t>(std::min<uint32_t>(255, (row[c] * 255u + alpha / 2) / alpha));
    }
  }
}

void UnpremultiplyRow(uint16_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += 4) {
    const uint64_t alpha = row[3];
    for (int c = 0; c < 3; ++c) {
      row[c] = alpha == 0 ? 0
                          : static_cast<uint16_t>(std::min<uint64_t>(
                                65535, (row[c] * uint64_t{65535} + alpha / 2) / alpha));
    }
  }
}

// A decoded picture and how its rows are to be handed on.
struct Decoded {
  Image image;
  DecodedFrame frame;
  int range_bits = 8;
  bool premultiplied = false;
};

class HeifDecoder final : public PictureDecoder {
 public:
  explicit HeifDecoder(std::span<const uint8_t> data) {
    InitLibheifOnce();
    context_.reset(heif_context_alloc());
    if (!context_) Fail("out of memory");
    heif_context_set_maximum_image_size_limit(context_.get(), ReadSideLimit());
    // The caller's bytes outlive the decoder: libheif reads them in place.
    Check(heif_context_read_from_memory_without_copy(context_.get(), data.data(), data.size(),
                                                     nullptr));
    heif_image_handle* primary = nullptr;
    Check(heif_context_get_primary_image_handle(context_.get(), &primary));
    primary_.reset(primary);
    size_ = SizeOf(primary_.get());
    if (size_.width <= 0 || size_.height <= 0) Fail("the picture has no size");
    CheckMemory(primary_.get(), LayoutOf(primary_.get()));
  }

  ThumbSize Size() const override { return size_; }

  // The irot/imir boxes are applied by the decode; the EXIF orientation the
  // file may also carry describes the same turn and is not applied again.
  int Orientation() const override { return 1; }

  void Decode(ThumbSize at_least, FrameSink& sink) override {
    std::optional<Decoded> decoded;
    if (Handle thumbnail = ChooseThumbnail(at_least)) {
      // A thumbnail that cannot be read does not fail a picture that can.
      try {
        decoded = DecodeHandle(thumbnail.get());
      } catch (const EPictureError&) {
        decoded.reset();
      }
    }
    if (!decoded) decoded = DecodeHandle(primary_.get());
    HandRows(*decoded, sink);
  }

 private:
  // The smallest of the primary image's thumbnails that is at least
  // `at_least` in both directions, shows the whole picture in the same
  // aspect ratio, and has alpha exactly when the picture has; none when the
  // picture itself is needed.
  Handle ChooseThumbnail(ThumbSize at_least) const {
    if (at_least.width >= size_.width || at_least.height >= size_.height) return nullptr;
    const int count = heif_image_handle_get_number_of_thumbnails(primary_.get());
    if (count <= 0) return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed =
        heif_image_handle_get_list_of_thumbnail_IDs(primary_.get(), ids.data(), count);
    ids.resize(static_cast<size_t>(std::clamp(listed, 0, count)));
    const bool alpha = heif_image_handle_has_alpha_channel(primary_.get()) != 0;
    Handle best;
    for (const heif_item_id id : ids) {
      heif_image_handle* raw = nullptr;
      if (heif_image_handle_get_thumbnail(primary_.get(), id, &raw).code != heif_error_Ok) continue;
      Handle thumbnail(raw);
      const ThumbSize size = SizeOf(thumbnail.get());
      const bool fits = size.width >= at_least.width && size.height >= at_least.height &&
                        int64_t{size.width} * size.height < int64_t{size_.width} * size_.height &&
                        SameAspect(size, size_) &&
                        (heif_image_handle_has_alpha_channel(thumbnail.get()) != 0) == alpha;
      if (!fits) continue;
      if (!best || int64_t{size.width} * size.height <
                       int64_t{SizeOf(best.get()).width} * SizeOf(best.get()).height) {
        best = std::move(thumbnail);
      }
    }
    return best;
  }

  Decoded DecodeHandle(const heif_image_handle* handle) const {
    const ThumbSize size = SizeOf(handle);
    const Layout layout = LayoutOf(handle);
    if (size.width <= 0 || size.height <= 0) Fail("the picture has no size");
    CheckMemory(handle, layout);
    heif_context_set_maximum_image_size_limit(context_.get(), DecodeSideLimit(handle, layout));

    const heif_chroma chroma =
        layout.bits == 8
            ? (layout.channels == 4 ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
            : (layout.channels == 4 ? heif_chroma_interleaved_RRGGBBAA_LE
                                    : heif_chroma_interleaved_RRGGBB_LE);
    // Transformations stay on (the default): the rows come out turned.
    const DecodingOptions options(heif_decoding_options_alloc());
    if (!options) Fail("out of memory");
    heif_image* raw = nullptr;
    Check(heif_decode_image(handle, &raw, heif_colorspace_RGB, chroma, options.get()));
    Decoded decoded;
    decoded.image.reset(raw);
    heif_image* image = decoded.image.get();

    // What came out must be what the header promised: the sink plans its
    // work on that size, and the rows are read from it.
    const int32_t width = heif_image_get_width(image, heif_channel_interleaved);
    const int32_t height = heif_image_get_height(image, heif_channel_interleaved);
    if (width != size.width || height != size.height) {
      Fail("the decoded picture is " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels, not the " + std::to_string(size.width) + " x " + std::to_string(size.height) +
           " its header gives");
    }
    const int storage_bits = heif_image_get_bits_per_pixel(image, heif_channel_interleaved);
    const int range_bits = heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved);
    const bool as_asked = layout.bits == 8 ? range_bits == 8 && storage_bits == 8 * layout.channels
                                           : range_bits > 8 && range_bits <= 16 &&
                                                 storage_bits == 16 * layout.channels;
    if (heif_image_get_chroma_format(image) != chroma || !as_asked) {
      Fail("the decoded picture has another sample layout than asked for");
    }

    decoded.frame.width = width;
    decoded.frame.height = height;
    decoded.frame.channels = layout.channels;
    decoded.frame.bits = layout.bits;
    decoded.frame.icc_profile = ColourProfileOf(handle);
    // A thumbnail without colour information of its own is in its picture's.
    if (decoded.frame.icc_profile.empty() && handle != primary_.get() &&
        heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_not_present) {
      decoded.frame.icc_profile = ColourProfileOf(primary_.get());
    }
    decoded.range_bits = range_bits;
    decoded.premultiplied = layout.channels == 4 && heif_image_is_premultiplied_alpha(image) != 0;
    return decoded;
  }

  static void HandRows(Decoded& decoded, FrameSink& sink) {
    const DecodedFrame& frame = decoded.frame;
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(decoded.image.get(), heif_channel_interleaved, &stride);
    if (plane == nullptr) Fail("the decoded picture has no pixels");
    const auto [first, end] = sink.Start(frame);
    (void)first;  // the decode is whole: rows before `first` cost nothing more
    const int32_t last = std::clamp(end, 0, frame.height);
    const size_t samples = static_cast<size_t>(frame.width) * frame.channels;

    if (frame.bits == 8) {
      for (int32_t y = 0; y < last; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * stride;
        if (decoded.premultiplied) UnpremultiplyRow(row, frame.width);
        sink.Row(row);
      }
      return;
    }
    // Little-endian samples of range_bits, scaled to the full 16 bits.
    const uint32_t max = (uint32_t{1} << decoded.range_bits) - 1;
    std::vector<uint16_t> out(samples);
    for (int32_t y = 0; y < last; ++y) {
      const uint8_t* in = plane + static_cast<size_t>(y) * stride;
      for (size_t i = 0; i < samples; ++i) {
        out[i] = ToSixteenBits(uint32_t{in[2 * i]} | uint32_t{in[2 * i + 1]} << 8, max);
      }
      if (decoded.premultiplied) UnpremultiplyRow(out.data(), frame.width);
      sink.Row(out.data());
    }
  }

  Context context_;
  Handle primary_;
  ThumbSize size_;
};

}  // namespace

std::unique_ptr<PictureDecoder> OpenHeifDecoder(std::span<const uint8_t> data) {
  return std::make_unique<HeifDecoder>(data);
}

}  // namespace pixlette
