// GIF originals through giflib (Debian 12: 5.2): the first frame laid on the
// logical screen, and nothing after it decoded. giflib reads the records one
// after another; the decoder stops at the first image: its offset on the
// screen, its own or the global colour table, the transparent index of the
// graphic control extension before it, and its rows, interlaced or not.
//
// Where the first frame does not cover the screen, or has a transparent
// index, the picture has alpha: what the frame leaves uncovered or
// transparent is laid on the drawing's background, as a browser shows it on
// the page (the screen's own background colour index is a relic that
// browsers leave aside). What of the frame lies outside the screen is not
// seen. Only the first image is drawn: images that follow it without a
// delay (a still picture in more than 256 colours, in parts) are left out
// with everything after it.
//
// giflib reports errors by return value and an error code in its handle:
// nothing jumps, and every failure becomes one EPictureError here.
#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/decoder.h"
#include "formats/registry.h"

namespace pixlette {

extern const InputFormat kGifInput;

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EPictureError(kGifInput, reason); }

// giflib's own words for its error codes, with what giflib 5.2 leaves
// unsaid.
[[noreturn]] void FailWith(int code) {
  const char* text = GifErrorString(code);
  Fail(text != nullptr ? text : "error " + std::to_string(code));
}

// The file's bytes, read by giflib from the front.
struct Input {
  std::span<const uint8_t> data;
  size_t offset = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
  auto* input = static_cast<Input*>(gif->UserData);
  const size_t wanted = static_cast<size_t>(std::max(length, 0));
  const size_t take = std::min(wanted, input->data.size() - input->offset);
  if (take == 0) return 0;  // also for no bytes at all, whose pointer may be null
  std::memcpy(out, input->data.data() + input->offset, take);
  input->offset += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// A reader stopped at the first image's rows: the screen, the records
// before the image read, its descriptor and colour table known.
struct Reader {
  std::unique_ptr<Input> input;  // giflib keeps a pointer to it
  GifHandle gif;
  int transparent = NO_TRANSPARENT_COLOR;
};

Reader OpenAtFirstImage(std::span<const uint8_t> data) {
  Reader reader;
  reader.input = std::make_unique<Input>(Input{data});
  int error = 0;
  reader.gif.reset(DGifOpen(reader.input.get(), ReadBytes, &error));
  if (!reader.gif) FailWith(error);
  GifFileType* gif = reader.gif.get();
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) FailWith(gif->Error);
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) FailWith(gif->Error);
      return reader;
    }
    if (record == TERMINATE_RECORD_TYPE) Fail("the file holds no picture");
    if (record != EXTENSION_RECORD_TYPE) Fail("the file's records cannot be read");
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) FailWith(gif->Error);
    // The graphic control extension that comes last before the image counts.
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
      GraphicsControlBlock control{};
      if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        reader.transparent = control.TransparentColor;
      }
    }
    while (block != nullptr) {
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) FailWith(gif->Error);
    }
  }
}

// Where the rows of pass `pass` (0..3) of an interlaced image start, and
// how far apart they are.
constexpr int32_t kPassStart[4] = {0, 4, 2, 1};
constexpr int32_t kPassStep[4] = {8, 8, 4, 2};

class GifDecoder final : public PictureDecoder {
 public:
  explicit GifDecoder(std::span<const uint8_t> data) : data_(data) {
    Reader reader = OpenAtFirstImage(data);
    const GifFileType* gif = reader.gif.get();
    const GifImageDesc& image = gif->Image;
    screen_ = {gif->SWidth, gif->SHeight};
    if (screen_.width <= 0 || screen_.height <= 0) Fail("the screen has no size");
    image_ = {image.Left, image.Top, image.Width, image.Height};
    if (image_.width <= 0 || image_.height <= 0) Fail("the first frame is empty");
    // The part of the frame on the screen (none: a screen left clear).
    const int32_t left = std::min(image_.x, screen_.width),
                  top = std::min(image_.y, screen_.height);
    frame_ = {left, top, std::min(image_.x + image_.width, screen_.width) - left,
              std::min(image_.y + image_.height, screen_.height) - top};
    interlaced_ = image.Interlace;
    const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    if (colours == nullptr || colours->Colors == nullptr || colours->ColorCount <= 0) {
      Fail("the first frame has no colour table");
    }
    transparent_ = reader.transparent;
    const bool covers = frame_ == PixelRect{0, 0, screen_.width, screen_.height};
    channels_ = covers && transparent_ == NO_TRANSPARENT_COLOR ? 3 : 4;
    CheckMemory();
    reader_ = std::move(reader);
  }

  ThumbSize Size() const override { return screen_; }
  int Orientation() const override { return 1; }

  void Decode(ThumbSize /*at_least: GIF cannot reduce on load*/, FrameSink& sink) override {
    // A second decode reads the file again up to the image.
    Reader reader = reader_ ? std::move(*reader_) : OpenAtFirstImage(data_);
    reader_.reset();
    GifFileType* gif = reader.gif.get();
    const ColorMapObject* map =
        gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    // The palette as the rows' samples, every index of a byte: an index past
    // the table is black, as it is in browsers.
    std::vector<uint8_t> palette(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
      uint8_t* entry = &palette[static_cast<size_t>(i) * 4];
      if (i < map->ColorCount) {
        entry[0] = map->Colors[i].Red, entry[1] = map->Colors[i].Green,
        entry[2] = map->Colors[i].Blue;
      }
      entry[3] = i == transparent_ ? 0 : 255;
    }

    DecodedFrame decoded;
    decoded.width = screen_.width;
    decoded.height = screen_.height;
    decoded.channels = channels_;
    decoded.bits = 8;
    auto [first, end] = sink.Start(decoded);
    end = std::clamp(end, 0, screen_.height);
    (void)first;

    // One row of the screen, transparent where the frame does not reach.
    std::vector<uint8_t> row(static_cast<size_t>(screen_.width) * channels_, 0);
    std::vector<GifPixelType> indices(static_cast<size_t>(image_.width));
    // A row of the image, its part on the screen.
    const auto put_frame_row = [&](const GifPixelType* line) {
      uint8_t* out = row.data() + static_cast<size_t>(frame_.x) * channels_;
      line += frame_.x - image_.x;
      for (int32_t x = 0; x < frame_.width; ++x, out += channels_) {
        std::memcpy(out, &palette[size_t{line[x]} * 4], static_cast<size_t>(channels_));
      }
    };
    const auto clear_frame_row = [&] {
      std::fill(row.begin() + static_cast<ptrdiff_t>(frame_.x) * channels_,
                row.begin() + static_cast<ptrdiff_t>(frame_.x + frame_.width) * channels_,
                uint8_t{0});
    };
    const int32_t frame_end = frame_.y + frame_.height;

    if (!interlaced_) {
      // The frame's rows in order, each read as it is handed on; none past
      // the last row wanted.
      for (int32_t y = 0; y < end; ++y) {
        if (y >= frame_.y && y < frame_end) {
          if (DGifGetLine(gif, indices.data(), image_.width) == GIF_ERROR) FailWith(gif->Error);
          put_frame_row(indices.data());
        } else if (y == frame_end) {
          clear_frame_row();
        }
        sink.Row(row.data());
      }
      return;
    }
    // An interlaced frame comes in four passes: every row of it is read
    // before the first is whole, into one byte a pixel.
    const auto width = static_cast<size_t>(image_.width);
    std::vector<GifPixelType> frame(width * static_cast<size_t>(image_.height));
    for (int pass = 0; pass < 4; ++pass) {
      for (int32_t y = kPassStart[pass]; y < image_.height; y += kPassStep[pass]) {
        if (DGifGetLine(gif, &frame[static_cast<size_t>(y) * width], image_.width) == GIF_ERROR) {
          FailWith(gif->Error);
        }
      }
    }
    for (int32_t y = 0; y < end; ++y) {
      if (y >= frame_.y && y < frame_end) {
        put_frame_row(&frame[static_cast<size_t>(y - image_.y) * width]);
      } else if (y == frame_end) {
        clear_frame_row();
      }
      sink.Row(row.data());
    }
  }

 private:
  // What a decode holds against the decoder memory limit: the screen as the
  // sink is handed it, and an interlaced frame's indices.
  void CheckMemory() const {
    uint64_t bytes = uint64_t(screen_.width) * uint64_t(screen_.height) * 4;
    if (interlaced_) bytes += uint64_t(image_.width) * uint64_t(image_.height);
    const size_t limit = DecoderMemoryLimit();
    if (bytes > limit) {
      Fail("a screen of " + std::to_string(screen_.width) + " x " + std::to_string(screen_.height) +
           " pixels needs more memory than the decoder memory limit of " + std::to_string(limit) +
           " bytes");
    }
  }

  std::span<const uint8_t> data_;
  std::optional<Reader> reader_;  // the reader opened with the header, for the first decode
  PixelRect image_;               // the first image, where it lies
  PixelRect frame_;               // its part on the screen
  ThumbSize screen_;
  bool interlaced_ = false;
  int transparent_ = NO_TRANSPARENT_COLOR;
  int channels_ = 3;
};

std::unique_ptr<PictureDecoder> OpenGif(std::span<const uint8_t> data) {
  return std::make_unique<GifDecoder>(data);
}

bool IsGif(std::span<const uint8_t> head) {
  return HeadHolds(head, 0, "GIF87a") || HeadHolds(head, 0, "GIF89a");
}

}  // namespace

extern const InputFormat kGifInput = {"GIF", "*.GIF", IsGif, OpenGif, nullptr, false};

}  // namespace pixlette
