// The PNG decoder: libpng reads the chunks before the pixels, our own code
// the pixels (png_rows.h).
//
// libpng reports a fatal error by calling our error function, which must not
// return. It copies the message into the reader's state and longjmps back to
// a setjmp taken in Guarded(), right around one library call: only the step
// lambda's plain pointers, libpng's C frames and our callbacks (which hold
// nothing with a destructor) lie between the two. Guarded() then reports
// failure and the caller, back in ordinary C++, throws EPictureError. The
// libpng structures live on the heap under an owner whose destructor calls
// png_destroy_read_struct, which is safe in any state.
//
// libpng checks the header, the palette and the transparency chunk, and
// holds the limits; png_read_info stops at the first IDAT chunk. From there
// png_rows.h reads the IDAT chunks from the same bytes, inflates and
// unfilters them much faster than libpng's byte-at-a-time filters, and lays
// the rows out as libpng's transforms would: every bit depth and colour
// type, as 8-bit samples (1, 2 and 4 bits expanded, a palette turned into
// red, green and blue) or as 16-bit ones in the machine's byte order, never
// reduced here; a tRNS chunk becomes an alpha channel. The samples are
// handed on as stored, with the profile of their colours: the iCCP
// chunk's, or, where neither it nor an sRGB chunk is there, the one that
// gAMA and cHRM describe (none where they describe sRGB), which the
// drawing applies with --to-srgb. libpng
// inflates that profile only up to LargestMetadataBlock() (a larger one is
// left out), once; the decoder then holds it alone. The eXIf chunk and the
// XMP packet are read by the decoder itself, as far as they are no larger.
// A picture that is not interlaced is streamed a row at a time; an
// interlaced (Adam7) one needs every pass before any row is whole, so its
// wanted rows are decoded into one buffer first. The bytes come from memory
// or, for an original read by pixlette-batch, from the open file a block at
// a time (the descriptor's open_file).
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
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
#include "formats/png_rows.h"
#include "metadata/exif.h"
#include "pixels/color_profile.h"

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
  // The next bytes where they lie in the block, at most `most` of them and
  // at least one; empty at the end of the file or when a read fails.
  std::span<const uint8_t> Next(size_t most) {
    if (start_ == end_ && !Refill()) return {};
    const size_t take = std::min(most, end_ - start_);
    start_ += take;
    return {block_.data() + start_ - take, take};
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
  // The last 8 bytes libpng read at once: once png_read_info returns, the
  // header of the first IDAT chunk, whose data come next.
  uint8_t last_eight[8] = {};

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
  } else {
    if (length > state->size - state->offset) {
      state->ended = true;
      png_error(png, "read beyond end of data");
    }
    std::memcpy(out, state->data + state->offset, length);
    state->offset += length;
  }
  if (length == 8) std::memcpy(state->last_eight, out, 8);
}

// The bytes after what libpng read, for the rows (png_rows.h): the rest of
// the memory, or of the file.
class RestOfFile : public PngChunkBytes {
 public:
  explicit RestOfFile(ReaderState& state) : state_(state) {}
  std::span<const uint8_t> Next(size_t most) override {
    if (state_.file) {
      const std::span<const uint8_t> bytes = state_.file->Next(most);
      if (bytes.empty() && state_.file->ReadError() != 0) {
        RaiseInOutError(state_.file->ReadError());
      }
      return bytes;
    }
    const size_t take = std::min(most, state_.size - state_.offset);
    state_.offset += take;
    return {state_.data + state_.offset - take, take};
  }

 private:
  ReaderState& state_;
};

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

// Calls walk(reader) with a reader over the source's bytes from their
// start, in memory or in its open file: reader.Take(out, n) copies the next
// n bytes and reader.Skip(n) passes over them, each false at the end.
template <typename Walk>
auto WalkSource(const PngSource& source, const Walk& walk) {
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
    return walk(bytes);
  }
  FileBlocks file(source.fd, *source.disk);
  return walk(file);
}

// MetadataChunk over the source's bytes, in memory or in its open file.
std::string MetadataChunk(const PngSource& source, Wanted wanted) {
  return WalkSource(source, [wanted](auto& reader) { return MetadataChunk(reader, wanted); });
}

// The chunks before the pixels that say how their colours are coded: gAMA
// and cHRM, and whether an sRGB or iCCP chunk makes those two void (as the
// PNG standard orders). The first of each kind counts; one of the
// wrong length or whose CRC is wrong is passed over, as libpng passes over
// a damaged ancillary chunk.
struct ColourChunks {
  PngGammaChunks gamma;
  bool srgb = false;
  bool iccp = false;
};

template <typename Reader>
ColourChunks ReadColourChunks(Reader& reader) {
  ColourChunks found;
  uint8_t head[8];
  if (!reader.Take(head, 8)) return found;  // the signature
  bool gamma_seen = false, chromaticities_seen = false;
  while (reader.Take(head, 8)) {
    const uint32_t length = BigEndian32(head);
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    if (type == "IDAT" || length > PNG_UINT_31_MAX) break;
    if (type == "iCCP") found.iccp = true;
    const size_t wanted = type == "gAMA" ? 4 : type == "cHRM" ? 32 : type == "sRGB" ? 1 : 0;
    if (wanted == 0 || length != wanted) {
      if (!reader.Skip(uint64_t{length} + 4)) break;  // with its CRC
      continue;
    }
    uint8_t body[32 + 4];
    if (!reader.Take(body, length + 4)) break;
    uLong crc = crc32(0, head + 4, 4);
    crc = crc32(crc, body, length);
    if (crc != BigEndian32(body + length)) continue;
    if (type == "sRGB") {
      found.srgb = true;
    } else if (type == "gAMA" && !gamma_seen) {
      gamma_seen = true;
      found.gamma.gamma = BigEndian32(body);
    } else if (type == "cHRM" && !chromaticities_seen) {
      chromaticities_seen = true;
      std::array<uint32_t, 8> xy;
      for (size_t i = 0; i < xy.size(); ++i) xy[i] = BigEndian32(body + 4 * i);
      found.gamma.chromaticities = xy;
    }
  }
  return found;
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
    // The colours: the iCCP profile, or what gAMA and cHRM describe where
    // neither an iCCP nor an sRGB chunk is there.
    const ColourChunks colour =
        WalkSource(source, [](auto& reader) { return ReadColourChunks(reader); });
    const png_byte colour_type = png_get_color_type(png, info);
    colour_profile_ =
        icc_profile_.empty() && !colour.iccp && !colour.srgb
            ? SharedProfile(PngGammaProfile(colour.gamma, (colour_type & PNG_COLOR_MASK_COLOR) == 0))
            : icc_profile_;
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
    const PngPixels pixels = PixelsOf(*reader);
    if (std::memcmp(reader->last_eight + 4, "IDAT", 4) != 0) {
      throw EPictureError(kPngInput, "the picture data are not where libpng stopped");
    }

    DecodedFrame frame;
    frame.width = size_.width;
    frame.height = size_.height;
    frame.channels = pixels.Channels();
    frame.bits = pixels.Bits();
    frame.icc_profile = colour_profile_;
    const size_t row_bytes = pixels.RowBytes();

    auto [first, end] = sink.Start(frame);
    first = std::clamp(first, 0, frame.height);
    end = std::clamp(end, first, frame.height);
    if (end == 0) return;

    RestOfFile bytes(*reader);
    if (!pixels.interlaced) {
      // One row held, read and handed on at a time.
      CheckMemory(row_bytes, kRowsHeldWhileStreaming, HeldBytes());
      PngRowReader rows(pixels, bytes, BigEndian32(reader->last_eight));
      for (int32_t y = 0; y < end; ++y) sink.Row(rows.NextRow());
    } else {
      // Every pass touches the rows it covers: the wanted ones are laid
      // into one buffer first.
      CheckMemory(row_bytes, uint64_t{static_cast<uint32_t>(end)} + kRowsHeldWhileStreaming,
                  HeldBytes());
      PngRowReader rows(pixels, bytes, BigEndian32(reader->last_eight));
      // uint16_t keeps 16-bit samples aligned.
      std::vector<uint16_t> buffer((row_bytes * static_cast<size_t>(end) + 1) / 2);
      auto* all = reinterpret_cast<uint8_t*>(buffer.data());
      rows.ReadInterlaced(static_cast<uint32_t>(end), all);
      for (int32_t y = 0; y < end; ++y) sink.Row(all + row_bytes * static_cast<size_t>(y));
    }
    // The rows below `end` are not wanted: the rest of the file is left
    // unread, and the reader put down with it.
  }

 private:
  // The metadata the decoder holds, which counts against the limit too.
  // (A profile made of gAMA and cHRM is a few hundred bytes whatever the
  // file holds, and is not counted.)
  uint64_t HeldBytes() const { return uint64_t{icc_profile_.size()} + exif_.size(); }

  // What libpng read of the pixels from the chunks before the first IDAT.
  // The getters cannot fail: they only read what png_read_info kept.
  static PngPixels PixelsOf(const ReaderState& state) {
    png_structp png = state.png;
    png_infop info = state.info;
    PngPixels pixels;
    pixels.width = png_get_image_width(png, info);
    pixels.height = png_get_image_height(png, info);
    pixels.bit_depth = png_get_bit_depth(png, info);
    pixels.colour_type = png_get_color_type(png, info);
    pixels.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    png_colorp palette = nullptr;
    int entries = 0;
    if (png_get_PLTE(png, info, &palette, &entries) != 0 && palette != nullptr) {
      for (int i = 0; i < entries; ++i) {
        pixels.palette.insert(pixels.palette.end(),
                              {palette[i].red, palette[i].green, palette[i].blue});
      }
    }
    png_bytep alpha = nullptr;
    int alpha_count = 0;
    png_color_16p colour = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alpha_count, &colour) != 0) {
      if (pixels.colour_type == PNG_COLOR_TYPE_PALETTE) {
        if (alpha != nullptr && alpha_count > 0) pixels.palette_alpha.assign(alpha, alpha + alpha_count);
      } else if (colour != nullptr) {
        pixels.transparent_colour = true;
        pixels.transparent[0] =
            pixels.colour_type == PNG_COLOR_TYPE_GRAY ? colour->gray : colour->red;
        pixels.transparent[1] = colour->green;
        pixels.transparent[2] = colour->blue;
      }
    }
    return pixels;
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
  SharedProfile icc_profile_;     // the iCCP chunk's, as the file holds it
  SharedProfile colour_profile_;  // the samples' colours: icc_profile_, or gAMA and cHRM's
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
