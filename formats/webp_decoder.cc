// WebP originals through libwebp: lossy (VP8, with or without its ALPH
// chunk), lossless (VP8L), and the first frame of an animation. The file is
// taken apart by libwebp's demuxer, which also yields the ICCP and EXIF
// chunks; the frame's bitstream is then decoded whole into one buffer of
// 8-bit RGB or RGBA, whose rows go to the sink.
//
// libwebp writes only into a buffer that holds the whole output, incremental
// decoder or not, so the rows cannot be streamed in less memory than that
// buffer; reducing on load (libwebp's scaled decode) is what keeps it small.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "formats/decoder.h"
#include "metadata/exif.h"

namespace pixlette {

extern const InputFormat kWebpInput;

namespace {

[[noreturn]] void Fail(const std::string& reason, PictureFault fault = PictureFault::kDamaged) {
  throw EPictureError(kWebpInput, reason, fault);
}

// libwebp reports a status code, not a text: its name, as libwebp's own
// tools print it, in words.
const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OK:
      return "ok";
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
      return "suspended";
    case VP8_STATUS_USER_ABORT:
      return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
  }
  return "unknown status";
}

// What a status says is wrong with the file.
PictureFault FaultOf(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return PictureFault::kCutShort;
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return PictureFault::kUnsupported;
    case VP8_STATUS_OUT_OF_MEMORY:
      return PictureFault::kTooLarge;
    default:
      return PictureFault::kDamaged;
  }
}

// Fails with the status's text and fault.
[[noreturn]] void Fail(VP8StatusCode status) { Fail(StatusText(status), FaultOf(status)); }

struct DemuxerDeleter {
  void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};
using DemuxerPtr = std::unique_ptr<WebPDemuxer, DemuxerDeleter>;

// A demuxer's frame, released with the object.
class FrameIterator {
 public:
  FrameIterator() { std::memset(&iterator_, 0, sizeof iterator_); }
  ~FrameIterator() { WebPDemuxReleaseIterator(&iterator_); }
  FrameIterator(const FrameIterator&) = delete;
  FrameIterator& operator=(const FrameIterator&) = delete;
  WebPIterator* operator->() { return &iterator_; }
  WebPIterator* get() { return &iterator_; }

 private:
  WebPIterator iterator_;
};

// The payload of a demuxer's chunk of one kind (the first of them), copied
// out; empty when the file has none, or when it is larger than
// LargestMetadataBlock().
std::vector<uint8_t> ChunkPayload(const WebPDemuxer* demuxer, const char fourcc[4]) {
  WebPChunkIterator chunk;
  std::memset(&chunk, 0, sizeof chunk);
  std::vector<uint8_t> payload;
  if (WebPDemuxGetChunk(demuxer, fourcc, 1, &chunk) && chunk.chunk.size <= LargestMetadataBlock()) {
    payload.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
  }
  WebPDemuxReleaseChunkIterator(&chunk);
  return payload;
}

// A decoder configuration whose output buffer, if libwebp allocated one, is
// freed with the object (ours is external: freeing it is then a no-op).
class DecoderConfig {
 public:
  DecoderConfig() {
    if (!WebPInitDecoderConfig(&config_)) Fail("libwebp version mismatch");
  }
  ~DecoderConfig() { WebPFreeDecBuffer(&config_.output); }
  DecoderConfig(const DecoderConfig&) = delete;
  DecoderConfig& operator=(const DecoderConfig&) = delete;
  WebPDecoderConfig* operator->() { return &config_; }
  WebPDecoderConfig* get() { return &config_; }

 private:
  WebPDecoderConfig config_;
};

// What libwebp holds besides the output buffer for each pixel of a frame's
// width: its row caches and the rescaler's rows, a few dozen bytes a column.
constexpr uint64_t kRowBytesPerColumn = 128;

class WebpDecoder final : public PictureDecoder {
 public:
  explicit WebpDecoder(std::span<const uint8_t> data) {
    const WebPData whole{data.data(), data.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSING_HEADER;
    demuxer_.reset(WebPDemuxPartial(&whole, &state));
    if (state == WEBP_DEMUX_PARSE_ERROR) Fail("the file's chunks cannot be parsed");
    if (demuxer_ == nullptr || state != WEBP_DEMUX_DONE) {
      Fail("not enough data", PictureFault::kCutShort);
    }

    canvas_ = {static_cast<int32_t>(WebPDemuxGetI(demuxer_.get(), WEBP_FF_CANVAS_WIDTH)),
               static_cast<int32_t>(WebPDemuxGetI(demuxer_.get(), WEBP_FF_CANVAS_HEIGHT))};
    animated_ = (WebPDemuxGetI(demuxer_.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0;

    // The first frame: the picture itself, or the start of the animation.
    FrameIterator frame;
    if (!WebPDemuxGetFrame(demuxer_.get(), 1, frame.get()) || !frame->complete) {
      Fail("no picture in the file");
    }
    bitstream_ = frame->fragment;
    placed_ = {frame->x_offset, frame->y_offset, frame->width, frame->height};
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bitstream_.bytes, bitstream_.size, &features);
    if (status != VP8_STATUS_OK) Fail(status);
    if (features.width != placed_.width || features.height != placed_.height || placed_.x < 0 ||
        placed_.y < 0 || placed_.x + placed_.width > canvas_.width ||
        placed_.y + placed_.height > canvas_.height) {
      Fail("the first frame does not lie on the canvas");
    }
    lossless_ = features.format == 2;
    frame_alpha_ = features.has_alpha != 0;
    // An animation's canvas starts transparent: where its first frame does
    // not reach, it stays so (the ANIM chunk's background colour is a hint
    // that libwebp's own animation decoder and browsers leave aside).
    channels_ = frame_alpha_ || !Covers() ? 4 : 3;

    icc_profile_ = SharedProfile(ChunkPayload(demuxer_.get(), "ICCP"));
    const std::vector<uint8_t> exif = ChunkPayload(demuxer_.get(), "EXIF");
    if (!exif.empty()) orientation_ = TiffOrientation(exif.data(), exif.size());

    // The least any decode of the picture takes: at the smallest size it can
    // be reduced to.
    CheckMemory(Reducible() ? ThumbSize{1, 1} : canvas_);
  }

  ThumbSize Size() const override { return canvas_; }
  int Orientation() const override { return orientation_; }

  MetadataBlocks Metadata() const override {
    MetadataBlocks blocks;
    for (auto [fourcc, block] : {std::pair{"EXIF", &blocks.exif}, std::pair{"XMP ", &blocks.xmp}}) {
      const std::vector<uint8_t> payload = ChunkPayload(demuxer_.get(), fourcc);
      block->assign(payload.begin(), payload.end());
    }
    const std::span<const uint8_t> icc = icc_profile_.Bytes();
    blocks.icc.assign(icc.begin(), icc.end());
    return blocks;
  }

  void Decode(ThumbSize at_least, FrameSink& sink) override {
    const ThumbSize size = OutputSize(at_least);
    CheckMemory(size);
    // The frame at the output size: the whole picture, or an animation's
    // first frame at its place on the canvas (never reduced).
    const bool reduced = size != canvas_;
    const int32_t frame_width = reduced ? size.width : placed_.width;
    const int32_t frame_height = reduced ? size.height : placed_.height;
    const size_t stride = static_cast<size_t>(frame_width) * channels_;
    const size_t bytes = stride * static_cast<size_t>(frame_height);
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[bytes]);
    if (pixels == nullptr) Fail(VP8_STATUS_OUT_OF_MEMORY);

    DecoderConfig config;
    config->output.colorspace = channels_ == 4 ? MODE_RGBA : MODE_RGB;
    config->output.is_external_memory = 1;
    config->output.u.RGBA.rgba = pixels.get();
    config->output.u.RGBA.stride = static_cast<int>(stride);
    config->output.u.RGBA.size = bytes;
    if (reduced) {
      config->options.use_scaling = 1;
      config->options.scaled_width = size.width;
      config->options.scaled_height = size.height;
    }
    const VP8StatusCode status = WebPDecode(bitstream_.bytes, bitstream_.size, config.get());
    if (status != VP8_STATUS_OK) Fail(status);

    DecodedFrame decoded;
    decoded.width = size.width;
    decoded.height = size.height;
    decoded.channels = channels_;
    decoded.bits = 8;
    decoded.icc_profile = icc_profile_;
    const auto [first, wanted_end] = sink.Start(decoded);
    (void)first;  // every row is decoded by then: nothing to skip
    const int32_t end = std::clamp(wanted_end, 0, size.height);

    if (reduced || Covers()) {
      for (int32_t y = 0; y < end; ++y) sink.Row(pixels.get() + stride * static_cast<size_t>(y));
      return;
    }
    // The first frame on its transparent canvas, a row at a time.
    std::vector<uint8_t> row(static_cast<size_t>(canvas_.width) * channels_, 0);
    uint8_t* const frame_in_row = row.data() + static_cast<size_t>(placed_.x) * channels_;
    for (int32_t y = 0; y < end; ++y) {
      const bool inside = y >= placed_.y && y < placed_.y + placed_.height;
      if (inside) {
        std::memcpy(frame_in_row, pixels.get() + stride * static_cast<size_t>(y - placed_.y),
                    stride);
      } else if (y == placed_.y + placed_.height) {
        std::fill(frame_in_row, frame_in_row + stride, uint8_t{0});
      }
      sink.Row(row.data());
    }
  }

 private:
  // Whether libwebp's scaled decode may reduce the picture. Not for an
  // animation (its frames lie at offsets of the canvas), nor for a lossy
  // picture with alpha: libwebp reduces the colour of its rows without
  // weighing it by the alpha, so the colour hidden under transparent pixels
  // bleeds into the edges of what is seen (by up to 150 levels of 255 at a
  // quarter of the size, for cwebp's output). Lossless pictures are reduced
  // with their colour weighed by alpha.
  bool Reducible() const { return !animated_ && (lossless_ || !frame_alpha_); }

  // The size of the rows Decode hands on: the smallest that is at least
  // at_least in each direction and keeps the picture's aspect ratio (a side
  // rounded up), or the picture's own size when it is no larger than that or
  // the picture cannot be reduced.
  ThumbSize OutputSize(ThumbSize at_least) const {
    const int64_t least_width = std::max(at_least.width, 1);
    const int64_t least_height = std::max(at_least.height, 1);
    const int64_t width = canvas_.width;
    const int64_t height = canvas_.height;
    if (!Reducible() || least_width >= width || least_height >= height) return canvas_;
    // Whichever side needs the larger scale sets it; the other follows.
    if (least_width * height >= least_height * width) {
      return {static_cast<int32_t>(least_width),
              static_cast<int32_t>((least_width * height + width - 1) / width)};
    }
    return {static_cast<int32_t>((least_height * width + height - 1) / height),
            static_cast<int32_t>(least_height)};
  }

  bool Covers() const { return placed_ == PixelRect{0, 0, canvas_.width, canvas_.height}; }

  // Raises EPictureError when decoding to `size` takes more than the decoder
  // memory limit. Counted: the rows at that size, all of them, as they are
  // handed on: our buffer holds them, except for an animation whose first
  // frame leaves part of the canvas uncovered, where it holds the frame and
  // one row of the canvas, but the sink takes the canvas (a crafted file can
  // put a frame of a few pixels on a canvas of billions); and what libwebp
  // allocates inside: a lossless frame is decoded whole at 4 bytes a pixel,
  // a lossy frame's alpha plane takes 1 byte a pixel, and up to 4 more while
  // it is decoded where it is compressed losslessly; and the profile held.
  void CheckMemory(ThumbSize size) const {
    const uint64_t frame_pixels = uint64_t(placed_.width) * uint64_t(placed_.height);
    uint64_t bytes = uint64_t(size.width) * uint64_t(size.height) * channels_ +
                     kRowBytesPerColumn * uint64_t(placed_.width) + icc_profile_.size();
    if (size == canvas_ && !Covers()) bytes += frame_pixels * channels_;
    if (lossless_) {
      bytes += frame_pixels * 4;
    } else if (frame_alpha_) {
      bytes += frame_pixels * 5;
    }
    const size_t limit = DecoderMemoryLimit();
    if (bytes > limit) {
      throw EPictureError(kWebpInput,
                          "decoding at " + std::to_string(size.width) + " x " +
                              std::to_string(size.height) + " needs " + std::to_string(bytes) +
                              " bytes, more than the decoder memory limit of " +
                              std::to_string(limit),
                          uint64_t{bytes});
    }
  }

  DemuxerPtr demuxer_;
  ThumbSize canvas_;
  bool animated_ = false;
  // The first frame's bitstream (ALPH and VP8, or VP8L), within the file's
  // bytes, and where it lies on the canvas.
  WebPData bitstream_{};
  PixelRect placed_;
  bool lossless_ = false;
  bool frame_alpha_ = false;  // the frame's own alpha: an ALPH chunk, or VP8L's
  int channels_ = 3;
  int orientation_ = 1;
  SharedProfile icc_profile_;
};

std::unique_ptr<PictureDecoder> OpenWebp(std::span<const uint8_t> data) {
  return std::make_unique<WebpDecoder>(data);
}

// A RIFF file of form WEBP.
bool IsWebp(std::span<const uint8_t> head) {
  return HeadHolds(head, 0, "RIFF") && HeadHolds(head, 8, "WEBP");
}

}  // namespace

extern const InputFormat kWebpInput = {"WebP", "*.WEBP", IsWebp, OpenWebp, nullptr, false};

}  // namespace pixlette
