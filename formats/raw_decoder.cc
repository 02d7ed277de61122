// Camera RAW files through LibRaw (Debian 12: 0.20, Debian 13: 0.21). A
// thumbnail comes from the camera's preview where it is large enough: a
// JPEG, decoded reduced in the DCT domain as any JPEG original is, or a
// bitmap. Otherwise the raw samples are developed at half size (LibRaw's
// half-size mode: one pixel of each 2 x 2 block of the colour filter array,
// no interpolation), with the camera's white balance and its matrix into
// sRGB, at 16 bits, and the resampler reduces them. The file is read where
// LibRaw asks, never whole. Either way the pixels are as the sensor stored
// them: Orientation() gives the turn LibRaw reports for the raw picture,
// which the preview shares.
#include <libraw/libraw.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "formats/decoder.h"
#include "formats/jpeg_metadata.h"
#include "formats/raw_file.h"
#include "formats/registry.h"
#include "metadata/exif.h"

// Where LibRaw 0.20 (Debian 12) and 0.21 (Debian 13) differ: 0.21 keeps the
// limit on the raw samples' memory among its raw-reading parameters, has no
// handler of its allocation failures (they are its error codes alone), and
// asks its streams for a JPEG 2000 stream only when built for its old video
// formats.
#define PIXLETTE_LIBRAW_0_21 (LIBRAW_VERSION >= LIBRAW_MAKE_VERSION(0, 21, 0))
#if !PIXLETTE_LIBRAW_0_21 || defined(LIBRAW_OLD_VIDEO_SUPPORT)
#define PIXLETTE_LIBRAW_JPEG2000_STREAM 1
#else
#define PIXLETTE_LIBRAW_JPEG2000_STREAM 0
#endif

// libgomp's (LibRaw runs some of its work in OpenMP threads): the batch runs
// its own workers, one picture each.
extern "C" void omp_set_num_threads(int threads);

namespace pixlette {

extern const InputFormat kRawInput;

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EPictureError(kRawInput, reason); }

// LibRaw's reason for its error code, in its own words ("unsupported file
// format or not RAW file", "out of memory"). Its input/output error is the
// data ending early or not reading as they should: a read of the file that
// failed is an EInOutError of its own (RawDecoder::Check).
[[noreturn]] void FailWith(int code) {
  if (code == LIBRAW_IO_ERROR) Fail("the file ends early or its data are damaged");
  std::string reason = libraw_strerror(code);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  Fail(reason);
}

#if !PIXLETTE_LIBRAW_0_21
// LibRaw 0.20 (Debian 12) reads a colour filter pattern of 36 entries, a
// TIFF directory entry of tag 64777 (Kodak's) or of tag 33422 where no 6 x 6
// repeat (tag 33421) came before, into a row of six: past it, and as
// Debian's build compiles that loop, without end, over LibRaw's own memory
// until the program crashes (0.21 reads it as the 6 x 6 pattern it is).
// Whether `bytes` hold such an entry, in either byte order, anywhere: the
// reading stops at the block that holds one, before LibRaw parses it. Eight
// chosen bytes come by chance once in 2^48 places of a file's pixels.
bool HoldsEndlessPattern(std::span<const uint8_t> bytes) {
  auto u16 = [&](size_t at, bool intel) {
    return intel ? unsigned{bytes[at]} | unsigned{bytes[at + 1]} << 8
                 : unsigned{bytes[at]} << 8 | unsigned{bytes[at + 1]};
  };
  const auto* const begin = bytes.data();
  const auto* const end = begin + bytes.size();
  // The count, 36, is the entry's fifth byte (little-endian) or its eighth.
  for (const uint8_t* p = begin; (p = static_cast<const uint8_t*>(
                                      std::memchr(p, 36, static_cast<size_t>(end - p)))) != nullptr;
       ++p) {
    const auto at = static_cast<size_t>(p - begin);
    for (const bool intel : {true, false}) {
      const size_t entry = at - (intel ? 4 : 7);
      if (at < (intel ? 4u : 7u) || entry + 8 > bytes.size()) continue;
      const bool count_36 = intel ? u16(entry + 6, true) == 0 && bytes[entry + 5] == 0
                                  : u16(entry + 4, false) == 0 && bytes[entry + 6] == 0;
      const unsigned tag = u16(entry, intel);
      if (!count_36 || (tag != 33422 && tag != 64777)) continue;
      const bool after_a_6_by_6_repeat = tag == 33422 && entry >= 12 &&
                                         u16(entry - 12, intel) == 33421 &&
                                         u16(entry - 4, intel) == 6 && u16(entry - 2, intel) == 6;
      if (!after_a_6_by_6_repeat) return true;
    }
  }
  return false;
}
#endif

// --- LibRaw's reading of the file, through the source, a block at a time.

class Stream final : public LibRaw_abstract_datastream {
 public:
  explicit Stream(ByteSource& source) : source_(source), size_(source.Size()) {}

  int valid() override { return 1; }

  int read(void* out, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    if (pos_ >= size_) PastTheEnd();
    const uint64_t wanted =
        count > UINT64_MAX / size ? UINT64_MAX : static_cast<uint64_t>(size) * count;
    const size_t total =
        static_cast<size_t>(std::min<uint64_t>(wanted, size_ - std::min(pos_, size_)));
    auto* to = static_cast<uint8_t*>(out);
    size_t done = 0;
    while (done < total) {
      if (InBlock(pos_)) {
        const size_t from = static_cast<size_t>(pos_ - block_start_);
        const size_t take = std::min(total - done, block_.size() - from);
        std::memcpy(to + done, block_.data() + from, take);
        done += take, pos_ += take;
      } else if (total - done >= kBlock) {
        // A large read goes straight into the caller's memory.
        const size_t got = source_.ReadAt(pos_, to + done, total - done);
        Spend(got);
        done += got, pos_ += got;
        if (got == 0) break;
      } else if (!Fill(pos_)) {
        break;
      }
    }
    return static_cast<int>((done + size - 1) / size);
  }

  int seek(INT64 offset, int whence) override {
    const int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(pos_)
                         : whence == SEEK_END ? static_cast<int64_t>(size_)
                                              : 0;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    int64_t to = 0;
    if (__builtin_add_overflow(base, offset, &to)) return -1;
    pos_ = static_cast<uint64_t>(std::clamp<int64_t>(to, 0, static_cast<int64_t>(size_)));
    return 0;
  }

  INT64 tell() override { return static_cast<INT64>(pos_); }
  INT64 size() override { return static_cast<INT64>(size_); }

  int get_char() override {
    if (pos_ >= size_) PastTheEnd();
    if (pos_ >= size_ || (!InBlock(pos_) && !Fill(pos_))) return -1;
    return block_[static_cast<size_t>(pos_++ - block_start_)];
  }

  // fgets: up to size - 1 bytes, through the first line break.
  char* gets(char* out, int size) override {
    if (size <= 0 || pos_ >= size_) return nullptr;
    int n = 0;
    while (n < size - 1) {
      const int c = get_char();
      if (c < 0) break;
      out[n++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    out[n] = '\0';
    return n > 0 ? out : nullptr;
  }

  // LibRaw asks for "%d" and "%f" alone: a number after blanks.
  int scanf_one(const char* format, void* value) override {
    int c = get_char();
    while (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = get_char();
    char token[32];
    size_t n = 0;
    while (c >= 0 && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != 0 &&
           n + 1 < sizeof token) {
      token[n++] = static_cast<char>(c);
      c = get_char();
    }
    token[n] = '\0';
    if (n == 0) return EOF;
    return std::sscanf(token, format, value);
  }

  int eof() override { return pos_ >= size_; }

  // Whether the reading was stopped at a colour filter pattern that LibRaw
  // 0.20 cannot read (HoldsEndlessPattern).
  bool MetEndlessPattern() const { return endless_pattern_; }
#if PIXLETTE_LIBRAW_JPEG2000_STREAM
  void* make_jas_stream() override { return nullptr; }  // RED's JPEG 2000: not read
#endif

 private:
  static constexpr size_t kBlock = 64 * 1024;

  bool InBlock(uint64_t at) const {
    return at >= block_start_ && at - block_start_ < block_.size();
  }
  // A damaged file can keep LibRaw reading for ever: past its end (a
  // directory of four billion entries, each read at the end of the file), or
  // over and over it. Past a bound, the reading stops LibRaw with its own
  // end-of-file exception, which it turns into its error, as on a file that
  // ends early.
  static constexpr uint64_t kMostReadsPastTheEnd = uint64_t{1} << 20;
  void PastTheEnd() {
    if (++reads_past_the_end_ > kMostReadsPastTheEnd) throw LIBRAW_EXCEPTION_IO_EOF;
  }
  void Spend(uint64_t bytes) {
    read_ += bytes;
    if (read_ > 64 * size_ + (uint64_t{64} << 20)) throw LIBRAW_EXCEPTION_IO_EOF;
  }

  // A block begins a little before where it is asked for, so that a
  // directory entry that runs over the end of the last block is whole in
  // this one, with the entry before it.
  static constexpr uint64_t kLookBack = 32;

  bool Fill(uint64_t at) {
    const uint64_t start = at - std::min(at, kLookBack);
    block_.resize(kBlock);
    const size_t got = source_.ReadAt(start, block_.data(), block_.size());
    Spend(got);
    block_.resize(got);
    block_start_ = start;
#if !PIXLETTE_LIBRAW_0_21
    if (HoldsEndlessPattern(block_)) {
      endless_pattern_ = true;
      throw LIBRAW_EXCEPTION_IO_CORRUPT;
    }
#endif
    return got > at - start;
  }

  ByteSource& source_;
  uint64_t size_;
  uint64_t pos_ = 0;
  std::vector<uint8_t> block_;
  uint64_t block_start_ = 0;
  uint64_t reads_past_the_end_ = 0;
  uint64_t read_ = 0;  // bytes, from the file
  bool endless_pattern_ = false;
};

// LibRaw's own complaints go nowhere: the failure says it in words.
void QuietData(void*, const char*, const int) {}
#if !PIXLETTE_LIBRAW_0_21
void QuietMemory(void*, const char*, const char*) {}
#endif

// LibRaw's turn of the raw picture (dcraw's numbering) as the EXIF
// orientation that makes it upright.
int OrientationOfFlip(int flip) {
  switch (flip) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 3:
      return 3;
    case 4:
      return 5;
    case 5:
      return 8;
    case 6:
      return 6;
    case 7:
      return 7;
    default:
      return 1;
  }
}

// Whether a preview of `preview` pixels shows the whole picture of `picture`
// pixels: its shorter side within two pixels of what the picture's aspect
// gives at its longer side, as for a HEIF file's embedded thumbnail.
bool SameAspect(ThumbSize preview, ThumbSize picture) {
  const int64_t cross =
      int64_t{preview.height} * picture.width - int64_t{preview.width} * picture.height;
  return std::abs(cross) <= 2 * std::max<int64_t>(picture.width, picture.height);
}

// The memory a half-size (or full) develop takes at its peak: the raw
// samples as unpacked, the picture of four samples a pixel they are brought
// into, and the 16-bit RGB picture made of that.
uint64_t DevelopBytes(const libraw_data_t& data, bool half) {
  const libraw_image_sizes_t& s = data.sizes;
  const uint64_t pixels =
      uint64_t{std::max(s.width, s.raw_width)} * uint64_t{std::max(s.height, s.raw_height)};
  const uint64_t planes =
      data.idata.filters != 0 || data.idata.colors == 1 ? 1 : 4;  // a mosaic, or every colour
  const uint64_t developed = (uint64_t{s.width} >> half) * (uint64_t{s.height} >> half) + 1;
  return pixels * planes * 2 + developed * (8 + 6);
}

// LibRaw's own limit on what it allocates for the raw samples, in MiB.
void SetLibrawMemoryLimit(LibRaw& raw, uint64_t bytes) {
  const auto mib = static_cast<unsigned>(std::clamp<uint64_t>(bytes >> 20, 1, 1u << 30));
#if PIXLETTE_LIBRAW_0_21
  raw.imgdata.rawparams.max_raw_memory_mb = mib;
#else
  raw.imgdata.params.max_raw_memory_mb = mib;
#endif
}

struct ProcessedFree {
  void operator()(libraw_processed_image_t* image) const { LibRaw::dcraw_clear_mem(image); }
};

#if PIXLETTE_LIBRAW_0_21
using Raw = LibRaw;
bool PreviewUnsafe(const Raw&) { return false; }
#else
// LibRaw 0.20 (Debian 12) writes past its buffers in its readers of the
// previews that are not JPEG files: a preview of uncompressed planes (a
// TIFF directory of compression 0) is read by the length its directory
// declares into a buffer of its width times its height, and Kodak's YCbCr
// preview is unpacked past its picture (0.21 reads both as they should).
// There only a JPEG preview is read; for the others the raw samples are
// developed instead.
class Raw : public LibRaw {
 public:
  using LibRaw::LibRaw;
  bool JpegPreview() const { return thumb_load_raw == nullptr && write_thumb == &Raw::jpeg_thumb; }
};
bool PreviewUnsafe(const Raw& raw) { return !raw.JpegPreview(); }
#endif

// LibRaw over the file, the file's header read.
struct Session {
  std::unique_ptr<Stream> stream;  // outlives raw, which reads it
  std::unique_ptr<Raw> raw;
};

void CheckRead(const ByteSource& source, const Stream& stream, int code) {
  if (source.ReadError() != 0) RaiseInOutError(source.ReadError());
  if (stream.MetEndlessPattern()) {
    Fail("its colour filter pattern is one this LibRaw cannot read safely");
  }
  if (code != LIBRAW_SUCCESS) FailWith(code);
}

Session Open(ByteSource& source) {
  omp_set_num_threads(1);
  Session session;
  session.stream = std::make_unique<Stream>(source);
  session.raw = std::make_unique<Raw>(LIBRAW_OPTIONS_NONE);
  session.raw->set_dataerror_handler(QuietData, nullptr);
#if !PIXLETTE_LIBRAW_0_21
  session.raw->set_memerror_handler(QuietMemory, nullptr);
#endif
  SetLibrawMemoryLimit(*session.raw, DecoderMemoryLimit());
  CheckRead(source, *session.stream, session.raw->open_datastream(session.stream.get()));
  return session;
}

// The camera's preview as LibRaw reads it: a JPEG file, or a bitmap's
// samples. nullopt for none, one of another kind, or one past the memory
// limit.
std::optional<std::vector<uint8_t>> Preview(Raw& raw, const ByteSource& source) {
  // Its kind is known once it is read; its size, and what reading it takes,
  // before.
  const libraw_thumbnail_t& t = raw.imgdata.thumbnail;
  const uint64_t bytes = std::max<uint64_t>(t.tlength, uint64_t{t.twidth} * t.theight * 3);
  if (t.tlength == 0 || bytes > DecoderMemoryLimit() || t.tlength > source.Size() ||
      PreviewUnsafe(raw)) {
    return std::nullopt;
  }
  if (raw.unpack_thumb() != LIBRAW_SUCCESS) {
    if (source.ReadError() != 0) RaiseInOutError(source.ReadError());
    return std::nullopt;
  }
  if ((t.tformat != LIBRAW_THUMBNAIL_JPEG && t.tformat != LIBRAW_THUMBNAIL_BITMAP) ||
      t.thumb == nullptr || t.tlength == 0) {
    return std::nullopt;
  }
  return std::vector<uint8_t>(t.thumb, t.thumb + t.tlength);
}

// An EXIF block of what LibRaw read of the photograph, for a file whose own
// directories and preview give none: the camera (make and model, LibRaw's
// own, and the lens), the orientation, the date taken, the exposure (time,
// f-number, ISO, focal length) and the artist. Little-endian.
std::string ExifOfWhatLibrawRead(const libraw_data_t& data) {
  auto text = [](uint16_t tag, const char* value) {
    const std::string bytes = std::string(value) + '\0';
    return ExifEntry{tag, 2, static_cast<uint32_t>(bytes.size()), bytes};
  };
  auto number = [](uint16_t tag, uint16_t type, uint32_t value) {
    std::string bytes(type == 3 ? 2 : 4, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return ExifEntry{tag, type, 1, bytes};
  };
  // A RATIONAL of the number, to a millionth (or of 1 / the number's inverse,
  // for an exposure time under a second).
  auto rational = [](uint16_t tag, double value) {
    uint32_t numerator = 0, denominator = 1;
    if (value > 0 && value < 1 && std::abs(1 / value - std::round(1 / value)) < 1e-3) {
      numerator = 1, denominator = static_cast<uint32_t>(std::lround(1 / value));
    } else {
      denominator = 1000000;
      numerator = static_cast<uint32_t>(std::clamp(value, 0.0, 4000.0) * denominator + 0.5);
    }
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
      bytes[i] = static_cast<char>(numerator >> (8 * i));
      bytes[4 + i] = static_cast<char>(denominator >> (8 * i));
    }
    return ExifEntry{tag, 5, 1, bytes};
  };
  ExifTree tree;
  if (data.idata.make[0] != '\0') tree.ifd0.push_back(text(0x010F, data.idata.make));
  if (data.idata.model[0] != '\0') tree.ifd0.push_back(text(0x0110, data.idata.model));
  tree.ifd0.push_back(number(0x0112, 3, static_cast<uint32_t>(OrientationOfFlip(data.sizes.flip))));
  if (data.other.artist[0] != '\0') tree.ifd0.push_back(text(0x013B, data.other.artist));
  if (data.other.shutter > 0) tree.exif.push_back(rational(0x829A, data.other.shutter));
  if (data.other.aperture > 0) tree.exif.push_back(rational(0x829D, data.other.aperture));
  if (data.other.iso_speed > 0) {
    tree.exif.push_back(
        number(0x8827, 3, static_cast<uint32_t>(std::min(data.other.iso_speed, 65535.0f))));
  }
  if (data.other.timestamp > 0) {
    std::tm local{};
    char when[20];
    if (localtime_r(&data.other.timestamp, &local) != nullptr &&
        std::strftime(when, sizeof when, "%Y:%m:%d %H:%M:%S", &local) == 19) {
      tree.exif.push_back(text(0x9003, when));
    }
  }
  if (data.other.focal_len > 0) tree.exif.push_back(rational(0x920A, data.other.focal_len));
  if (data.lens.Lens[0] != '\0') tree.exif.push_back(text(0xA434, data.lens.Lens));
  return tree.ifd0.size() > 1 ? WriteExif(tree) : std::string();
}

// Whether the EXIF block names the camera's maker in its IFD0.
bool NamesTheMaker(const std::string& exif) {
  const std::optional<ExifTree> tree =
      ReadExif(reinterpret_cast<const uint8_t*>(exif.data()), exif.size(), true);
  return tree && FindExifEntry(tree->ifd0, 0x010F) != nullptr;
}

class RawDecoder final : public PictureDecoder {
 public:
  explicit RawDecoder(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {
    session_ = Open(*source_);
    LibRaw& raw = *session_.raw;
    orientation_ = OrientationOfFlip(raw.imgdata.sizes.flip);
    // The size of the developed picture at full size (a Fujifilm sensor
    // turned by 45 degrees, pixels that are not square), as stored.
    if (raw.adjust_sizes_info_only() != LIBRAW_SUCCESS) Fail("the picture has no size");
    size_ = {raw.imgdata.sizes.iwidth, raw.imgdata.sizes.iheight};
    if ((raw.imgdata.sizes.flip & 4) != 0) std::swap(size_.width, size_.height);
    if (size_.width <= 0 || size_.height <= 0) Fail("the picture has no size");
  }

  ThumbSize Size() const override { return size_; }
  int Orientation() const override { return orientation_; }

  void Decode(ThumbSize at_least, FrameSink& sink) override {
    Reopen();
    if (std::optional<std::vector<uint8_t>> preview = Preview(*session_.raw, *source_)) {
      if (DecodePreview(*preview, at_least, sink)) return;
    }
    Reopen();
    Develop(at_least, sink);
  }

  // A TIFF-structured file's own EXIF (IFD0's description of the
  // photograph, the Exif and GPS directories), XMP and IPTC; where those do
  // not name the camera (Panasonic's RW2 keeps it in its preview, CR3, RAF
  // and others are not TIFF files), the EXIF of the camera's JPEG preview;
  // where that does not either, an EXIF block of what LibRaw read.
  MetadataBlocks Metadata() const override {
    MetadataBlocks blocks = IsTiffStructured(*source_) ? TiffMetadata(*source_) : MetadataBlocks{};
    if (NamesTheMaker(blocks.exif)) return blocks;
    try {
      Session session = Open(*source_);
      const std::string own = ExifOfWhatLibrawRead(session.raw->imgdata);
      if (const auto preview = Preview(*session.raw, *source_);
          preview && session.raw->imgdata.thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG) {
        const std::string exif = ReadJpegMetadata(*preview).exif;
        if (NamesTheMaker(exif)) {
          blocks.exif = exif;
          return blocks;
        }
      }
      // Neither the file's directories nor its preview: what LibRaw read.
      if (!own.empty()) blocks.exif = own;
    } catch (const EPictureError&) {
      // A file that cannot be opened fails the picture's own decode, not this.
    }
    return blocks;
  }

 private:
  // A fresh LibRaw over the file: the last one is done with before its
  // stream goes.
  void Reopen() {
    session_.raw.reset();
    session_ = Open(*source_);
  }

  // Whether a preview of `size` serves a drawing of at least `at_least`:
  // as large as that, the whole picture, and no larger than the picture
  // (the drawing takes its part of the picture by the picture's size; a
  // preview larger than the raw picture that LibRaw describes is not read).
  bool Serves(ThumbSize size, ThumbSize at_least) const {
    return size.width >= at_least.width && size.height >= at_least.height &&
           size.width <= size_.width && size.height <= size_.height && SameAspect(size, size_);
  }

  // Decodes the preview when it serves the drawing (Serves); false (nothing
  // handed on) otherwise.
  bool DecodePreview(const std::vector<uint8_t>& preview, ThumbSize at_least, FrameSink& sink) {
    const libraw_thumbnail_t& t = session_.raw->imgdata.thumbnail;
    if (t.tformat == LIBRAW_THUMBNAIL_BITMAP) {
      const ThumbSize size{t.twidth, t.theight};
      if (!Serves(size, at_least) || t.tcolors != 3 ||
          preview.size() < size_t{t.twidth} * t.theight * 3) {
        return false;
      }
      DecodedFrame frame;
      frame.width = size.width;
      frame.height = size.height;
      const auto [first, end] = sink.Start(frame);
      (void)first;
      for (int32_t y = 0; y < std::min(end, size.height); ++y) {
        sink.Row(preview.data() + static_cast<size_t>(y) * size.width * 3);
      }
      return true;
    }
    // The JPEG decoder's own, which reduces it in the DCT domain to no less
    // than asked for; its EXIF orientation, if any, is not applied: the
    // raw picture's is Orientation().
    std::unique_ptr<PictureDecoder> jpeg;
    try {
      jpeg = kJpegInput.open(preview);
    } catch (const Exception&) {
      return false;  // a preview that cannot be read does not fail the picture
    }
    if (!Serves(jpeg->Size(), at_least)) return false;
    try {
      jpeg->Decode(at_least, sink);
    } catch (const EJPEG& error) {
      Fail("the camera's preview: " + error.Message());
    }
    return true;
  }

  // The raw samples developed at half size, or at full size where half
  // would be smaller than `at_least` (a small picture).
  void Develop(ThumbSize at_least, FrameSink& sink) {
    LibRaw& raw = *session_.raw;
    const libraw_data_t& data = raw.imgdata;
    const bool half =
        (data.sizes.width >> 1) >= at_least.width && (data.sizes.height >> 1) >= at_least.height;
    const uint64_t limit = DecoderMemoryLimit();
    if (DevelopBytes(data, half) > limit) {
      Fail("the raw picture of " + std::to_string(data.sizes.raw_width) + " x " +
           std::to_string(data.sizes.raw_height) +
           " pixels needs more memory than the decoder memory limit of " + std::to_string(limit) +
           " bytes");
    }
    libraw_output_params_t& params = raw.imgdata.params;
    params.half_size = half ? 1 : 0;
    params.use_camera_wb = 1;
    params.use_camera_matrix = 1;
    params.output_color = 1;  // sRGB
    params.output_bps = 16;
    params.gamm[0] = 1 / 2.4;  // sRGB's curve
    params.gamm[1] = 12.92;
    params.user_flip = 0;  // as stored: the turn is Orientation()'s
    params.user_qual = 0;  // a full develop (of a small picture) interpolates linearly
    CheckRead(*source_, *session_.stream, raw.unpack());
    CheckRead(*source_, *session_.stream, raw.dcraw_process());
    int code = LIBRAW_SUCCESS;
    const std::unique_ptr<libraw_processed_image_t, ProcessedFree> image(
        raw.dcraw_make_mem_image(&code));
    CheckRead(*source_, *session_.stream, code);
    if (!image || image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 ||
        (image->colors != 3 && image->colors != 1) || image->width == 0 || image->height == 0 ||
        image->data_size < size_t{image->width} * image->height * image->colors * 2) {
      Fail("the developed picture has another sample layout than asked for");
    }
    DecodedFrame frame;
    frame.width = std::min<int32_t>(image->width, size_.width);
    frame.height = std::min<int32_t>(image->height, size_.height);
    frame.channels = image->colors;
    frame.bits = 16;
    const auto [first, end] = sink.Start(frame);
    (void)first;
    const size_t stride = size_t{image->width} * image->colors;
    std::vector<uint16_t> row(static_cast<size_t>(frame.width) * frame.channels);
    for (int32_t y = 0; y < std::min(end, frame.height); ++y) {
      std::memcpy(row.data(), image->data + static_cast<size_t>(y) * stride * 2, row.size() * 2);
      sink.Row(row.data());
    }
  }

  std::unique_ptr<ByteSource> source_;
  Session session_;  // the last opened
  ThumbSize size_;
  int orientation_ = 1;
};

std::unique_ptr<PictureDecoder> OpenRaw(std::span<const uint8_t> data) {
  return std::make_unique<RawDecoder>(MemorySource(data));
}

std::unique_ptr<PictureDecoder> OpenRawFile(int fd, DiskInterface& disk) {
  return std::make_unique<RawDecoder>(FileSource(fd, disk));
}

// RAW files of their own signatures, and TIFF-based ones whose directories
// lie in the file's first bytes; others TIFF-based are told by
// RecogniseRawFile, from the open file.
bool RecogniseRaw(std::span<const uint8_t> head) {
  return IsOwnRawSignature(head) || (IsTiffSignature(head) && IsTiffBasedRaw(*MemorySource(head)));
}

}  // namespace

bool RecogniseRawFile(std::span<const uint8_t> head, int fd, DiskInterface& disk) {
  return IsTiffSignature(head) && IsTiffBasedRaw(*FileSource(fd, disk));
}

extern const InputFormat kRawInput = {
    "RAW",
    "*.DNG;*.CR2;*.CR3;*.CRW;*.NEF;*.NRW;*.ARW;*.SR2;*.SRF;*.RAF;*.ORF;*.RW2;*.RWL;*.PEF;*.SRW;"
    "*.3FR;*.FFF;*.IIQ;*.X3F;*.ERF;*.MEF;*.MOS;*.MRW;*.KDC;*.DCR",
    RecogniseRaw,
    OpenRaw,
    OpenRawFile,
    false};

}  // namespace pixlette
