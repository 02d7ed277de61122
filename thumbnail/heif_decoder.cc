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
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
      Fail("the picture of " + std::to_string(size.width) + " x " + std::to_string(size.height) +
           " pixels needs more memory than the decoder memory limit of " + std::to_string(limit) +
           " bytes");
    }
  }
}

// libheif 1.15's size limit is a limit on either side, checked against every
// item's declared size as the file is read and against a grid's or overlay's
// canvas as it is decoded. While reading: no side longer than the pixels
// that fit in the memory limit at 4 bytes each. (Areas are checked here:
// CheckMemory, CheckDerivedCanvases; DecodeSideLimit follows.)
int32_t ReadSideLimit() {
  const uint64_t pixels = DecoderMemoryLimit() / 4;
  return static_cast<int32_t>(std::clamp<uint64_t>(pixels, 1, kLibheifLargestSide));
}

// --- The canvases of grids and overlays.
// libheif 1.15 allocates a grid's or an overlay's canvas at the size the
// item's own description gives, checked against nothing but its side limit:
// a damaged file may declare a small picture whose grid asks for 30000 x
// 30000 pixels. libheif offers no access to that description, so the few
// boxes that lead to it are read here, every read bounds-checked.

constexpr uint32_t FourCc(const char (&name)[5]) {
  return uint32_t{static_cast<uint8_t>(name[0])} << 24 |
         uint32_t{static_cast<uint8_t>(name[1])} << 16 |
         uint32_t{static_cast<uint8_t>(name[2])} << 8 | static_cast<uint8_t>(name[3]);
}

// Big-endian fields read from the front of some bytes, failing rather than
// reading past their end.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : rest_(bytes) {}
  // A field of 0 to 8 bytes (0: the value 0).
  bool Take(size_t bytes, uint64_t& value) {
    if (bytes > 8 || rest_.size() < bytes) return false;
    value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | rest_[i];
    rest_ = rest_.subspan(bytes);
    return true;
  }
  bool Skip(size_t bytes) {
    if (rest_.size() < bytes) return false;
    rest_ = rest_.subspan(bytes);
    return true;
  }
  std::span<const uint8_t> Rest() const { return rest_; }

 private:
  std::span<const uint8_t> rest_;
};

struct Box {
  uint32_t type = 0;
  std::span<const uint8_t> body;
};

// Takes the first box off `rest`; false at the end or at a box that does not
// fit in what is left.
bool NextBox(std::span<const uint8_t>& rest, Box& box) {
  Cursor cursor(rest);
  uint64_t size = 0, type = 0;
  if (!cursor.Take(4, size) || !cursor.Take(4, type)) return false;
  uint64_t header = 8;
  if (size == 1) {
    if (!cursor.Take(8, size)) return false;
    header = 16;
  } else if (size == 0) {
    size = rest.size();
  }
  if (size < header || size > rest.size()) return false;
  box.type = static_cast<uint32_t>(type);
  box.body = rest.subspan(header, size - header);
  rest = rest.subspan(size);
  return true;
}

std::span<const uint8_t> FindBox(std::span<const uint8_t> boxes, uint32_t type) {
  Box box;
  while (NextBox(boxes, box)) {
    if (box.type == type) return box.body;
  }
  return {};
}

struct DerivedItem {
  uint64_t id = 0;
  uint32_t type = 0;  // grid or iovl
};

// The grids and overlays among the items the iinf box lists.
std::vector<DerivedItem> DerivedItems(std::span<const uint8_t> iinf) {
  Cursor cursor(iinf);
  uint64_t version = 0;
  if (!cursor.Take(1, version) || !cursor.Skip(3) || !cursor.Skip(version == 0 ? 2 : 4)) {
    return {};
  }
  std::vector<DerivedItem> items;
  std::span<const uint8_t> entries = cursor.Rest();
  for (Box box; NextBox(entries, box);) {
    if (box.type != FourCc("infe")) continue;
    Cursor entry(box.body);
    uint64_t entry_version = 0, id = 0, type = 0;
    if (!entry.Take(1, entry_version) || entry_version < 2 || !entry.Skip(3) ||
        !entry.Take(entry_version == 2 ? 2 : 4, id) || !entry.Skip(2) || !entry.Take(4, type)) {
      continue;
    }
    if (type == FourCc("grid") || type == FourCc("iovl")) {
      items.push_back({id, static_cast<uint32_t>(type)});
    }
  }
  return items;
}

// The first `count` bytes of an item's data (fewer where it is shorter), from
// the extents its iloc entry gives: in the file, or in the idat box. The
// entry is read as libheif 1.15 reads it, whose view decides what it
// allocates: a field size other than 4 or 8 bytes reads no bytes (the value
// 0), only version 2 has extent indices, and the data reference is not
// looked at.
std::optional<std::vector<uint8_t>> ItemHead(std::span<const uint8_t> file,
                                             std::span<const uint8_t> iloc,
                                             std::span<const uint8_t> idat, uint64_t id,
                                             size_t count) {
  Cursor cursor(iloc);
  auto field = [&cursor](uint64_t size, uint64_t& value) {
    return cursor.Take(size == 4 || size == 8 ? size : 0, value);
  };
  uint64_t version = 0, sizes = 0, items = 0;
  if (!cursor.Take(1, version) || !cursor.Skip(3) || !cursor.Take(2, sizes) ||
      !cursor.Take(version < 2 ? 2 : 4, items)) {
    return std::nullopt;
  }
  const uint64_t offset_size = sizes >> 12 & 15, length_size = sizes >> 8 & 15;
  const uint64_t base_size = sizes >> 4 & 15, index_size = version > 1 ? sizes & 15 : 0;
  for (uint64_t i = 0; i < items; ++i) {
    uint64_t item = 0, method = 0, reference = 0, base = 0, extents = 0;
    if (!cursor.Take(version < 2 ? 2 : 4, item) || (version >= 1 && !cursor.Take(2, method)) ||
        !cursor.Take(2, reference) || !field(base_size, base) || !cursor.Take(2, extents)) {
      return std::nullopt;
    }
    method &= 15;
    std::vector<uint8_t> head;
    for (uint64_t e = 0; e < extents; ++e) {
      uint64_t index = 0, offset = 0, length = 0;
      if (!field(index_size, index) || !field(offset_size, offset) || !field(length_size, length)) {
        return std::nullopt;
      }
      if (item != id || head.size() >= count) continue;
      if (method > 1) return std::nullopt;  // libheif 1.15 refuses these
      // libheif reads an idat item from the file where the idat's data
      // begin, up to as far as the whole box is long, header included: a
      // few bytes past its end.
      std::span<const uint8_t> source = file;
      if (method == 1) {
        if (idat.data() == nullptr) return std::nullopt;  // no idat box
        const auto idat_start = static_cast<size_t>(idat.data() - file.data());
        source = file.subspan(idat_start, std::min(idat.size() + 16, file.size() - idat_start));
      }
      const uint64_t start = base + offset;
      if (start < base || start > source.size()) return std::nullopt;
      uint64_t available = source.size() - start;
      if (length != 0) available = std::min(available, length);
      const auto take = static_cast<size_t>(std::min<uint64_t>(available, count - head.size()));
      const auto from = source.begin() + static_cast<ptrdiff_t>(start);
      head.insert(head.end(), from, from + static_cast<ptrdiff_t>(take));
    }
    if (item == id) return head;
  }
  return std::nullopt;
}

// The canvas a grid's or an overlay's description asks for.
std::optional<std::pair<uint64_t, uint64_t>> CanvasOf(const DerivedItem& item,
                                                      std::span<const uint8_t> description) {
  Cursor cursor(description);
  uint64_t version = 0, flags = 0, width = 0, height = 0;
  // A grid's rows and columns, an overlay's fill colour: 16-bit red, green,
  // blue and alpha.
  const size_t before_size = item.type == FourCc("grid") ? 2 : 8;
  if (!cursor.Take(1, version) || !cursor.Take(1, flags) || !cursor.Skip(before_size)) {
    return std::nullopt;
  }
  const size_t size_field = (flags & 1) != 0 ? 4 : 2;  // the width and height
  if (!cursor.Take(size_field, width) || !cursor.Take(size_field, height)) return std::nullopt;
  return std::pair{width, height};
}

// Refuses a file with a grid or an overlay whose canvas would not fit in the
// memory limit; answers the longest side of those canvases (0 for none). A
// description that cannot be read here is left to libheif, which then fails
// on it too (and DecodeSideLimit still bounds it).
uint64_t CheckDerivedCanvases(std::span<const uint8_t> file, const Layout& layout) {
  const std::span<const uint8_t> meta = FindBox(file, FourCc("meta"));
  if (meta.size() < 4) return 0;
  const std::span<const uint8_t> boxes = meta.subspan(4);
  const std::span<const uint8_t> iloc = FindBox(boxes, FourCc("iloc"));
  const std::span<const uint8_t> idat = FindBox(boxes, FourCc("idat"));
  const uint64_t limit = DecoderMemoryLimit();
  uint64_t longest = 0;
  for (const DerivedItem& item : DerivedItems(FindBox(boxes, FourCc("iinf")))) {
    // The longest description: an overlay's with 32-bit sizes.
    const auto description = ItemHead(file, iloc, idat, item.id, 18);
    const auto canvas = description ? CanvasOf(item, *description) : std::nullopt;
    if (!canvas) continue;
    if (canvas->first * canvas->second > limit / DecodeBytesPerPixel(layout)) {
      Fail("a canvas of " + std::to_string(canvas->first) + " x " + std::to_string(canvas->second) +
           " pixels needs more memory than the decoder memory limit of " + std::to_string(limit) +
           " bytes");
    }
    longest = std::max({longest, canvas->first, canvas->second});
  }
  return longest;
}

// The side limit for decoding, once the canvases the file describes are
// known to fit: should libheif find a description that was not read here,
// its canvas still fits the memory limit as a square, unless the file also
// has a longer canvas of its own (a panorama), whose side it may not exceed.
int32_t DecodeSideLimit(uint64_t longest_canvas_side, const Layout& layout) {
  const auto square_side = static_cast<uint64_t>(
      std::sqrt(static_cast<double>(DecoderMemoryLimit() / DecodeBytesPerPixel(layout))));
  // libheif refuses a canvas side equal to the limit.
  return static_cast<int32_t>(
      std::clamp<uint64_t>(std::max(square_side, longest_canvas_side + 1), 1, kLibheifLargestSide));
}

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
    const uint64_t longest_canvas_side = CheckDerivedCanvases(data, LayoutOf(primary_.get()));
    heif_context_set_maximum_image_size_limit(
        context_.get(), DecodeSideLimit(longest_canvas_side, LayoutOf(primary_.get())));
  }

  ThumbSize Size() const override { return size_; }

  // The irot/imir boxes are applied by the decode; the EXIF orientation the
  // file may also carry describes the same turn and is not applied again.
  int Orientation() const override { return 1; }

  // The first Exif item (after the offset to its TIFF header) and the first
  // XMP item of the picture, and its own profile (never one standing for an
  // nclx box). An item larger than LargestMetadataBlock() is passed over.
  MetadataBlocks Metadata() const override {
    MetadataBlocks blocks;
    const heif_image_handle* handle = primary_.get();
    for (const char* type : {"Exif", "mime"}) {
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

    // Planar RGB: libheif's one conversion from its YCbCr planes. Asked for
    // interleaved rows, it makes these planes first and then a second whole
    // picture of them; the rows are interleaved here one at a time instead.
    const DecodingOptions options(heif_decoding_options_alloc());
    if (!options) Fail("out of memory");
    // Transformations stay on (the default): the planes come out turned.
    heif_image* raw = nullptr;
    Check(heif_decode_image(handle, &raw, heif_colorspace_RGB, heif_chroma_444, options.get()));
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
        for (int c = 0; c < channels; ++c) {
          const Plane& plane = decoded.planes[c];
          const uint8_t* in = plane.data + static_cast<size_t>(y) * plane.stride;
          for (int32_t x = 0; x < frame.width; ++x)
            out[static_cast<size_t>(x) * channels + c] = in[x];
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

  Context context_;
  Handle primary_;
  ThumbSize size_;
};

}  // namespace

std::unique_ptr<PictureDecoder> OpenHeifDecoder(std::span<const uint8_t> data) {
  return std::make_unique<HeifDecoder>(data);
}

}  // namespace pixlette
