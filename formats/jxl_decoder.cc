// JPEG XL originals through libjxl (Debian 12: 0.7; Debian 13: 0.11, whose
// colour calls lost an argument: the wrappers below take either). The first
// frame (of an animation, the first shown), as libjxl composes it, with its
// alpha straight; more than 8 bits as 16-bit samples.
//
// The codestream's orientation is part of the picture, not of its metadata:
// every viewer applies it. libjxl is told to leave the rows as coded, and the
// orientation is applied by the caller after the reduction (cheaper than
// turning the whole picture here), always, whatever --auto-orient says; an
// Exif box's orientation is never applied on top of it.
//
// Colours: a lossless picture (or a lossy one that keeps its original
// colour space) comes out in its own colours, with their ICC profile (or one
// libjxl makes of the encoded colour space; none for sRGB). A lossy (XYB)
// picture comes out in the colour space the file names where that is an
// encoded one; where it is an ICC profile, which libjxl 0.7 cannot convert
// into without a colour management system, in sRGB (libjxl 0.11 gives them
// in the profile itself, which then comes with them). PQ and HLG pictures are
// handed on as coded, at 16 bits, with their signal (and peak, as their
// largest sample shows it), which the drawing tone-maps to SDR.
//
// No reduction on load: libjxl 0.7 can stop once it has a lossy frame's DC
// (its 8 x 8 averages) and flush them as a picture, but only at full size,
// through its whole rendering, which costs as much processor time as the
// full decode of the benchmark's photographs and twice its instructions
// (docs/benchmarks.md); the flushed buffer is as large too.
//
// Rows: libjxl writes the frame into one buffer of 8- or 16-bit samples, at
// the size handed on; its rows go to the sink once it is done.
#include <dlfcn.h>
#include <jxl/decode.h>
#include <jxl/version.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/decoder.h"
#include "formats/registry.h"
#include "pixels/hdr_tone_map.h"

namespace pixlette {

extern const InputFormat kJxlInput;

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EPictureError(kJxlInput, reason); }

// libjxl is loaded when the first JPEG XL file is read, not as the program
// starts: the highway library under it calibrates its timer as it is loaded,
// some 3 ms of processor time, which every pixlette-thumbnailer process (one
// a file) would pay for a HEIC or a RAW file too. The calls' types are the
// header's, so that both libjxl versions' arguments hold.
#define PIXLETTE_JXL_CALLS(CALL)                                                              \
  CALL(JxlDecoderCreate) CALL(JxlDecoderDestroy) CALL(JxlDecoderSubscribeEvents)               \
  CALL(JxlDecoderSetKeepOrientation) CALL(JxlDecoderSetUnpremultiplyAlpha)                     \
  CALL(JxlDecoderSetPreferredColorProfile) CALL(JxlDecoderGetColorAsEncodedProfile)            \
  CALL(JxlDecoderGetICCProfileSize) CALL(JxlDecoderGetColorAsICCProfile)                       \
  CALL(JxlDecoderGetExtraChannelInfo) CALL(JxlDecoderSetInput) CALL(JxlDecoderCloseInput)      \
  CALL(JxlDecoderProcessInput) CALL(JxlDecoderGetBasicInfo) CALL(JxlDecoderImageOutBufferSize) \
  CALL(JxlDecoderSetImageOutBuffer) CALL(JxlDecoderSetDecompressBoxes)                         \
  CALL(JxlDecoderGetBoxType) CALL(JxlDecoderSetBoxBuffer) CALL(JxlDecoderReleaseBoxBuffer)

struct LibjxlCalls {
#define PIXLETTE_JXL_MEMBER(name) decltype(&::name) name = nullptr;
  PIXLETTE_JXL_CALLS(PIXLETTE_JXL_MEMBER)
#undef PIXLETTE_JXL_MEMBER
  std::string error;  // why the library could not be loaded, or empty
};

LibjxlCalls LoadLibjxl() {
  LibjxlCalls calls;
  // Kept for the rest of the process: nothing of it is ever unloaded.
  void* library = dlopen(PIXLETTE_LIBJXL_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    calls.error = why != nullptr ? why : PIXLETTE_LIBJXL_SONAME " cannot be loaded";
    return calls;
  }
#define PIXLETTE_JXL_LOOK_UP(name)                                            \
  calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));    \
  if (calls.name == nullptr && calls.error.empty()) {                         \
    calls.error = PIXLETTE_LIBJXL_SONAME " has no " #name;                    \
  }
  PIXLETTE_JXL_CALLS(PIXLETTE_JXL_LOOK_UP)
#undef PIXLETTE_JXL_LOOK_UP
  return calls;
}

// The library's calls, loaded once for the process; a library that cannot
// be loaded fails the file that needs it.
const LibjxlCalls& Jxl() {
  static const LibjxlCalls calls = LoadLibjxl();
  if (!calls.error.empty()) Fail("libjxl cannot be loaded: " + calls.error);
  return calls;
}

struct DecoderDestroy {
  void operator()(JxlDecoder* decoder) const { Jxl().JxlDecoderDestroy(decoder); }
};
using JxlHandle = std::unique_ptr<JxlDecoder, DecoderDestroy>;

// --- The calls whose arguments changed between libjxl 0.7 and 0.9.

bool EncodedProfile(const JxlDecoder* decoder, JxlColorProfileTarget target,
                    JxlColorEncoding* encoding) {
#if JPEGXL_NUMERIC_VERSION >= JPEGXL_COMPUTE_NUMERIC_VERSION(0, 9, 0)
  return Jxl().JxlDecoderGetColorAsEncodedProfile(decoder, target, encoding) == JXL_DEC_SUCCESS;
#else
  return Jxl().JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, target, encoding) == JXL_DEC_SUCCESS;
#endif
}

std::vector<uint8_t> IccProfile(const JxlDecoder* decoder, JxlColorProfileTarget target) {
  size_t size = 0;
#if JPEGXL_NUMERIC_VERSION >= JPEGXL_COMPUTE_NUMERIC_VERSION(0, 9, 0)
  if (Jxl().JxlDecoderGetICCProfileSize(decoder, target, &size) != JXL_DEC_SUCCESS ||
      size > LargestMetadataBlock()) {
    return {};
  }
  std::vector<uint8_t> icc(size);
  if (size == 0 ||
      Jxl().JxlDecoderGetColorAsICCProfile(decoder, target, icc.data(), icc.size()) != JXL_DEC_SUCCESS) {
    return {};
  }
#else
  if (Jxl().JxlDecoderGetICCProfileSize(decoder, nullptr, target, &size) != JXL_DEC_SUCCESS ||
      size > LargestMetadataBlock()) {
    return {};
  }
  std::vector<uint8_t> icc(size);
  if (size == 0 || Jxl().JxlDecoderGetColorAsICCProfile(decoder, nullptr, target, icc.data(),
                                                  icc.size()) != JXL_DEC_SUCCESS) {
    return {};
  }
#endif
  return icc;
}

// Whether the encoding is sRGB's (or grey with sRGB's curve): no profile is
// needed for it.
bool IsSrgb(const JxlColorEncoding& encoding) {
  const bool curve = encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
  const bool white = encoding.white_point == JXL_WHITE_POINT_D65;
  if (encoding.color_space == JXL_COLOR_SPACE_GRAY) return curve && white;
  return encoding.color_space == JXL_COLOR_SPACE_RGB && curve && white &&
         encoding.primaries == JXL_PRIMARIES_SRGB;
}

JxlColorEncoding Srgb(bool grey) {
  JxlColorEncoding srgb{};
  srgb.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
  srgb.white_point = JXL_WHITE_POINT_D65;
  srgb.primaries = JXL_PRIMARIES_SRGB;
  srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
  srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
  return srgb;
}

// The colours the rows come in: the profile of them (empty for sRGB), and
// for a PQ or HLG encoding its signal, which the drawing tone-maps.
struct Colours {
  SharedProfile icc_profile;
  HdrSignal hdr;
};

// An encoding's primaries as ITU-T H.273 numbers them: JPEG XL's own
// numbers are H.273's, but for P3, which is Display P3 with D65 white and
// DCI-P3 otherwise.
int CicpPrimaries(const JxlColorEncoding& encoding) {
  if (encoding.primaries == JXL_PRIMARIES_P3) {
    return encoding.white_point == JXL_WHITE_POINT_D65 ? 12 : 11;
  }
  return encoding.primaries == JXL_PRIMARIES_CUSTOM ? 2 : static_cast<int>(encoding.primaries);
}

// At the colour-encoding event: asks for the colours the rows are to come in
// (see the top of this file) and answers what they are.
Colours ChooseColours(JxlDecoder* decoder, const JxlBasicInfo& info) {
  JxlColorEncoding original{};
  const bool encoded = EncodedProfile(decoder, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &original);
  if (!info.uses_original_profile && !encoded) {
    const JxlColorEncoding srgb = Srgb(info.num_color_channels == 1);
    if (Jxl().JxlDecoderSetPreferredColorProfile(decoder, &srgb) != JXL_DEC_SUCCESS) {
      Fail("the picture's colours cannot be converted");
    }
  }
  Colours colours;
  JxlColorEncoding data{};
  if (EncodedProfile(decoder, JXL_COLOR_PROFILE_TARGET_DATA, &data)) {
    if (IsSrgb(data)) return colours;
    colours.hdr = HdrSignalOfCicp(CicpPrimaries(data), static_cast<int>(data.transfer_function));
  }
  colours.icc_profile = SharedProfile(IccProfile(decoder, JXL_COLOR_PROFILE_TARGET_DATA));
  return colours;
}

// What libjxl holds of a frame while it decodes, a pixel: planes of 32-bit
// floats for the colour and each extra channel (alpha) in the worst case (a
// frame that is referenced, blended or has patches keeps them whole), and
// the DC and the coefficient's own small images beside them.
constexpr uint64_t kLibjxlBytesPerSample = 4;

// What is known of a file after its header.
struct Header {
  JxlBasicInfo info{};
  Colours colours;  // of the rows, as ChooseColours answers
};

// A decoder subscribed to the events, told to keep the rows as coded and to
// hand alpha on straight.
JxlHandle Start(int events) {
  JxlHandle decoder(Jxl().JxlDecoderCreate(nullptr));
  if (!decoder) Fail("out of memory");
  if (Jxl().JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
      Jxl().JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      Jxl().JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS) {
    Fail("the decoder cannot be set up");
  }
  return decoder;
}

[[noreturn]] void FailOn(JxlDecoderStatus status) {
  if (status == JXL_DEC_NEED_MORE_INPUT) Fail("the file ends before its picture does");
  // libjxl 0.7 gives no reason.
  Fail("the codestream cannot be decoded");
}

void CheckMemory(const JxlBasicInfo& info) {
  const uint64_t pixels = uint64_t{info.xsize} * info.ysize;
  const uint64_t samples = info.num_color_channels + (info.alpha_bits > 0 ? 1 : 0);
  const uint64_t out_bytes = info.bits_per_sample > 8 ? 2 : 1;
  // The frame libjxl may hold, and the rows of ours in the worst case.
  const uint64_t per_pixel =
      uint64_t{info.num_color_channels + info.num_extra_channels} * kLibjxlBytesPerSample +
      samples * out_bytes;
  const uint64_t limit = DecoderMemoryLimit();
  if (pixels == 0 || pixels > limit / per_pixel) {
    Fail("the picture of " + std::to_string(info.xsize) + " x " + std::to_string(info.ysize) +
         " pixels needs more memory than the decoder memory limit of " + std::to_string(limit) +
         " bytes");
  }
}

// A bare codestream's signature, and the container's first box.
constexpr std::string_view kCodestreamSignature("\xFF\x0A", 2);
constexpr std::string_view kContainerSignature("\0\0\0\x0CJXL \r\n\x87\n", 12);

bool IsJxl(std::span<const uint8_t> head) {
  return HeadHolds(head, 0, kCodestreamSignature) || HeadHolds(head, 0, kContainerSignature);
}

// libjxl 0.7 prints its reason for an error of its interface (a file that
// is no JPEG XL, or that it was told is complete and then needs more of) on
// the standard error, which no call turns off. The signature is checked here
// first, and the input is never said to be complete where the rows are
// decoded: a file cut short then asks for more, which is a failure in our
// words alone.
void CheckSignature(std::span<const uint8_t> data) {
  if (IsJxl(data)) return;
  // A file shorter than a signature that it begins as.
  for (const std::string_view signature : {kCodestreamSignature, kContainerSignature}) {
    if (data.size() < signature.size() &&
        (data.empty() || std::memcmp(data.data(), signature.data(), data.size()) == 0)) {
      Fail("the file ends before its picture does");
    }
  }
  Fail("the file is not a JPEG XL file");
}

// A CMYK picture keeps its black in an extra channel, which libjxl hands
// on apart from the colour, in the ink of a CMYK profile: its colours would
// come out wrong as RGB, so it is refused.
void RefuseInk(const JxlDecoder* decoder, const JxlBasicInfo& info) {
  for (uint32_t i = 0; i < info.num_extra_channels; ++i) {
    JxlExtraChannelInfo channel{};
    if (Jxl().JxlDecoderGetExtraChannelInfo(decoder, i, &channel) == JXL_DEC_SUCCESS &&
        channel.type == JXL_CHANNEL_BLACK) {
      Fail("CMYK pictures are not supported");
    }
  }
}

Header ReadHeader(std::span<const uint8_t> data) {
  CheckSignature(data);
  const JxlHandle decoder = Start(JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING);
  Jxl().JxlDecoderSetInput(decoder.get(), data.data(), data.size());
  Header header;
  for (;;) {
    const JxlDecoderStatus status = Jxl().JxlDecoderProcessInput(decoder.get());
    if (status == JXL_DEC_BASIC_INFO) {
      if (Jxl().JxlDecoderGetBasicInfo(decoder.get(), &header.info) != JXL_DEC_SUCCESS) FailOn(status);
      CheckMemory(header.info);
      RefuseInk(decoder.get(), header.info);
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      header.colours = ChooseColours(decoder.get(), header.info);
      return header;
    } else {
      FailOn(status);
    }
  }
}

class JxlDecoderImpl final : public PictureDecoder {
 public:
  explicit JxlDecoderImpl(std::span<const uint8_t> data) : data_(data), header_(ReadHeader(data)) {
    const JxlBasicInfo& info = header_.info;
    size_ = {static_cast<int32_t>(info.xsize), static_cast<int32_t>(info.ysize)};
    if (size_.width <= 0 || size_.height <= 0) Fail("the picture has no size");
    orientation_ = info.orientation >= 1 && info.orientation <= 8 ? info.orientation : 1;
  }

  ThumbSize Size() const override { return size_; }
  int Orientation() const override { return orientation_; }

  MetadataBlocks Metadata() const override;

  void Decode(ThumbSize /*at_least: no reduction on load*/, FrameSink& sink) override {
    const JxlBasicInfo& info = header_.info;
    CheckMemory(info);
    const int channels = static_cast<int>(info.num_color_channels) + (info.alpha_bits > 0 ? 1 : 0);
    const bool hdr = header_.colours.hdr.Hdr();
    // An HDR picture's coded light is tone-mapped at 16 bits.
    const bool sixteen = info.bits_per_sample > 8 || hdr;
    const JxlPixelFormat format{static_cast<uint32_t>(channels),
                                sixteen ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const JxlHandle decoder = Start(JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE);
    Jxl().JxlDecoderSetInput(decoder.get(), data_.data(), data_.size());
    // libjxl writes the frame into one buffer of the rows' samples: given
    // rows through its callback instead, libjxl 0.7 first makes a copy of
    // the whole frame in floats, four times as large.
    std::vector<uint8_t> pixels;
    for (bool done = false; !done;) {
      const JxlDecoderStatus status = Jxl().JxlDecoderProcessInput(decoder.get());
      switch (status) {
        case JXL_DEC_COLOR_ENCODING:
          // The same choice as the header's: the profile is known already.
          ChooseColours(decoder.get(), info);
          break;
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
          size_t bytes = 0;
          if (Jxl().JxlDecoderImageOutBufferSize(decoder.get(), &format, &bytes) != JXL_DEC_SUCCESS ||
              bytes !=
                  static_cast<size_t>(size_.width) * size_.height * channels * (sixteen ? 2 : 1)) {
            Fail("the frame is not of the picture's size");
          }
          pixels.resize(bytes);
          if (Jxl().JxlDecoderSetImageOutBuffer(decoder.get(), &format, pixels.data(), bytes) !=
              JXL_DEC_SUCCESS) {
            Fail("the decoder cannot hand on rows");
          }
          break;
        }
        case JXL_DEC_FULL_IMAGE:
          done = true;  // the first frame shown: nothing after it is decoded
          break;
        default:
          FailOn(status);
      }
    }

    DecodedFrame frame;
    frame.width = size_.width;
    frame.height = size_.height;
    frame.channels = channels;
    frame.bits = sixteen ? 16 : 8;
    frame.icc_profile = header_.colours.icc_profile;
    frame.hdr = header_.colours.hdr;
    if (hdr) frame.hdr.peak_luminance = PeakOf(pixels, channels, info.num_color_channels);
    const auto [first, wanted_end] = sink.Start(frame);
    (void)first;  // decoded whole by now: nothing to skip
    const int32_t end = std::clamp(wanted_end, 0, frame.height);
    const size_t stride = pixels.size() / static_cast<size_t>(size_.height);
    for (int32_t y = 0; y < end; ++y) sink.Row(pixels.data() + stride * static_cast<size_t>(y));
  }

 private:
  // The peak of an HDR picture, as its largest colour sample shows it.
  double PeakOf(const std::vector<uint8_t>& pixels, int channels, uint32_t colours) const {
    const auto* samples = reinterpret_cast<const uint16_t*>(pixels.data());
    const size_t count = pixels.size() / 2;
    uint16_t largest = 0;
    for (size_t i = 0; i < count; i += static_cast<size_t>(channels)) {
      for (uint32_t c = 0; c < colours; ++c) largest = std::max(largest, samples[i + c]);
    }
    return PeakOfLargestSample(header_.colours.hdr.transfer, largest);
  }

  std::span<const uint8_t> data_;
  Header header_;
  ThumbSize size_;
  int orientation_ = 1;
};

// The file's first Exif box (after the offset to its TIFF header) and first
// XMP box, brotli-compressed ones too, and the profile the rows are in.
MetadataBlocks JxlDecoderImpl::Metadata() const {
  MetadataBlocks blocks;
  // An HDR picture's thumbnail is tone-mapped: no profile of the HDR colours.
  if (!header_.colours.hdr.Hdr()) {
    blocks.icc.assign(header_.colours.icc_profile.begin(), header_.colours.icc_profile.end());
  }
  const JxlHandle decoder = Start(JXL_DEC_BOX);
  if (Jxl().JxlDecoderSetDecompressBoxes(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS) return blocks;
  Jxl().JxlDecoderSetInput(decoder.get(), data_.data(), data_.size());
  Jxl().JxlDecoderCloseInput(decoder.get());
  std::string* into = nullptr;  // the block of the box being read
  std::string box;
  const auto finish_box = [&] {
    if (into == nullptr) return;
    box.resize(box.size() - Jxl().JxlDecoderReleaseBoxBuffer(decoder.get()));
    *into = std::move(box);
    into = nullptr;
  };
  for (;;) {
    const JxlDecoderStatus status = Jxl().JxlDecoderProcessInput(decoder.get());
    if (status == JXL_DEC_BOX) {
      finish_box();
      if (!blocks.exif.empty() && !blocks.xmp.empty()) break;
      JxlBoxType type{};
      if (Jxl().JxlDecoderGetBoxType(decoder.get(), type, JXL_TRUE) != JXL_DEC_SUCCESS) break;
      const std::string_view name(type, 4);
      std::string* block = name == "Exif" && blocks.exif.empty()  ? &blocks.exif
                           : name == "xml " && blocks.xmp.empty() ? &blocks.xmp
                                                                  : nullptr;
      if (block == nullptr) continue;
      box.assign(64 * 1024, '\0');
      if (Jxl().JxlDecoderSetBoxBuffer(decoder.get(), reinterpret_cast<uint8_t*>(box.data()),
                                 box.size()) != JXL_DEC_SUCCESS) {
        break;
      }
      into = block;
    } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT && into != nullptr) {
      const size_t used = box.size() - Jxl().JxlDecoderReleaseBoxBuffer(decoder.get());
      if (box.size() >= LargestMetadataBlock()) {
        into = nullptr;  // too large to carry: left out
        box.clear();
        continue;
      }
      box.resize(std::min(box.size() * 2, LargestMetadataBlock()));
      Jxl().JxlDecoderSetBoxBuffer(decoder.get(), reinterpret_cast<uint8_t*>(box.data()) + used,
                             box.size() - used);
    } else if (status == JXL_DEC_SUCCESS) {
      finish_box();
      break;
    } else {
      break;  // a damaged file fails its decode, not this
    }
  }
  // The Exif box starts with the offset of its TIFF header.
  if (blocks.exif.size() >= 4) {
    const size_t offset = size_t{uint8_t(blocks.exif[0])} << 24 |
                          size_t{uint8_t(blocks.exif[1])} << 16 |
                          size_t{uint8_t(blocks.exif[2])} << 8 | uint8_t(blocks.exif[3]);
    blocks.exif = offset <= blocks.exif.size() - 4 ? blocks.exif.substr(4 + offset) : "";
  } else {
    blocks.exif.clear();
  }
  return blocks;
}

std::unique_ptr<PictureDecoder> OpenJxl(std::span<const uint8_t> data) {
  return std::make_unique<JxlDecoderImpl>(data);
}

// A bare codestream or the ISO-BMFF container.
}  // namespace

// Held in memory: libjxl takes the whole file. Its codestream's orientation
// is always applied.
extern const InputFormat kJxlInput = {"JPEG XL", "*.JXL", IsJxl, OpenJxl, nullptr, true};

}  // namespace pixlette
