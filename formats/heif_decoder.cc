// HEIC/HEIF and AVIF through libheif: Debian 12's 1.15, with libde265 for
// HEVC through heif_libde265.cc and dav1d for AV1 through heif_dav1d.cc, or
// Debian 13's 1.23, with its libde265 and dav1d plugins
// (core/library_versions.h). libheif decodes the whole picture at once and
// applies its irot/imir/clap transforms itself; the rows are then handed on
// from the decoded image. Where the caller's size allows,
// the primary image's embedded thumbnail is decoded instead of the picture.
#include <libheif/heif.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/library_versions.h"
#include "formats/decoder.h"
#include "formats/heif_boxes.h"
#include "formats/heif_references.h"
#if PIXLETTE_OWN_HEVC_DECODER
#include "formats/heif_libde265.h"
#endif
#include "formats/libheif.h"
#include "pixels/color_profile.h"

namespace pixlette {

extern const InputFormat kHeifInput;

namespace {

[[noreturn]] void Fail(std::string reason, PictureFault fault = PictureFault::kDamaged) {
  // libheif ends some of its messages with a line break.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
  throw EPictureError(kHeifInput, reason, fault);
}

// What libheif's error says is wrong with the file.
PictureFault FaultOf(const heif_error& error) {
  if (error.subcode == heif_suberror_End_of_data) return PictureFault::kCutShort;
  if (error.subcode == heif_suberror_Security_limit_exceeded) return PictureFault::kTooLarge;
  switch (error.code) {
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
      return PictureFault::kUnsupported;
    case heif_error_Memory_allocation_error:
      return PictureFault::kTooLarge;
    default:
      return PictureFault::kDamaged;
  }
}

// libheif's messages live in the context or the handle that failed: they are
// copied before either is released.
// cut_short: the file ends inside one of its boxes, which any failure of
// libheif's is then taken to come from.
void Check(const heif_error& error, bool cut_short = false) {
  if (error.code == heif_error_Ok) return;
  Fail(error.message != nullptr && *error.message != '\0' ? error.message : "unknown error",
       cut_short ? PictureFault::kCutShort : FaultOf(error));
}

using libheif::Context;
using libheif::DecodingOptions;
using libheif::Handle;
using libheif::Image;
using libheif::Nclx;

#if !PIXLETTE_LIBHEIF_SECURITY_LIMITS
// libheif's own largest side (MAX_IMAGE_WIDTH in its limits, not in its
// public header): the library refuses anything longer anyway.
constexpr int32_t kLibheifLargestSide = 32768;
#endif

#if PIXLETTE_OWN_HEVC_DECODER
// How many times the rows wanted an HEVC picture must hold in each
// direction before its loop filters (deblocking and SAO) are left out: the
// reduction to the box then averages each coded block's edges away with its
// inside. A trial on the bench corpus, and on the same photographs at 900
// to 1,700 pixels wide and at quality 15, found the thumbnails' SSIM lower
// by at most 0.0001 even at 1 (--resample lanczos asks for twice the box).
constexpr int64_t kLoopFiltersHiddenAt = 2;
#endif

// What a handle's pixels will be handed on as.
struct Layout {
  int channels = 3;  // 3 or 4
  int bits = 8;      // 8, or 16 for a picture of more than 8 bits
};

Layout LayoutOf(const heif_image_handle* handle) {
  Layout layout;
  layout.channels = heif_image_handle_has_alpha_channel(handle) ? 4 : 3;
  if (heif_image_handle_get_luma_bits_per_pixel(handle) > 8) layout.bits = 16;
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
      throw EPictureError(kHeifInput,
                          "the picture of " + std::to_string(size.width) + " x " +
                              std::to_string(size.height) +
                              " pixels needs more memory than the decoder memory limit of " +
                              std::to_string(limit) + " bytes",
                          SaturatedProduct(pixels, DecodeBytesPerPixel(layout)));
    }
  }
}

#if PIXLETTE_LIBHEIF_SECURITY_LIMITS
// libheif's security limits, from the decoder memory limit: no block and no
// sum of what it allocates for one file past it, and no picture of more than
// `pixels` pixels. libheif holds every item's declared size to that as the
// file is read and every canvas it makes as it decodes; its AV1 decoder
// holds the frames dav1d makes to it too.
void LimitLibheif(heif_context* context, uint64_t pixels) {
  heif_security_limits* limits = heif_context_get_security_limits(context);
  const uint64_t memory = DecoderMemoryLimit();
  limits->max_image_size_pixels = std::max<uint64_t>(pixels, 1);
  limits->max_memory_block_size = memory;
#if PIXLETTE_LIBHEIF_TOTAL_MEMORY_LIMIT
  limits->max_total_memory = memory;
#endif
}
#else
// libheif 1.15's size limit is a limit on either side, checked against every
// item's declared size as the file is read and against a grid's or overlay's
// canvas as it is decoded. While reading: no side longer than the pixels
// that fit in the memory limit at 4 bytes each. (Areas are checked here:
// CheckMemory, CheckDerivedCanvases; DecodeSideLimit follows.)
int32_t ReadSideLimit() {
  const uint64_t pixels = DecoderMemoryLimit() / 4;
  return static_cast<int32_t>(std::clamp<uint64_t>(pixels, 1, kLibheifLargestSide));
}
#endif

// Refuses a file with a grid or an overlay whose canvas would not fit in the
// memory limit; answers the longest side of those canvases (0 for none). A
// description that cannot be read here is left to libheif, which then fails
// on it too (and DecodeSideLimit still bounds it).
uint64_t CheckDerivedCanvases(std::span<const uint8_t> file, const Layout& layout) {
  const uint64_t limit = DecoderMemoryLimit();
  uint64_t longest = 0;
  for (const DerivedCanvas& canvas : DerivedCanvases(file)) {
    if (canvas.width * canvas.height > limit / DecodeBytesPerPixel(layout)) {
      throw EPictureError(kHeifInput,
                          "a canvas of " + std::to_string(canvas.width) + " x " +
                              std::to_string(canvas.height) +
                              " pixels needs more memory than the decoder memory limit of " +
                              std::to_string(limit) + " bytes",
                          SaturatedProduct(SaturatedProduct(canvas.width, canvas.height),
                                           DecodeBytesPerPixel(layout)));
    }
    longest = std::max({longest, canvas.width, canvas.height});
  }
  return longest;
}

#if !PIXLETTE_LIBHEIF_SECURITY_LIMITS
// The side limit for decoding, once the picture and the canvases the file
// describes are known to fit: should libheif find a description that was
// not read here, its canvas still fits the memory limit as a square, unless
// the picture or one of those canvases is longer (a panorama), whose side it
// may not exceed.
int32_t DecodeSideLimit(uint64_t longest_side, const Layout& layout) {
  const auto square_side = static_cast<uint64_t>(
      std::sqrt(static_cast<double>(DecoderMemoryLimit() / DecodeBytesPerPixel(layout))));
  // libheif refuses a canvas side equal to the limit.
  return static_cast<int32_t>(
      std::clamp<uint64_t>(std::max(square_side, longest_side + 1), 1, kLibheifLargestSide));
}
#endif

ThumbSize SizeOf(const heif_image_handle* handle) {
  return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
}

// The ICC profile of the handle's colours: its own (colr prof or rICC), or
// one standing for what its nclx box says. BT.709/sRGB primaries and
// unspecified ones need none; Display P3 (as phones write it) gets the Display
// P3 profile. Other primaries (BT.2020, DCI P3 with its own white) are left as
// they are: their samples are shown as sRGB. A profile larger than
// LargestMetadataBlock() is left out.
std::vector<uint8_t> ColourProfileOf(const heif_image_handle* handle) {
  switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
      if (size > LargestMetadataBlock()) return {};
      std::vector<uint8_t> icc(size);
      if (icc.empty() ||
          heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
        return {};
      }
      return icc;
    }
    case heif_color_profile_type_nclx: {
      // libheif 1.15 hands the profile over also when it fails on a value
      // it does not know (the primaries come first, and are set by then).
      heif_color_profile_nclx* raw = nullptr;
      heif_image_handle_get_nclx_color_profile(handle, &raw);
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

// Whether the handle's samples are PQ or HLG, by its nclx box or its ICC
// profile's cicp tag.
HdrSignal HdrSignalOf(const heif_image_handle* handle) {
  switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC:
      return HdrSignalOfIcc(ColourProfileOf(handle));
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* raw = nullptr;
      heif_image_handle_get_nclx_color_profile(handle, &raw);
      const Nclx nclx(raw);
      if (!nclx) return {};
      return HdrSignalOfCicp(nclx->color_primaries, nclx->transfer_characteristics);
    }
    case heif_color_profile_type_not_present:
      break;
  }
  return {};
}

// Whether a thumbnail of `thumb` pixels shows a picture of `main` pixels
// whole: its shorter side within two pixels of what the picture's aspect
// ratio gives at its longer side. Encoders truncate the shorter side and
// then round it down to even for 4:2:0 (heif-enc makes 320 x 212 of 4272 x
// 2848, where 213.3 is exact). Both are sizes as seen, after each one's own
// turn, so a thumbnail turned another way than its picture fails here.
bool SameAspect(ThumbSize thumb, ThumbSize main) {
  const int64_t cross = int64_t{thumb.height} * main.width - int64_t{thumb.width} * main.height;
  return std::abs(cross) <= 2 * std::max<int64_t>(main.width, main.height);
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

// Red, green and blue rows of 8-bit samples into one row of pixels: the
// most common case, in a loop the compiler makes vector code of.
void Interleave3(const uint8_t* __restrict r, const uint8_t* __restrict g,
                 const uint8_t* __restrict b, int32_t width, uint8_t* __restrict out) {
  for (int32_t x = 0; x < width; ++x) {
    out[3 * x] = r[x];
    out[3 * x + 1] = g[x];
    out[3 * x + 2] = b[x];
  }
}

// One plane of a decoded picture: red, green, blue or alpha.
struct Plane {
  const uint8_t* data = nullptr;
  int stride = 0;
  uint32_t max = 255;  // the largest sample, (1 << range bits) - 1
};

// A decoded picture and how its rows are to be handed on.
struct Decoded {
  Image image;
  DecodedFrame frame;
  Plane planes[4];  // frame.channels of them
  bool premultiplied = false;
};

class HeifDecoder final : public PictureDecoder {
 public:
  explicit HeifDecoder(std::span<const uint8_t> data) : file_(data) {
    libheif::InitLibheifOnce();
    cut_short_ = EndsInsideABox(data);
    heif_error read = Read(data);
    // An iOS 18 file that this libheif refuses: read again from a copy it
    // accepts.
    if (auto copy = CopyToReadAgain(read, data)) {
      rewritten_ = std::move(*copy);
      read = Read(rewritten_);
    }
    Check(read, cut_short_);
    heif_image_handle* primary = nullptr;
    Check(heif_context_get_primary_image_handle(context_.get(), &primary), cut_short_);
    primary_.reset(primary);
    size_ = SizeOf(primary_.get());
    if (size_.width <= 0 || size_.height <= 0) Fail("the picture has no size");
    const Layout layout = LayoutOf(primary_.get());
    CheckMemory(primary_.get(), layout);
    const uint64_t longest_canvas_side = CheckDerivedCanvases(data, layout);
#if PIXLETTE_LIBHEIF_SECURITY_LIMITS
    // A canvas that was not seen here still fits in the memory limit.
    (void)longest_canvas_side;
    LimitLibheif(context_.get(), DecoderMemoryLimit() / DecodeBytesPerPixel(layout));
#else
    // The picture as stored (before a turn) and as seen.
    const uint64_t longest_side = std::max<uint64_t>(
        {longest_canvas_side, static_cast<uint64_t>(size_.width),
         static_cast<uint64_t>(size_.height),
         static_cast<uint64_t>(std::max(heif_image_handle_get_ispe_width(primary_.get()), 0)),
         static_cast<uint64_t>(std::max(heif_image_handle_get_ispe_height(primary_.get()), 0))});
    heif_context_set_maximum_image_size_limit(context_.get(),
                                              DecodeSideLimit(longest_side, layout));
#endif
    derived_items_ = DerivedItemIds(data);
    Check(heif_context_get_primary_image_ID(context_.get(), &primary_id_));
  }

  ThumbSize Size() const override { return size_; }

  // The irot/imir boxes are applied by the decode; the EXIF orientation the
  // file may also carry describes the same turn and is not applied again.
  int Orientation() const override { return 1; }

  // The first Exif item (after the offset to its TIFF header) and the first
  // XMP item of the picture, and its own profile (never one standing for an
  // nclx box). An item larger than LargestMetadataBlock() is passed over.
  MetadataBlocks Metadata() const override {
    // In a copy with skipped references, libheif no longer ties the items
    // to the picture: the file's own boxes do.
    MetadataBlocks blocks = rewritten_.empty() ? MetadataBlocks{} : PrimaryItemMetadata(file_);
    if (blocks.exif.size() > LargestMetadataBlock()) blocks.exif.clear();
    if (blocks.xmp.size() > LargestMetadataBlock()) blocks.xmp.clear();
    const heif_image_handle* handle = primary_.get();
    for (const char* type : {"Exif", "mime"}) {
      if (!rewritten_.empty()) break;
      const int count = heif_image_handle_get_number_of_metadata_blocks(handle, type);
      std::vector<heif_item_id> ids(static_cast<size_t>(std::max(count, 0)));
      heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count);
      for (const heif_item_id id : ids) {
        const bool exif = std::string_view(type) == "Exif";
        if (!exif && std::string_view(heif_image_handle_get_metadata_content_type(handle, id)) !=
                         "application/rdf+xml") {
          continue;
        }
        // An Exif item starts with the 4-byte offset to its TIFF header.
        const size_t size = heif_image_handle_get_metadata_size(handle, id);
        if (size > LargestMetadataBlock() + (exif ? 4 : 0)) continue;
        std::string item(size, '\0');
        if (item.empty() ||
            heif_image_handle_get_metadata(handle, id, item.data()).code != heif_error_Ok) {
          continue;
        }
        if (exif) {
          if (item.size() < 4) continue;
          const size_t offset = size_t{uint8_t(item[0])} << 24 | size_t{uint8_t(item[1])} << 16 |
                                size_t{uint8_t(item[2])} << 8 | uint8_t(item[3]);
          if (offset > item.size() - 4) continue;
          blocks.exif = item.substr(4 + offset);
        } else {
          blocks.xmp = std::move(item);
        }
        break;
      }
    }
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle);
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
      const std::vector<uint8_t> icc = ColourProfileOf(handle);
      blocks.icc.assign(icc.begin(), icc.end());
    }
    return blocks;
  }

  void Decode(ThumbSize at_least, FrameSink& sink) override {
    std::optional<Decoded> decoded;
    heif_item_id thumbnail_id = 0;
    if (Handle thumbnail = ChooseThumbnail(at_least, thumbnail_id)) {
      // A thumbnail that cannot be read does not fail a picture that can.
      try {
        decoded = DecodeHandle(thumbnail.get(), thumbnail_id, at_least);
      } catch (const EPictureError&) {
        decoded.reset();
      }
    }
    if (!decoded) decoded = DecodeHandle(primary_.get(), primary_id_, at_least);
    HandRows(*decoded, sink);
  }

 private:
  // The smallest of the primary image's thumbnails that is at least
  // `at_least` in both directions, shows the whole picture in the same
  // aspect ratio, and has alpha exactly when the picture has; none when the
  // picture itself is needed.
  // `id` is set to its item's.
  Handle ChooseThumbnail(ThumbSize at_least, heif_item_id& id) const {
    if (at_least.width >= size_.width || at_least.height >= size_.height) return nullptr;
    const int count = heif_image_handle_get_number_of_thumbnails(primary_.get());
    if (count <= 0) return nullptr;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed =
        heif_image_handle_get_list_of_thumbnail_IDs(primary_.get(), ids.data(), count);
    ids.resize(static_cast<size_t>(std::clamp(listed, 0, count)));
    const bool alpha = heif_image_handle_has_alpha_channel(primary_.get()) != 0;
    Handle best;
    for (const heif_item_id thumbnail_id : ids) {
      heif_image_handle* raw = nullptr;
      if (heif_image_handle_get_thumbnail(primary_.get(), thumbnail_id, &raw).code !=
          heif_error_Ok) {
        continue;
      }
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
        id = thumbnail_id;
      }
    }
    return best;
  }

#if PIXLETTE_OWN_HEVC_DECODER
  // How an HEVC-coded handle is decoded for rows of at least `at_least`.
  HevcDecodeChoice HevcChoiceFor(const heif_image_handle* handle, heif_item_id id,
                                 ThumbSize at_least) const {
    HevcDecodeChoice choice;
    const ThumbSize size = SizeOf(handle);
    choice.skip_loop_filters = size.width >= kLoopFiltersHiddenAt * int64_t{at_least.width} &&
                               size.height >= kLoopFiltersHiddenAt * int64_t{at_least.height};
    if (heif_image_handle_has_alpha_channel(handle) != 0 ||
        std::ranges::find(derived_items_, uint64_t{id}) != derived_items_.end()) {
      return choice;
    }
    heif_color_profile_nclx* raw = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &raw);
    const Nclx nclx(raw);
    if (error.code == heif_error_Ok && nclx) {
      choice.item_colours =
          HevcColours{static_cast<uint16_t>(nclx->matrix_coefficients), nclx->full_range_flag != 0};
    } else if (error.code != heif_error_Color_profile_does_not_exist) {
      return choice;  // colours libheif reads in ways not seen here
    }
    choice.to_rgb = true;
    return choice;
  }
#endif

  // The handle of item `id`.
  Decoded DecodeHandle(const heif_image_handle* handle, heif_item_id id,
                       ThumbSize at_least) const {
    const ThumbSize size = SizeOf(handle);
    const Layout layout = LayoutOf(handle);
    if (size.width <= 0 || size.height <= 0) Fail("the picture has no size");
    CheckMemory(handle, layout);
#if PIXLETTE_OWN_HEVC_DECODER
    const HevcDecodeChoice hevc = HevcChoiceFor(handle, id, at_least);
    const HevcDecodeScope hevc_scope(hevc);
#else
    (void)id, (void)at_least;
#endif

    // Planar RGB: libheif's one conversion from its YCbCr planes. Asked for
    // interleaved rows, it makes these planes first and then a second whole
    // picture of them; the rows are interleaved here one at a time instead.
    const DecodingOptions options(heif_decoding_options_alloc());
    if (!options) Fail("out of memory");
    // Transformations stay on (the default): the planes come out turned.
    heif_image* raw = nullptr;
    Check(heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_444, options.get()),
          cut_short_);
    Decoded decoded;
    decoded.image.reset(raw);
    const heif_image* image = decoded.image.get();
    if (heif_image_get_colorspace(image) != heif_colorspace_RGB ||
        heif_image_get_chroma_format(image) != heif_chroma_444) {
      Fail("the decoded picture has another sample layout than asked for");
    }
    // What came out must be what the header promised: the sink plans its
    // work on that size, and the rows are read from it.
    static constexpr heif_channel kChannels[4] = {heif_channel_R, heif_channel_G, heif_channel_B,
                                                  heif_channel_Alpha};
    for (int c = 0; c < layout.channels; ++c) {
      const heif_channel channel = kChannels[c];
      if (heif_image_has_channel(image, channel) == 0) {
        Fail("the decoded picture lacks one of its colour or alpha planes");
      }
      const int32_t width = heif_image_get_width(image, channel);
      const int32_t height = heif_image_get_height(image, channel);
      if (width != size.width || height != size.height) {
        Fail("the decoded picture is " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels, not the " + std::to_string(size.width) + " x " +
             std::to_string(size.height) + " its header gives");
      }
      const int storage_bits = heif_image_get_bits_per_pixel(image, channel);
      const int range_bits = heif_image_get_bits_per_pixel_range(image, channel);
      const bool as_asked = layout.bits == 8
                                ? range_bits == 8 && storage_bits == 8
                                : range_bits > 8 && range_bits <= 16 && storage_bits == 16;
      Plane& plane = decoded.planes[c];
      plane.data = heif_image_get_plane_readonly(image, channel, &plane.stride);
      if (!as_asked || plane.data == nullptr || plane.stride < width * storage_bits / 8) {
        Fail("the decoded picture has another sample layout than asked for");
      }
      plane.max = (uint32_t{1} << range_bits) - 1;
    }

    decoded.frame.width = size.width;
    decoded.frame.height = size.height;
    decoded.frame.channels = layout.channels;
    decoded.frame.bits = layout.bits;
    // A thumbnail without colour information of its own is in its picture's.
    const bool own_colours =
        handle == primary_.get() ||
        heif_image_handle_get_color_profile_type(handle) != heif_color_profile_type_not_present;
    decoded.frame.icc_profile =
        SharedProfile(ColourProfileOf(own_colours ? handle : primary_.get()));
    decoded.premultiplied =
        layout.channels == 4 && heif_image_is_premultiplied_alpha(decoded.image.get()) != 0;
    decoded.frame.hdr = HdrSignalOf(handle);
    if (!decoded.frame.hdr.Hdr() && handle != primary_.get() &&
        heif_image_handle_get_color_profile_type(handle) == heif_color_profile_type_not_present) {
      decoded.frame.hdr = HdrSignalOf(primary_.get());
    }
    if (decoded.frame.hdr.Hdr()) decoded.frame.hdr.peak_luminance = PeakOf(decoded);
    return decoded;
  }

  // An HDR picture's peak: the content light level its file gives, or else
  // that of its largest colour sample.
  static double PeakOf(const Decoded& decoded) {
    if (heif_image_has_content_light_level(decoded.image.get()) != 0) {
      heif_content_light_level level{};
      heif_image_get_content_light_level(decoded.image.get(), &level);
      if (level.max_content_light_level > 0) return level.max_content_light_level;
    }
    const DecodedFrame& frame = decoded.frame;
    uint16_t largest = 0;
    for (int c = 0; c < std::min(frame.channels, 3); ++c) {
      const Plane& plane = decoded.planes[c];
      uint32_t most = 0;
      for (int32_t y = 0; y < frame.height; ++y) {
        const uint8_t* in = plane.data + static_cast<size_t>(y) * plane.stride;
        if (frame.bits == 8) {
          most = std::max<uint32_t>(most, *std::max_element(in, in + frame.width));
        } else {
          for (int32_t x = 0; x < frame.width; ++x) {
            most = std::max(most, uint32_t{in[2 * x]} | uint32_t{in[2 * x + 1]} << 8);
          }
        }
      }
      largest = std::max(largest, frame.bits == 8 ? static_cast<uint16_t>(most * 257)
                                                  : ToSixteenBits(most, plane.max));
    }
    return PeakOfLargestSample(frame.hdr.transfer, largest);
  }

  static void HandRows(Decoded& decoded, FrameSink& sink) {
    const DecodedFrame& frame = decoded.frame;
    const auto [first, end] = sink.Start(frame);
    (void)first;  // the decode is whole: rows before `first` cost nothing more
    const int32_t last = std::clamp(end, 0, frame.height);
    const int channels = frame.channels;
    const size_t samples = static_cast<size_t>(frame.width) * channels;

    if (frame.bits == 8) {
      std::vector<uint8_t> out(samples);
      for (int32_t y = 0; y < last; ++y) {
        const auto row = [&decoded, y](int c) {
          return decoded.planes[c].data + static_cast<size_t>(y) * decoded.planes[c].stride;
        };
        if (channels == 3) {
          Interleave3(row(0), row(1), row(2), frame.width, out.data());
        } else {
          for (int c = 0; c < channels; ++c) {
            const uint8_t* in = row(c);
            for (int32_t x = 0; x < frame.width; ++x)
              out[static_cast<size_t>(x) * channels + c] = in[x];
          }
        }
        if (decoded.premultiplied) UnpremultiplyRow(out.data(), frame.width);
        sink.Row(out.data());
      }
      return;
    }
    // Little-endian samples of each plane's range, scaled to the full 16 bits.
    std::vector<uint16_t> out(samples);
    for (int32_t y = 0; y < last; ++y) {
      for (int c = 0; c < channels; ++c) {
        const Plane& plane = decoded.planes[c];
        const uint8_t* in = plane.data + static_cast<size_t>(y) * plane.stride;
        for (int32_t x = 0; x < frame.width; ++x) {
          out[static_cast<size_t>(x) * channels + c] =
              ToSixteenBits(uint32_t{in[2 * x]} | uint32_t{in[2 * x + 1]} << 8, plane.max);
        }
      }
      if (decoded.premultiplied) UnpremultiplyRow(out.data(), frame.width);
      sink.Row(out.data());
    }
  }

  // A new context that reads the bytes, which outlive it, in place.
  heif_error Read(std::span<const uint8_t> bytes) {
    context_.reset(heif_context_alloc());
    if (!context_) Fail("out of memory");
#if PIXLETTE_LIBHEIF_SECURITY_LIMITS
    // While the file is read: no declared size past what fits in the memory
    // limit at 4 bytes a pixel (areas by layout are checked below).
    LimitLibheif(context_.get(), DecoderMemoryLimit() / 4);
#else
    heif_context_set_maximum_image_size_limit(context_.get(), ReadSideLimit());
#endif
    // The caller's bytes outlive the decoder: libheif reads them in place.
    return heif_context_read_from_memory_without_copy(context_.get(), bytes.data(), bytes.size(),
                                                      nullptr);
  }

  std::span<const uint8_t> file_;
  // The copy libheif reads where it refused the file itself; empty otherwise.
  // Declared before the context, which reads it, so that it outlives it.
  std::vector<uint8_t> rewritten_;
  Context context_;
  Handle primary_;
  ThumbSize size_;
  heif_item_id primary_id_ = 0;
  std::vector<uint64_t> derived_items_;
  bool cut_short_ = false;  // the file ends inside one of its boxes
};

std::unique_ptr<PictureDecoder> OpenHeif(std::span<const uint8_t> data) {
  return std::make_unique<HeifDecoder>(data);
}

}  // namespace

// HEIC, HEIF and AVIF: one container, read by libheif, which turns the
// picture by its irot and imir boxes as it decodes.
extern const InputFormat kHeifInput = {"HEIF", "*.HEIC;*.HEIF;*.HIF;*.AVIF", HasHeifBrand, OpenHeif,
                                       nullptr, true};

}  // namespace pixlette
