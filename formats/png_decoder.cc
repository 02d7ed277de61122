// The PNG decoder: the one file that calls libpng.
//
// libpng reports a fatal error by calling our error function, which must not
// return. It copies the message into the reader's state and longjmps back to
// a setjmp taken in Guarded(), right around one library call: only the step
// lambda's plain pointers, libpng's C frames and our callbacks (which hold
// nothing with a destructor) lie between the two. Guarded() then reports
// failure and the caller, back in ordinary C++, throws EPictureError. The
// sink is only ever called between guarded steps, so an exception from it
// never crosses libpng. The libpng structures live on the heap under an owner
// whose destructor calls png_destroy_read_struct, which is safe in any state.
//
// What is decoded: every bit depth and colour type, as 8-bit samples (1, 2
// and 4 bits expanded, a palette turned into red, green and blue) or as
// 16-bit ones in the machine's byte order, never reduced here; a tRNS chunk
// becomes an alpha channel. Gamma (gAMA), chromaticities (cHRM) and the sRGB
// chunk are not applied: the samples are handed on as stored, with the iCCP
// profile where there is one. libpng inflates that profile only up to
// LargestMetadataBlock() (a larger one is left out), once; the decoder then
// holds it alone. The eXIf chunk and the XMP packet are read by the decoder
// itself, as far as they are no larger. A picture that is not interlaced is
// streamed a row at a time; an interlaced (Adam7) one needs every pass
// before any row is whole, so its wanted rows are decoded into one buffer
// first. The bytes come from memory or, for an original read by
// pixlette-batch, from the open file a block at a time (the descriptor's open_file).
#include <png.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/disk_interface.h"
#include "core/errors.h"
#include "formats/decoder.h"
#include "metadata/exif.h"

namespace pixlette {

extern const InputFormat kPngInput;

namespace {

// The largest sample a pixel can take after the transforms: 16-bit red,
// green, blue and alpha.
constexpr uint64_t kMostBytesPerPixel = 8;
// Rows of a picture's width held at once while streaming: ours, and libpng's
// current and previous (filter) rows, with one to spare for its transforms.
constexpr uint64_t kRowsHeldWhileStreaming = 4;

// The ancillary chunks that libpng skips unread (their CRC still checked):
// those that nothing here uses, so that text is not decompressed and a stray
// sRGB chunk cannot make libpng drop the iCCP profile as a second colour
// space; and eXIf, which the decoder reads itself (MetadataChunk), so that
// libpng never holds a copy of its own. A reader that need not read the
// profile again skips iCCP too.
constexpr png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0gAMA\0hIST\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt\0"
    "eXIf\0iCCP";
constexpr int kIgnoredChunkCount = static_cast<int>(sizeof kIgnoredChunks / 5);

// Whether a reader reads the iCCP profile.
enum class Profile { kRead, kSkip };

// Where the file's bytes come from: all of them in memory, or an open file
// read a block at a time as the decode goes, so that a large PNG is never
// held whole.
struct PngSource {
  std::span<const uint8_t> data;  // when fd < 0
  int fd = -1;
  DiskInterface* disk = nullptr;
};

// The bytes of an open file, read from its start in blocks. Each reader
// keeps its own place in the file, whatever others read of it meanwhile (the
// format's sniff, a walk over its chunks, an earlier decode).
class FileBlocks {
 public:
  static constexpr size_t kBlock = 64 * 1024;

  // The block is allocated here, never while libpng's frames are below
  // (ReadBytes), where nothing may throw.
  FileBlocks(int fd, DiskInterface& disk) : fd_(fd), disk_(disk), block_(kBlock) {}

  // Copies the next `length` bytes; false at the end of the file or when a
  // read fails (ReadError() then tells errno).
  bool Take(uint8_t* out, size_t length) {
    while (length > 0) {
      if (start_ == end_ && !Refill()) return false;
      const size_t take = std::min(length, end_ - start_);
      std::memcpy(out, block_.data() + start_, take);
      start_ += take, out += take, length -= take;
    }
    return true;
  }
  // Passes over the next `length` bytes, reading none that are not read
  // already; a skip past the end of the file makes the next Take fail.
  bool Skip(uint64_t length) {
    const size_t buffered = end_ - start_;
    if (length <= buffered) {
      start_ += static_cast<size_t>(length);
      return true;
    }
    offset_ += static_cast<off_t>(length - buffered);
    start_ = end_ = 0;
    return true;
  }
  int ReadError() const { return read_error_; }

 private:
  bool Refill() {
    if (disk_.Seek(fd_, offset_, SEEK_SET) != offset_) return Failed();
    for (;;) {
      const ssize_t got = disk_.Read(fd_, block_.data(), block_.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Failed();
      start_ = 0, end_ = static_cast<size_t>(got);
      offset_ += got;
      return got > 0;
    }
  }
  bool Failed() {
    read_error_ = errno != 0 ? errno : EIO;
    return false;
  }

  int fd_;
  DiskInterface& disk_;
  std::vector<uint8_t> block_;
  off_t offset_ = 0;  // where in the file the block's end lies
  size_t start_ = 0, end_ = 0;
  int read_error_ = 0;
};

struct ReaderState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::jmp_buf jump;
  // The file's bytes, read through ReadBytes: from memory, or from the file.
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t offset = 0;
  std::optional<FileBlocks> file;
  // libpng asked for bytes past the file's end: the file is cut short.
  bool ended = false;
  // The messages, copied: libpng may build them in a buffer on its stack.
  char error[160] = {};
  char warning[160] = {};

  ReaderState() = default;
  ~ReaderState() { png_destroy_read_struct(&png, &info, nullptr); }
  ReaderState(const ReaderState&) = delete;
  ReaderState& operator=(const ReaderState&) = delete;
};

void CopyMessage(char (&to)[160], png_const_charp message) {
  std::strncpy(to, message != nullptr ? message : "", sizeof to - 1);
  to[sizeof to - 1] = '\0';
}

[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReaderState*>(png_get_error_ptr(png));
  CopyMessage(state->error, message);
  std::longjmp(state->jump, 1);
}

// Warnings (and the errors libpng counts as benign, such as a damaged
// ancillary chunk) are never shown. The first one is kept: libpng's error
// about a bad header, the first chunk, is the plain "Invalid IHDR data" after
// warnings that say what was wrong.
void OnWarning(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReaderState*>(png_get_error_ptr(png));
  if (state->warning[0] == '\0') CopyMessage(state->warning, message);
}

void ReadBytes(png_structp png, png_bytep out, size_t length) {
  auto* state = static_cast<ReaderState*>(png_get_io_ptr(png));
  if (state->file) {
    if (!state->file->Take(out, length)) {
      state->ended = state->file->ReadError() == 0;
      png_error(png, "read beyond end of data");
    }
    return;
  }
  if (length > state->size - state->offset) {
    state->ended = true;
    png_error(png, "read beyond end of data");
  }
  std::memcpy(out, state->data + state->offset, length);
  state->offset += length;
}

// Runs one step of library calls; false when libpng raised an error. The step
// must create nothing that needs destroying (a longjmp may leave it at any
// point) and call nothing that throws; what it assigns is read only after it
// returned normally.
template <typename Step>
[[nodiscard]] bool Guarded(ReaderState& state, const Step& step) {
  if (setjmp(state.jump) != 0) return false;
  step();
  return true;
}

[[noreturn]] void RaisePngError(const ReaderState& state) {
  // A file that could not be read fails as reading any original does.
  if (state.file && state.file->ReadError() != 0) RaiseInOutError(state.file->ReadError());
  std::string reason = state.error;
  if (reason == "Invalid IHDR data" && state.warning[0] != '\0') {
    reason = std::string(state.warning) + ": " + reason;
  }
  // The side limits set from the decoder memory limit (png_set_user_limits)
  // speak of a user limit.
  const PictureFault fault = state.ended                                     ? PictureFault::kCutShort
                             : reason.find("user limit") != std::string::npos ? PictureFault::kTooLarge
                                                                              : PictureFault::kDamaged;
  throw EPictureError(kPngInput, reason, fault);
}

png_uint_32 LongestSide(size_t limit) {
  const uint64_t side = limit / (kMostBytesPerPixel * kRowsHeldWhileStreaming);
  return static_cast<png_uint_32>(std::clamp<uint64_t>(side, 1, PNG_UINT_31_MAX));
}

// zlib's Adler-32 sum of the inflated rows costs a tenth of a photograph's
// decode and guards nothing the chunks' CRCs do not: a damaged stream still
// fails on those or in inflate, and the rows of a file whose sum alone is
// wrong are the rows it holds.
void SkipAdler32(png_structp png) {
#if defined(PNG_SET_OPTION_SUPPORTED) && defined(PNG_IGNORE_ADLER32)
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#else
  (void)png;
#endif
}

// A reader over the bytes with everything before the first IDAT read, the
// limits set from the decoder memory limit as it is now.
std::unique_ptr<ReaderState> OpenReader(const PngSource& source, Profile profile) {
  auto state = std::make_unique<ReaderState>();
  state->data = source.data.data();
  state->size = source.data.size();
  if (source.fd >= 0) state->file.emplace(source.fd, *source.disk);
  ReaderState* s = state.get();
  // Either side at most what the rows held while streaming can hold; the
  // same bound for both, which a quarter turn swaps.
  const png_uint_32 longest_side = LongestSide(DecoderMemoryLimit());
  // The most libpng inflates of a chunk, and the largest profile it keeps:
  // a larger one is a benign error, and the picture has no profile.
  const auto chunk_max = static_cast<png_alloc_size_t>(LargestMetadataBlock());
  const int ignored = kIgnoredChunkCount - (profile == Profile::kRead ? 1 : 0);
  bool created = false;
  if (!Guarded(*s, [=, &created] {
        s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, OnError, OnWarning);
        if (s->png == nullptr) return;
        s->info = png_create_info_struct(s->png);
        if (s->info == nullptr) return;
        created = true;
        png_set_read_fn(s->png, s, ReadBytes);
        png_set_user_limits(s->png, longest_side, longest_side);
        png_set_chunk_malloc_max(s->png, chunk_max);
        png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, ignored);
        SkipAdler32(s->png);
        png_read_info(s->png, s->info);
      })) {
    RaisePngError(*state);
  }
  if (!created) throw EPictureError(kPngInput, "cannot create the reader");
  return state;
}

// A metadata chunk before the pixels, which the decoder reads itself.
enum class Wanted {
  kExif,  // the first eXIf chunk: the EXIF block
  kXmp,   // the XMP packet of the first uncompressed iTXt chunk of keyword "XML:com.adobe.xmp"
};

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The wanted chunk's block, found by walking the chunks from the file's
// start to the first IDAT; empty when there is none. A chunk larger than
// LargestMetadataBlock() is passed over unread, as if the file had none,
// and so is every other chunk; CRCs are not checked. reader.Take(out, n)
// copies the file's next n bytes and reader.Skip(n) passes over them, each
// answering false at its end.
template <typename Reader>
std::string MetadataChunk(Reader& reader, Wanted wanted) {
  static constexpr std::string_view kXmpKeyword("XML:com.adobe.xmp\0", 18);
  const std::string_view wanted_type = wanted == Wanted::kExif ? "eXIf" : "iTXt";
  const size_t largest = LargestMetadataBlock();
  uint8_t head[8];
  if (!reader.Take(head, 8)) return {};  // the signature
  std::string chunk;
  while (reader.Take(head, 8)) {
    const uint32_t length = BigEndian32(head);
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    if (type == "IDAT" || length > PNG_UINT_31_MAX) break;
    if (type != wanted_type || length > largest) {
      if (!reader.Skip(uint64_t{length} + 4)) break;  // with its CRC
      continue;
    }
    chunk.resize(length);
    if (!reader.Take(reinterpret_cast<uint8_t*>(chunk.data()), length) || !reader.Skip(4)) break;
    if (wanted == Wanted::kExif) return chunk;
    // Keyword, compression flag 0 and method, then a language tag and a
    // translated keyword, each ending in NUL.
    const std::string_view body(chunk);
    if (body.substr(0, kXmpKeyword.size()) == kXmpKeyword &&
        body.size() >= kXmpKeyword.size() + 2 && body[kXmpKeyword.size()] == 0) {
      const size_t language_end = body.find('\0', kXmpKeyword.size() + 2);
      const size_t translated_end =
          language_end == std::string_view::npos ? language_end : body.find('\0', language_end + 1);
      if (translated_end == std::string_view::npos) return {};
      return chunk.substr(translated_end + 1);
    }
  }
  return {};
}

// MetadataChunk over the source's bytes, in memory or in its open file.
std::string MetadataChunk(const PngSource& source, Wanted wanted) {
  if (source.fd < 0) {
    struct {
      std::span<const uint8_t> data;
      size_t at = 0;
      bool Take(uint8_t* out, size_t length) {
        if (length > data.size() - at) return false;
        std::memcpy(out, data.data() + at, length);
        at += length;
        return true;
      }
      bool Skip(uint64_t length) {
        if (length > data.size() - at) return false;
        at += static_cast<size_t>(length);
        return true;
      }
    } bytes{source.data};
    return MetadataChunk(bytes, wanted);
  }
  FileBlocks file(source.fd, *source.disk);
  return MetadataChunk(file, wanted);
}

class PngDecoder : public PictureDecoder {
 public:
  explicit PngDecoder(const PngSource& source)
      : source_(source), reader_(OpenReader(source, Profile::kRead)) {
    png_structp png = reader_->png;
    png_infop info = reader_->info;
    size_.width = static_cast<int32_t>(png_get_image_width(png, info));
    size_.height = static_cast<int32_t>(png_get_image_height(png, info));
    // The getters below cannot fail: they only read what png_read_info kept.
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_length) != 0 &&
        profile != nullptr) {
      icc_profile_ = SharedProfile(std::vector<uint8_t>(profile, profile + profile_length));
    }
    // The decoder's copy is the one: libpng's goes at once.
    png_free_data(png, info, PNG_FREE_ICCP, -1);
    exif_ = MetadataChunk(source, Wanted::kExif);
    if (!exif_.empty()) {
      orientation_ = TiffOrientation(reinterpret_cast<const uint8_t*>(exif_.data()), exif_.size());
    }
  }

  ThumbSize Size() const override { return size_; }
  int Orientation() const override { return orientation_; }

  MetadataBlocks Metadata() const override {
    MetadataBlocks blocks;
    blocks.exif = exif_;
    blocks.xmp = MetadataChunk(source_, Wanted::kXmp);
    const std::span<const uint8_t> icc = icc_profile_.Bytes();
    blocks.icc.assign(icc.begin(), icc.end());
    return blocks;
  }

  void Decode(ThumbSize /*at_least: PNG cannot reduce on load*/, FrameSink& sink) override {
    // A second decode starts from the header again, the profile known.
    std::unique_ptr<ReaderState> reader =
        reader_ ? std::move(reader_) : OpenReader(source_, Profile::kSkip);
    ReaderState* s = reader.get();
    png_structp png = s->png;
    png_infop info = s->info;

    int passes = 1;
    if (!Guarded(*s, [=, &passes] {
          const png_byte colour_type = png_get_color_type(png, info);
          const png_byte bit_depth = png_get_bit_depth(png, info);
          if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
          if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) {
            png_set_expand_gray_1_2_4_to_8(png);
          }
          if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(png);
          if (bit_depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
          passes = png_set_interlace_handling(png);
          png_read_update_info(png, info);
        })) {
      RaisePngError(*s);
    }

    DecodedFrame frame;
    frame.width = size_.width;
    frame.height = size_.height;
    frame.channels = png_get_channels(png, info);
    frame.bits = png_get_bit_depth(png, info);
    frame.icc_profile = icc_profile_;
    const size_t row_bytes = png_get_rowbytes(png, info);
    if (frame.bits != 8 && frame.bits != 16) {
      throw EPictureError(kPngInput, "unexpected bit depth after the transforms");
    }
    if (row_bytes != static_cast<size_t>(frame.width) * frame.channels * (frame.bits / 8)) {
      throw EPictureError(kPngInput, "unexpected row size after the transforms");
    }

    auto [first, end] = sink.Start(frame);
    first = std::clamp(first, 0, frame.height);
    end = std::clamp(end, first, frame.height);
    if (end == 0) return;

    if (passes == 1) {
      Stream(*s, row_bytes, end, HeldBytes(), sink);
    } else {
      DecodeInterlaced(*s, passes, row_bytes, end, HeldBytes(), sink);
    }
    // The rows below `end` are not wanted: the rest of the file is left
    // unread, and the reader put down with it.
  }

 private:
  // The metadata the decoder holds, which counts against the limit too.
  uint64_t HeldBytes() const { return uint64_t{icc_profile_.size()} + exif_.size(); }

  // One row held, read and handed on at a time.
  static void Stream(ReaderState& state, size_t row_bytes, int32_t end, uint64_t held,
                     FrameSink& sink) {
    CheckMemory(row_bytes, kRowsHeldWhileStreaming, held);
    // uint16_t keeps 16-bit samples aligned.
    std::vector<uint16_t> buffer((row_bytes + 1) / 2);
    const auto row = reinterpret_cast<png_bytep>(buffer.data());
    png_structp png = state.png;
    for (int32_t y = 0; y < end; ++y) {
      if (!Guarded(state, [=] { png_read_row(png, row, nullptr); })) RaisePngError(state);
      sink.Row(row);
    }
  }

  // Each pass touches the rows it covers; the rows at and past `end` are
  // decoded into one spare row, and the last pass stops at `end`.
  static void DecodeInterlaced(ReaderState& state, int passes, size_t row_bytes, int32_t end,
                               uint64_t held, FrameSink& sink) {
    CheckMemory(row_bytes, uint64_t{static_cast<uint32_t>(end)} + kRowsHeldWhileStreaming, held);
    const size_t row_samples = (row_bytes + 1) / 2;
    std::vector<uint16_t> rows(row_samples * (static_cast<size_t>(end) + 1));
    const auto row = [&](int32_t y) { return reinterpret_cast<png_bytep>(&rows[row_samples * y]); };
    png_structp png = state.png;
    const png_bytep spare = row(end);
    const auto height = static_cast<int32_t>(png_get_image_height(png, state.info));
    for (int pass = 0; pass < passes; ++pass) {
      const int32_t last = pass == passes - 1 ? end : height;
      for (int32_t y = 0; y < last; ++y) {
        const png_bytep into = y < end ? row(y) : spare;
        if (!Guarded(state, [=] { png_read_row(png, into, nullptr); })) RaisePngError(state);
      }
    }
    for (int32_t y = 0; y < end; ++y) sink.Row(row(y));
  }

  // Raises when `rows` rows of row_bytes would not fit under the limit
  // beside the `held` bytes of metadata.
  static void CheckMemory(size_t row_bytes, uint64_t rows, uint64_t held) {
    const uint64_t limit = DecoderMemoryLimit();
    const uint64_t left = limit - std::min(held, limit);
    if (row_bytes != 0 && rows > left / row_bytes) {
      throw EPictureError(kPngInput,
                          "the picture needs more memory than the decoder memory limit allows",
                          std::min(SaturatedProduct(rows, row_bytes), UINT64_MAX - held) + held);
    }
  }

  PngSource source_;
  std::unique_ptr<ReaderState> reader_;
  ThumbSize size_;
  int orientation_ = 1;
  SharedProfile icc_profile_;
  std::string exif_;
};

std::unique_ptr<PictureDecoder> OpenPng(std::span<const uint8_t> data) {
  return std::make_unique<PngDecoder>(PngSource{data});
}

std::unique_ptr<PictureDecoder> OpenPngFile(int fd, DiskInterface& disk) {
  return std::make_unique<PngDecoder>(PngSource{{}, fd, &disk});
}

bool IsPng(std::span<const uint8_t> head) { return HeadHolds(head, 0, "\x89PNG\r\n\x1A\n"); }

}  // namespace

// Streamed from its open file: a large PNG is never held whole.
extern const InputFormat kPngInput = {"PNG", "*.PNG", IsPng, OpenPng, OpenPngFile, false};

}  // namespace pixlette
