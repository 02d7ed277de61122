// TIFF originals through libtiff (Debian 12: 4.5): the first page, or the
// smallest reduced-resolution page of the same picture that is still large
// enough for the thumbnail; strips or tiles, every compression libtiff was
// built with, read a strip, a row or a row of tiles at a time, so that a
// large scan never lies in memory whole.
//
// Two ways to the rows:
// - Our own, for the layouts photographs and scans have: grey (1, 2, 4, 8
//   or 16 bits, black or white as zero), palette (1 to 8 bits), RGB and
//   CMYK (8 or 16 bits), each with an alpha sample or not, the samples of a
//   pixel together or in planes; YCbCr under JPEG compression, which
//   libjpeg turns into RGB as it decodes. 16-bit samples are handed on as
//   they are; CMYK goes through its ICC profile into sRGB (or, without one,
//   the plain conversion JPEG's CMYK path uses), since no later step reads
//   ink.
// - libtiff's RGBA reader for the rest it knows (YCbCr without JPEG, CIE
//   L*a*b*, LogLuv, old-style JPEG), as 8-bit samples, a strip or a row of
//   tiles at a time.
//
// The orientation tag is read as EXIF's and applied by the caller, once:
// neither way turns the rows here. libtiff reports errors through the
// handler of the open file (the last is kept for the message) and by
// return values; it never jumps, so everything here is plain C++.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/disk_interface.h"
#include "core/errors.h"
#include "formats/decoder.h"
#include "formats/registry.h"
#include "metadata/exif.h"
#include "pixels/color_profile.h"

namespace pixlette {

extern const InputFormat kTiffInput;

namespace {

[[noreturn]] void Fail(const std::string& reason) { throw EPictureError(kTiffInput, reason); }

// Where the file's bytes come from: all of them in memory, or an open file
// read where libtiff asks.
struct TiffSource {
  std::span<const uint8_t> data;  // when fd < 0
  int fd = -1;
  DiskInterface* disk = nullptr;
};

// The client data of one open TIFF: where it reads, and what went wrong.
struct TiffIo {
  TiffSource source;
  uint64_t size = 0;
  uint64_t position = 0;
  int read_error = 0;  // errno of a read of the file that failed
  std::string error;   // libtiff's first error message
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length) {
  auto* io = static_cast<TiffIo*>(handle);
  if (length <= 0 || io->position >= io->size) return 0;
  const auto wanted = static_cast<uint64_t>(length);
  if (io->source.fd < 0) {
    const uint64_t take = std::min(wanted, io->size - io->position);
    std::memcpy(out, io->source.data.data() + io->position, take);
    io->position += take;
    return static_cast<tmsize_t>(take);
  }
  DiskInterface& disk = *io->source.disk;
  if (disk.Seek(io->source.fd, static_cast<off_t>(io->position), SEEK_SET) < 0) {
    io->read_error = errno != 0 ? errno : EIO;
    return -1;
  }
  uint64_t done = 0;
  auto* bytes = static_cast<uint8_t*>(out);
  while (done < wanted) {
    const ssize_t got = disk.Read(io->source.fd, bytes + done, wanted - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      io->read_error = errno != 0 ? errno : EIO;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  io->position += done;
  return static_cast<tmsize_t>(done);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* io = static_cast<TiffIo*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = io->position;
  if (whence == SEEK_END) base = io->size;
  // libtiff passes a negative offset as a huge unsigned one; a position past
  // the end is allowed, and reads nothing there.
  io->position = base + offset;
  return io->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<TiffIo*>(handle)->size; }

// Bytes in memory are never handed to libtiff as a mapped file: read as a
// file's are, they decode as the file would, which a mapped file does not
// quite (libtiff then wants every byte a strip claims, where it reads from a
// file only the bytes the rows need).
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// libtiff reports through the error handler also what it goes on from (a
// tag of a bad value, an unknown one): the last message is kept, the one of
// the call that failed.
int OnError(TIFF*, void* user_data, const char* module, const char* format, va_list arguments) {
  auto* io = static_cast<TiffIo*>(user_data);
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  io->error = module != nullptr && *module != '\0' ? std::string(module) + ": " + text : text;
  return 1;  // handled: libtiff prints nothing
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Whatever libtiff would still print without a handle of ours goes nowhere.
void SilenceLibtiffOnce() {
  static const bool silenced = [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)silenced;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// The reads of a source, from its start.
std::unique_ptr<TiffIo> IoOf(const TiffSource& source) {
  auto io = std::make_unique<TiffIo>();
  io->source = source;
  if (source.fd < 0) {
    io->size = source.data.size();
  } else {
    struct stat status {};
    if (source.disk->Status(source.fd, &status) != 0) RaiseInOutError(errno);
    io->size = static_cast<uint64_t>(std::max<off_t>(status.st_size, 0));
  }
  return io;
}

// The least that libtiff's largest single allocation is allowed, whatever
// the decoder memory limit: its handle, a directory's tags.
constexpr uint64_t kLibtiffLeastAllocation = 64 * 1024;

// An open TIFF with its first directory read.
class OpenTiff {
 public:
  explicit OpenTiff(const TiffSource& source) : io_(IoOf(source)) {
    SilenceLibtiffOnce();
    const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (!options) Fail("out of memory");
    // No single allocation of libtiff's past the decoder memory limit.
    // (Its own small structures always fit: a limit of a few bytes is ours
    // alone.)
    const uint64_t cap = std::max<uint64_t>(DecoderMemoryLimit(), kLibtiffLeastAllocation);
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options.get(),
        static_cast<tmsize_t>(std::min<uint64_t>(cap, std::numeric_limits<tmsize_t>::max())));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, io_.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, io_.get());
    tiff_.reset(TIFFClientOpenExt("TIFF", "r", io_.get(), ReadProc, WriteProc, SeekProc, CloseProc,
                                  SizeProc, MapProc, UnmapProc, options.get()));
    if (!tiff_) RaiseError("the file cannot be opened");
    io_->error.clear();  // what libtiff went on from while opening
  }

  TIFF* get() const { return tiff_.get(); }
  TiffIo& Io() const { return *io_; }

  // Raises the failure of a libtiff call: a read of the file that failed as
  // reading any original does, otherwise libtiff's last message, or `what`.
  [[noreturn]] void RaiseError(const std::string& what) const {
    if (io_->read_error != 0) RaiseInOutError(io_->read_error);
    Fail(io_->error.empty() ? what : io_->error);
  }

 private:
  std::unique_ptr<TiffIo> io_;  // before tiff_: it outlives the handle
  std::unique_ptr<TIFF, TiffCloser> tiff_;
};

// --- One page: what its directory says, and how its rows are read.

enum class Colour { kGrey, kPalette, kRgb, kCmyk };
enum class Alpha { kNone, kStraight, kPremultiplied };
enum class Way { kOwn, kRgbaReader };

struct Page {
  // How to reach the directory: its place in the chain, or a SubIFD's offset.
  tdir_t index = 0;
  uint64_t sub_offset = 0;  // 0: in the chain

  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
  bool tiled = false;
  uint32_t tile_width = 0, tile_height = 0, rows_per_strip = 0;

  Way way = Way::kOwn;
  Colour colour = Colour::kRgb;
  int colour_samples = 3;  // of the file: 1 grey or palette, 3 RGB, 4 CMYK
  Alpha alpha = Alpha::kNone;
  int alpha_sample = -1;  // its index among the pixel's samples
  // What the rows are handed on as.
  int channels = 3;
  int out_bits = 8;
  SharedProfile icc_profile;  // the file's, before any conversion

  ThumbSize Size() const { return {static_cast<int32_t>(width), static_cast<int32_t>(height)}; }
  // Whether the samples are packed in fewer or more bits than one or two
  // bytes; a row of them is unpacked first, to a byte (up to 8 bits) or
  // two a sample.
  bool Packed() const { return bits != 8 && bits != 16; }
  size_t UnpackedBytes() const { return bits <= 8 ? 1 : 2; }
};

template <typename T>
T Field(TIFF* tiff, uint32_t tag, T otherwise) {
  T value{};
  return TIFFGetField(tiff, tag, &value) == 1 ? value : otherwise;
}

template <typename T>
T FieldOrDefault(TIFF* tiff, uint32_t tag) {
  T value{};
  TIFFGetFieldDefaulted(tiff, tag, &value);
  return value;
}

// The page of the current directory, or a reason it cannot be decoded.
std::optional<Page> ReadPage(TIFF* tiff, std::string* why_not) {
  const auto refuse = [&](const std::string& reason) -> std::optional<Page> {
    if (why_not != nullptr) *why_not = reason;
    return std::nullopt;
  };
  Page page;
  page.index = TIFFCurrentDirectory(tiff);
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.height) != 1 || page.width == 0 ||
      page.height == 0) {
    return refuse("the page has no size");
  }
  if (page.width > INT32_MAX || page.height > INT32_MAX) return refuse("the page is too large");
  page.samples = FieldOrDefault<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL);
  page.bits = FieldOrDefault<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE);
  page.planar = FieldOrDefault<uint16_t>(tiff, TIFFTAG_PLANARCONFIG);
  // One sample a pixel lies the same way in either configuration.
  if (page.samples == 1) page.planar = PLANARCONFIG_CONTIG;
  page.compression = FieldOrDefault<uint16_t>(tiff, TIFFTAG_COMPRESSION);
  page.tiled = TIFFIsTiled(tiff) != 0;
  if (page.tiled) {
    page.tile_width = Field<uint32_t>(tiff, TIFFTAG_TILEWIDTH, 0);
    page.tile_height = Field<uint32_t>(tiff, TIFFTAG_TILELENGTH, 0);
    if (page.tile_width == 0 || page.tile_height == 0)
      return refuse("the page's tiles have no size");
  } else {
    page.rows_per_strip =
        std::clamp<uint32_t>(FieldOrDefault<uint32_t>(tiff, TIFFTAG_ROWSPERSTRIP), 1, page.height);
  }
  if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.photometric)) {
    // Not optional, but often left out: grey for one sample, RGB otherwise,
    // as libtiff's own reader guesses.
    page.photometric = page.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  if (TIFFIsCODECConfigured(page.compression) != 1) {
    const TIFFCodec* codec = TIFFFindCODEC(page.compression);
    return refuse(codec != nullptr
                      ? std::string("the ") + codec->name + " compression is not supported"
                      : "compression " + std::to_string(page.compression) + " is not supported");
  }
  uint32_t icc_length = 0;
  void* icc = nullptr;
  // A profile larger than any metadata block is read as none.
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &icc_length, &icc) == 1 && icc != nullptr &&
      icc_length <= LargestMetadataBlock()) {
    const auto* bytes = static_cast<const uint8_t*>(icc);
    page.icc_profile = SharedProfile(std::vector<uint8_t>(bytes, bytes + icc_length));
  }
  const uint16_t sample_format = FieldOrDefault<uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT);
  const uint16_t ink_set = FieldOrDefault<uint16_t>(tiff, TIFFTAG_INKSET);

  switch (page.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      page.colour = Colour::kGrey, page.colour_samples = 1;
      break;
    case PHOTOMETRIC_PALETTE:
      page.colour = Colour::kPalette, page.colour_samples = 1;
      break;
    case PHOTOMETRIC_RGB:
      page.colour = Colour::kRgb, page.colour_samples = 3;
      break;
    case PHOTOMETRIC_YCBCR:
      // libjpeg turns JPEG's YCbCr into RGB as it decodes.
      if (page.compression == COMPRESSION_JPEG) {
        page.colour = Colour::kRgb, page.colour_samples = 3;
      } else {
        page.way = Way::kRgbaReader;
      }
      break;
    case PHOTOMETRIC_SEPARATED:
      if (ink_set == INKSET_CMYK) {
        page.colour = Colour::kCmyk, page.colour_samples = 4;
      } else {
        page.way = Way::kRgbaReader;
      }
      break;
    default:
      page.way = Way::kRgbaReader;
  }
  if (page.way == Way::kOwn) {
    // Integer samples of any depth up to 16 bits (JPEG's 8 or 12 and the
    // rest are libjpeg's and libtiff's to bring to 8).
    const bool bits_ok = page.bits >= 1 && page.bits <= 16 &&
                         (page.compression != COMPRESSION_JPEG || page.bits == 8);
    if (!bits_ok || page.samples < page.colour_samples || sample_format != SAMPLEFORMAT_UINT ||
        (page.colour == Colour::kPalette && page.samples != 1) ||
        (page.planar != PLANARCONFIG_CONTIG && page.planar != PLANARCONFIG_SEPARATE)) {
      page.way = Way::kRgbaReader;
    }
  }

  // The alpha sample: the first extra sample that is one, or, with no extra
  // samples named, the fourth of four RGB samples, taken as associated as
  // libtiff's own reader takes it.
  uint16_t extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  for (uint16_t i = 0; i < extra_count && extra != nullptr; ++i) {
    if (extra[i] == EXTRASAMPLE_ASSOCALPHA || extra[i] == EXTRASAMPLE_UNASSALPHA) {
      page.alpha = extra[i] == EXTRASAMPLE_ASSOCALPHA ? Alpha::kPremultiplied : Alpha::kStraight;
      page.alpha_sample = page.samples - extra_count + i;
      break;
    }
  }
  if (extra_count == 0 && page.samples == 4 && page.photometric == PHOTOMETRIC_RGB) {
    page.alpha = Alpha::kPremultiplied;
    page.alpha_sample = 3;
  }
  if (page.alpha_sample < page.colour_samples || page.alpha_sample >= page.samples) {
    page.alpha = Alpha::kNone, page.alpha_sample = -1;
  }

  if (page.way == Way::kRgbaReader) {
    char message[1024] = {};
    if (TIFFRGBAImageOK(tiff, message) != 1) {
      return refuse(message[0] != '\0' ? message : "the page's layout is not supported");
    }
    const bool grey =
        page.photometric == PHOTOMETRIC_MINISBLACK || page.photometric == PHOTOMETRIC_MINISWHITE;
    page.channels = (grey ? 1 : 3) + (page.alpha != Alpha::kNone ? 1 : 0);
    page.out_bits = 8;
    return page;
  }
  page.channels = (page.colour == Colour::kGrey ? 1 : 3) + (page.alpha != Alpha::kNone ? 1 : 0);
  // More than 8 bits stay deep, but for ink and palette colours, which
  // come out as 8-bit RGB.
  page.out_bits =
      page.bits > 8 && page.colour != Colour::kCmyk && page.colour != Colour::kPalette ? 16 : 8;
  return page;
}

// Whether a page shows the whole picture of `main` pixels in its aspect
// ratio: its shorter side within two pixels of what the picture's ratio
// gives at its longer side (writers round a reduced side either way).
bool SameAspect(ThumbSize page, ThumbSize main) {
  const int64_t cross = int64_t{page.height} * main.width - int64_t{page.width} * main.height;
  return std::abs(cross) <= 2 * std::max<int64_t>(main.width, main.height);
}

// Directories looked at for a reduced page: SubIFDs of the first page, and
// pages after it in the chain. A pyramid has a handful; a long document's
// pages past these are not looked at.
constexpr size_t kMostSubIfds = 32;
constexpr tdir_t kMostChainPages = 64;

// --- Rows: samples of the file to the samples handed on.

// Sample i of a row of samples of `bits` bits each, packed from the most
// significant bit of each byte on, as TIFF packs them.
inline uint32_t PackedSample(const uint8_t* row, size_t i, int bits) {
  const size_t first = i * static_cast<size_t>(bits);
  uint32_t value = 0;
  // Up to 16 bits span at most three bytes.
  for (size_t bit = first; bit < first + static_cast<size_t>(bits);) {
    const size_t in_byte = bit % 8;
    const size_t take = std::min<size_t>(8 - in_byte, first + static_cast<size_t>(bits) - bit);
    value = value << take | ((row[bit / 8] >> (8 - in_byte - take)) & ((1u << take) - 1u));
    bit += take;
  }
  return value;
}

template <typename Sample>
constexpr uint32_t kMax = sizeof(Sample) == 1 ? 255u : 65535u;

template <typename Sample>
void Unpremultiply(Sample* colour, int count, uint32_t alpha) {
  for (int c = 0; c < count; ++c) {
    colour[c] = alpha == 0
                    ? 0
                    : static_cast<Sample>(std::min<uint64_t>(
                          kMax<Sample>, (uint64_t{colour[c]} * kMax<Sample> + alpha / 2) / alpha));
  }
}

// Turns one row of the file's samples (all of a pixel's together, as the
// planes are interleaved first) into the row handed on.
class RowConverter {
 public:
  explicit RowConverter(const Page& page, TIFF* tiff) : page_(page) {
    const size_t samples = size_t{page.width} * page.samples;
    if (page.colour == Colour::kPalette) {
      uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
      if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || red == nullptr) {
        Fail("the palette page has no colour map");
      }
      const size_t entries = size_t{1} << page.bits;
      // Some writers store 8-bit values in the 16-bit map: taken as they are
      // when no entry is above 255, as libtiff's own reader does.
      bool eight_bit = true;
      for (size_t i = 0; i < entries; ++i) {
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eight_bit = false;
      }
      palette_.resize(entries * 3);
      for (size_t i = 0; i < entries; ++i) {
        const uint16_t* maps[3] = {red, green, blue};
        for (int c = 0; c < 3; ++c) {
          const uint16_t v = maps[c][i];
          palette_[i * 3 + c] = static_cast<uint8_t>(eight_bit ? v : (v * 255u + 32767u) / 65535u);
        }
      }
    }
    if (page.colour == Colour::kCmyk) {
      cmyk_ = std::make_unique<ToRgb>(SampleLayout::kCmyk, page.icc_profile);
      ink_.resize(static_cast<size_t>(page.width) * 4);
      light_.resize(static_cast<size_t>(page.width) * 3);
      alphas_.resize(page.width);
    }
    if (page.Packed()) unpacked_.resize(samples * page.UnpackedBytes());
    // The samples of a pixel that are handed on: its colours and its alpha.
    // A packed row's others are never unpacked (a crafted page may have
    // hundreds of them).
    for (int c = 0; c < page.colour_samples; ++c) used_.push_back(c);
    if (page.alpha_sample >= 0) used_.push_back(page.alpha_sample);
  }

  // Whether the file's rows are the rows handed on as they are: grey or RGB
  // of 8 or 16 bits, black as zero, with straight alpha or none and no
  // other sample. (The file's 16-bit samples are in the machine's order by
  // now: libtiff swaps them.)
  bool AsStored() const {
    return !page_.Packed() && page_.colour != Colour::kPalette && page_.colour != Colour::kCmyk &&
           page_.photometric != PHOTOMETRIC_MINISWHITE && page_.alpha != Alpha::kPremultiplied &&
           page_.samples == page_.channels;
  }

  // The file's row into `out`: as the file packs it, or, with `unpacked`,
  // each sample already in a byte (up to 8 bits) or two, as read from
  // planes.
  void Convert(const uint8_t* in, void* out, bool unpacked = false) {
    if (page_.Packed()) {
      if (!unpacked) {
        Unpack(in);
        in = unpacked_.data();
      }
      if (page_.colour != Colour::kPalette) {
        // Brought to the whole range of 8 or 16 bits, in place.
        if (page_.bits < 8) {
          Widen(unpacked_.data() == in ? unpacked_.data() : CopyIn(in));
        } else {
          Widen(
              reinterpret_cast<uint16_t*>(unpacked_.data() == in ? unpacked_.data() : CopyIn(in)));
        }
        in = unpacked_.data();
      }
    }
    const bool wide = page_.bits > 8;
    if (page_.colour == Colour::kPalette) {
      if (wide)
        return ConvertPalette(reinterpret_cast<const uint16_t*>(in), static_cast<uint8_t*>(out));
      return ConvertPalette(in, static_cast<uint8_t*>(out));
    }
    if (page_.colour == Colour::kCmyk) {
      if (wide) return ConvertCmyk(reinterpret_cast<const uint16_t*>(in), out);
      return ConvertCmyk(in, out);
    }
    if (wide) {
      return ConvertWide(reinterpret_cast<const uint16_t*>(in), static_cast<uint16_t*>(out));
    }
    return ConvertWide(in, static_cast<uint8_t*>(out));
  }

 private:
  // Calls take(i) for the index in the row of each sample handed on.
  template <typename Take>
  void ForEachUsed(Take take) const {
    const size_t samples = page_.samples;
    for (size_t pixel = 0; pixel < size_t{page_.width} * samples; pixel += samples) {
      for (const int s : used_) take(pixel + static_cast<size_t>(s));
    }
  }

  // The packed row's samples that are handed on, one a byte or two.
  void Unpack(const uint8_t* in) {
    if (page_.bits <= 8) {
      ForEachUsed(
          [&](size_t i) { unpacked_[i] = static_cast<uint8_t>(PackedSample(in, i, page_.bits)); });
      return;
    }
    auto* wide = reinterpret_cast<uint16_t*>(unpacked_.data());
    ForEachUsed(
        [&](size_t i) { wide[i] = static_cast<uint16_t>(PackedSample(in, i, page_.bits)); });
  }

  uint8_t* CopyIn(const uint8_t* in) {
    std::memcpy(unpacked_.data(), in, unpacked_.size());
    return unpacked_.data();
  }

  // Samples of `bits` bits in a byte or two, scaled to the whole range:
  // those handed on.
  template <typename Sample>
  void Widen(Sample* samples) const {
    const uint32_t max = (1u << page_.bits) - 1u;
    ForEachUsed([&](size_t i) {
      samples[i] =
          static_cast<Sample>((std::min<uint32_t>(samples[i], max) * kMax<Sample> + max / 2) / max);
    });
  }

  // Grey or RGB, with or without alpha, of 8 or 16 bits.
  template <typename Sample>
  void ConvertWide(const Sample* in, Sample* out) const {
    const int samples = page_.samples;
    const int colours = page_.colour_samples;
    const bool invert = page_.photometric == PHOTOMETRIC_MINISWHITE;
    const bool alpha = page_.alpha != Alpha::kNone;
    for (uint32_t x = 0; x < page_.width; ++x, in += samples) {
      for (int c = 0; c < colours; ++c) {
        *out++ = invert ? static_cast<Sample>(kMax<Sample> - in[c]) : in[c];
      }
      if (alpha) {
        const Sample a = in[page_.alpha_sample];
        if (page_.alpha == Alpha::kPremultiplied) Unpremultiply(out - colours, colours, a);
        *out++ = a;
      }
    }
  }

  // Indices of a byte or two into the colour map: 8-bit red, green, blue.
  template <typename Index>
  void ConvertPalette(const Index* in, uint8_t* out) const {
    const size_t entries = palette_.size() / 3;
    for (uint32_t x = 0; x < page_.width; ++x, out += 3) {
      const size_t index = std::min<size_t>(in[x], entries - 1);
      std::memcpy(out, &palette_[index * 3], 3);
    }
  }

  // Ink into light, through the profile or plainly: 8-bit red, green, blue.
  template <typename Sample>
  void ConvertCmyk(const Sample* in, void* out_row) {
    const int samples = page_.samples;
    const bool alpha = page_.alpha != Alpha::kNone;
    const auto to8 = [](uint32_t v) {
      return sizeof(Sample) == 1 ? static_cast<uint8_t>(v)
                                 : static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
    };
    for (uint32_t x = 0; x < page_.width; ++x, in += samples) {
      Sample ink[4] = {in[0], in[1], in[2], in[3]};
      if (page_.alpha == Alpha::kPremultiplied) Unpremultiply(ink, 4, in[page_.alpha_sample]);
      for (int c = 0; c < 4; ++c) ink_[size_t{x} * 4 + c] = to8(ink[c]);
      if (alpha) alphas_[x] = to8(in[page_.alpha_sample]);
    }
    auto* out = static_cast<uint8_t*>(out_row);
    if (!alpha) {
      cmyk_->Convert(ink_.data(), out, page_.width);
      return;
    }
    cmyk_->Convert(ink_.data(), light_.data(), page_.width);
    for (uint32_t x = 0; x < page_.width; ++x, out += 4) {
      std::memcpy(out, &light_[size_t{x} * 3], 3);
      out[3] = alphas_[x];
    }
  }

  const Page& page_;
  std::vector<uint8_t> palette_;  // 3 bytes an entry
  std::unique_ptr<ToRgb> cmyk_;
  std::vector<uint8_t> ink_, light_, alphas_;
  std::vector<uint8_t> unpacked_;  // a packed row's samples, a byte or two each
  std::vector<int> used_;          // the samples of a pixel handed on
};

// The bytes `pixels` pixels of the file's samples take, packed as the file
// packs them (all of a pixel's samples together), from a byte on.
size_t PackedBytes(const Page& page, uint64_t pixels) {
  return static_cast<size_t>((pixels * page.samples * page.bits + 7) / 8);
}

size_t OutRowBytes(const Page& page) {
  return size_t{page.width} * page.channels * (page.out_bits / 8);
}

class TiffDecoder final : public PictureDecoder {
 public:
  explicit TiffDecoder(const TiffSource& source) : source_(source) {
    OpenTiff tiff(source);
    std::string why;
    const std::optional<Page> page = ReadPage(tiff.get(), &why);
    if (!page) tiff.RaiseError(why);
    size_ = page->Size();
    const uint16_t orientation = FieldOrDefault<uint16_t>(tiff.get(), TIFFTAG_ORIENTATION);
    orientation_ = orientation >= 1 && orientation <= 8 ? orientation : 1;
  }

  ThumbSize Size() const override { return size_; }
  int Orientation() const override { return orientation_; }

  MetadataBlocks Metadata() const override;

  void Decode(ThumbSize at_least, FrameSink& sink) override {
    OpenTiff tiff(source_);
    std::string why;
    std::optional<Page> main = ReadPage(tiff.get(), &why);
    if (!main) tiff.RaiseError(why);
    const std::optional<Page> reduced = ReducedPage(tiff, *main, at_least);
    if (reduced) {
      // Back to the page chosen, from wherever the search ended.
      const int set = reduced->sub_offset != 0
                          ? TIFFSetSubDirectory(tiff.get(), reduced->sub_offset)
                          : TIFFSetDirectory(tiff.get(), reduced->index);
      if (set != 1) tiff.RaiseError("the reduced page cannot be read");
    }
    DecodePage(tiff, reduced ? *reduced : *main, sink);
  }

 private:
  // The smallest page of the picture at least at_least in each direction:
  // a SubIFD of the first page or a later page of the chain, whatever its
  // NewSubfileType says, that has the first page's aspect ratio, fewer
  // pixels, its channels (grey or colour, alpha exactly when it has) and a
  // layout that can be decoded; the
  // first page itself (none) when none is, its directory current again.
  static std::optional<Page> ReducedPage(OpenTiff& tiff, const Page& main, ThumbSize at_least) {
    if (at_least.width >= main.Size().width || at_least.height >= main.Size().height) {
      return std::nullopt;
    }
    TIFF* t = tiff.get();
    std::vector<uint64_t> subs;
    uint16_t sub_count = 0;
    uint64_t* sub_offsets = nullptr;
    if (TIFFGetField(t, TIFFTAG_SUBIFD, &sub_count, &sub_offsets) == 1 && sub_offsets != nullptr) {
      subs.assign(sub_offsets, sub_offsets + std::min<size_t>(sub_count, kMostSubIfds));
    }
    std::optional<Page> best;
    const auto consider = [&](std::optional<Page> page) {
      if (!page) return;
      const ThumbSize size = page->Size();
      const ThumbSize least = best ? best->Size() : main.Size();
      const int64_t pixels = int64_t{size.width} * size.height;
      if (size.width >= at_least.width && size.height >= at_least.height &&
          pixels < int64_t{least.width} * least.height && SameAspect(size, main.Size()) &&
          page->channels == main.channels) {
        best = std::move(page);
      }
    };
    for (const uint64_t offset : subs) {
      if (offset == 0 || TIFFSetSubDirectory(t, offset) != 1) continue;
      std::optional<Page> page = ReadPage(t, nullptr);
      if (page) page->sub_offset = offset;
      consider(std::move(page));
    }
    // The chain from its second page, read one after another.
    if (TIFFSetDirectory(t, 0) == 1) {
      for (tdir_t read = 0; read < kMostChainPages && TIFFReadDirectory(t) == 1; ++read) {
        consider(ReadPage(t, nullptr));
      }
    }
    // Errors met while looking are no errors of the picture.
    tiff.Io().error.clear();
    if (tiff.Io().read_error != 0) RaiseInOutError(tiff.Io().read_error);
    if (!best && TIFFSetDirectory(t, main.index) != 1) tiff.RaiseError("the page cannot be read");
    return best;
  }

  void DecodePage(OpenTiff& tiff, const Page& page, FrameSink& sink) const {
    TIFF* t = tiff.get();
    if (page.compression == COMPRESSION_JPEG && page.photometric == PHOTOMETRIC_YCBCR &&
        page.way == Way::kOwn) {
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    CheckMemory(t, page);

    DecodedFrame frame;
    frame.width = page.Size().width;
    frame.height = page.Size().height;
    frame.channels = page.channels;
    frame.bits = page.out_bits;
    // Ink comes out as sRGB; everything else in the file's own colours.
    if (page.colour != Colour::kCmyk || page.way == Way::kRgbaReader) {
      frame.icc_profile = page.icc_profile;
    }
    auto [first, end] = sink.Start(frame);
    end = std::clamp(end, 0, frame.height);
    first = std::clamp(first, 0, end);

    if (page.way == Way::kRgbaReader) return ReadRgba(tiff, page, first, end, sink);
    RowConverter converter(page, t);
    std::vector<uint16_t> out(OutRowBytes(page) / 2 + 1);
    const bool as_stored = converter.AsStored();
    // Rows from planes have their samples unpacked already.
    const bool unpacked = page.planar == PLANARCONFIG_SEPARATE;
    const auto hand_on = [&](const uint8_t* in) {
      if (as_stored) return sink.Row(in);
      converter.Convert(in, out.data(), unpacked);
      sink.Row(out.data());
    };
    if (!page.tiled && page.planar == PLANARCONFIG_CONTIG) {
      return ReadScanlines(tiff, page, first, end, hand_on, sink, out);
    }
    ReadBands(tiff, page, first, end, hand_on, sink, out);
  }

  // What a decode of the page holds, against the decoder memory limit:
  // rows of ours (one of the file's samples, one handed on), or a band of
  // them (a strip or a row of tiles) and one strip or tile decoded into.
  // libtiff's own buffers (the compressed bytes of a strip or tile, a strip
  // of its RGBA reader) are held to the same limit each by libtiff.
  // Raises before any of it is allocated.
  static void CheckMemory(TIFF* t, const Page& page) {
    const uint64_t unit = page.tiled ? TIFFTileSize64(t) : TIFFStripSize64(t);
    const uint64_t band_rows = page.tiled ? page.tile_height : page.rows_per_strip;
    // A row handed on, and one of packed samples unpacked.
    uint64_t bytes = OutRowBytes(page);
    if (page.Packed()) bytes += uint64_t{page.width} * page.samples * page.UnpackedBytes();
    if (page.way == Way::kRgbaReader) {
      bytes += band_rows * uint64_t{page.width} * 4;
    } else if (page.planar != PLANARCONFIG_CONTIG) {
      bytes += band_rows * uint64_t{page.width} * page.samples * page.UnpackedBytes() + unit;
    } else if (page.tiled) {
      bytes += band_rows * PackedBytes(page, page.width) + unit;
    } else {
      bytes += TIFFScanlineSize64(t);
    }
    const uint64_t limit = DecoderMemoryLimit();
    if (unit == 0 || bytes > limit) {
      Fail("a page of " + std::to_string(page.width) + " x " + std::to_string(page.height) +
           " pixels needs more memory than the decoder memory limit of " + std::to_string(limit) +
           " bytes");
    }
  }

  // Strips of all the samples of a pixel together: a row at a time. Strips
  // before the first row wanted are not decoded.
  template <typename HandOn>
  static void ReadScanlines(OpenTiff& tiff, const Page& page, int32_t first, int32_t end,
                            const HandOn& hand_on, FrameSink& sink, std::vector<uint16_t>& out) {
    TIFF* t = tiff.get();
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize64(t)));
    const int32_t start = first - first % static_cast<int32_t>(page.rows_per_strip);
    for (int32_t y = 0; y < end; ++y) {
      if (y < start) {
        sink.Row(out.data());  // before the rows wanted: never looked at
        continue;
      }
      if (TIFFReadScanline(t, line.data(), static_cast<uint32_t>(y), 0) != 1) {
        tiff.RaiseError("row " + std::to_string(y) + " cannot be read");
      }
      hand_on(line.data());
    }
  }

  // Tiles, or samples in planes: a band of rows (a row of tiles, or a strip
  // of each plane) at a time, its pixels' samples put together: as the file
  // packs them for tiles of all the samples together, one in a byte or two
  // for planes.
  template <typename HandOn>
  static void ReadBands(OpenTiff& tiff, const Page& page, int32_t first, int32_t end,
                        const HandOn& hand_on, FrameSink& sink, std::vector<uint16_t>& out) {
    TIFF* t = tiff.get();
    const bool planes = page.planar == PLANARCONFIG_SEPARATE;
    const size_t row_bytes = planes ? size_t{page.width} * page.samples * page.UnpackedBytes()
                                    : PackedBytes(page, page.width);
    const uint32_t band_rows = page.tiled ? page.tile_height : page.rows_per_strip;
    std::vector<uint8_t> band(row_bytes * band_rows);
    const uint64_t unit_bytes = page.tiled ? TIFFTileSize64(t) : TIFFStripSize64(t);
    std::vector<uint8_t> unit(static_cast<size_t>(unit_bytes));
    // Only the samples handed on are read from their planes.
    std::vector<uint16_t> wanted;
    for (int s = 0; s < page.colour_samples; ++s) wanted.push_back(static_cast<uint16_t>(s));
    if (page.alpha_sample >= 0) wanted.push_back(static_cast<uint16_t>(page.alpha_sample));
    const std::vector<uint16_t> contiguous = {0};
    const std::vector<uint16_t>& read = planes ? wanted : contiguous;
    // A row of a strip or tile as decoded: of one plane's samples, or all.
    const auto unit_row_bytes = [&](uint32_t pixels) {
      return static_cast<size_t>((uint64_t{pixels} * (planes ? 1 : page.samples) * page.bits + 7) /
                                 8);
    };

    for (uint32_t top = 0; top < static_cast<uint32_t>(end); top += band_rows) {
      const uint32_t rows = std::min(band_rows, page.height - top);
      if (top + rows <= static_cast<uint32_t>(first)) {
        for (uint32_t r = 0; r < rows; ++r) sink.Row(out.data());
        continue;
      }
      for (const uint16_t sample : read) {
        if (!page.tiled) {
          const uint32_t strip = TIFFComputeStrip(t, top, sample);
          if (TIFFReadEncodedStrip(t, strip, unit.data(), static_cast<tmsize_t>(unit.size())) < 0) {
            tiff.RaiseError("strip " + std::to_string(strip) + " cannot be read");
          }
          Place(page, unit.data(), unit_row_bytes(page.width), rows, 0, page.width, band.data(),
                row_bytes, sample);
          continue;
        }
        for (uint32_t left = 0; left < page.width; left += page.tile_width) {
          const uint32_t tile = TIFFComputeTile(t, left, top, 0, sample);
          if (TIFFReadEncodedTile(t, tile, unit.data(), static_cast<tmsize_t>(unit.size())) < 0) {
            tiff.RaiseError("tile " + std::to_string(tile) + " cannot be read");
          }
          Place(page, unit.data(), unit_row_bytes(page.tile_width), rows, left,
                std::min(page.tile_width, page.width - left), band.data(), row_bytes, sample);
        }
      }
      for (uint32_t r = 0; r < rows && top + r < static_cast<uint32_t>(end); ++r) {
        hand_on(band.data() + r * row_bytes);
      }
    }
  }

  // Copies `rows` rows of `columns` pixels of a decoded strip or tile (rows
  // of unit_row_bytes) into the band at column `left`: the pixels as packed
  // (a tile's width is a multiple of 16, so its columns start on a byte), or
  // one plane's sample, unpacked, into its place among each pixel's.
  static void Place(const Page& page, const uint8_t* unit, size_t unit_row_bytes, uint32_t rows,
                    uint32_t left, uint32_t columns, uint8_t* band, size_t band_row_bytes,
                    uint16_t sample) {
    const bool planes = page.planar == PLANARCONFIG_SEPARATE;
    const size_t unpacked = page.UnpackedBytes();
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* from = unit + r * unit_row_bytes;
      uint8_t* to = band + r * band_row_bytes;
      if (!planes) {
        std::memcpy(to + PackedBytes(page, left), from, PackedBytes(page, columns));
        continue;
      }
      uint8_t* into = to + (size_t{left} * page.samples + sample) * unpacked;
      const size_t step = size_t{page.samples} * unpacked;
      for (uint32_t x = 0; x < columns; ++x, into += step) {
        if (!page.Packed()) {
          std::memcpy(into, from + size_t{x} * unpacked, unpacked);
        } else if (unpacked == 1) {
          *into = static_cast<uint8_t>(PackedSample(from, x, page.bits));
        } else {
          const auto value = static_cast<uint16_t>(PackedSample(from, x, page.bits));
          std::memcpy(into, &value, 2);
        }
      }
    }
  }

  // libtiff's RGBA reader, a band of rows (a strip, or a row of tiles) at a
  // time, asked not to turn anything: the orientation is the caller's.
  static void ReadRgba(OpenTiff& tiff, const Page& page, int32_t first, int32_t end,
                       FrameSink& sink) {
    TIFF* t = tiff.get();
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (TIFFRGBAImageBegin(&image, t, 1, message) != 1) {
      Fail(message[0] != '\0' ? message : "the page's layout is not supported");
    }
    struct End {
      TIFFRGBAImage* image;
      ~End() { TIFFRGBAImageEnd(image); }
    } ending{&image};
    image.req_orientation = ORIENTATION_TOPLEFT;
    image.orientation = ORIENTATION_TOPLEFT;
    const uint32_t band_rows = page.tiled ? page.tile_height : page.rows_per_strip;
    std::vector<uint32_t> raster(size_t{page.width} * band_rows);
    std::vector<uint8_t> out(OutRowBytes(page));
    const bool grey = page.channels <= 2;
    const bool alpha = page.alpha != Alpha::kNone;
    const int32_t start = first - first % static_cast<int32_t>(band_rows);
    for (int32_t y = 0; y < start; ++y) sink.Row(out.data());
    for (uint32_t top = static_cast<uint32_t>(start); top < static_cast<uint32_t>(end);
         top += band_rows) {
      const uint32_t rows = std::min(band_rows, page.height - top);
      image.row_offset = static_cast<int>(top);
      image.col_offset = 0;
      if (TIFFRGBAImageGet(&image, raster.data(), page.width, rows) != 1) {
        tiff.RaiseError("rows " + std::to_string(top) + " to " + std::to_string(top + rows - 1) +
                        " cannot be read");
      }
      for (uint32_t r = 0; r < rows && top + r < static_cast<uint32_t>(end); ++r) {
        const uint32_t* in = raster.data() + size_t{r} * page.width;
        uint8_t* o = out.data();
        for (uint32_t x = 0; x < page.width; ++x) {
          const uint32_t p = in[x];
          uint8_t colour[3] = {static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                               static_cast<uint8_t>(TIFFGetB(p))};
          const uint8_t a = static_cast<uint8_t>(TIFFGetA(p));
          // The reader hands alpha on premultiplied, whatever the file holds.
          if (alpha) Unpremultiply(colour, 3, a);
          if (grey) {
            *o++ = colour[0];
          } else {
            *o++ = colour[0], *o++ = colour[1], *o++ = colour[2];
          }
          if (alpha) *o++ = a;
        }
        sink.Row(out.data());
      }
    }
  }

  TiffSource source_;
  ThumbSize size_;
  int orientation_ = 1;
};

// --- Metadata: the first page's own directory is a TIFF-structured block.

// The tags of the first page that describe the photograph rather than how
// its pixels are stored, as a camera's JPEG carries them in IFD0: the
// description, maker and model, orientation, resolution, software, date,
// artist, host computer, white point and primaries, copyright, and the
// rating and texts Windows writes.
bool DescribesThePhoto(uint16_t tag) {
  static constexpr uint16_t kTags[] = {
      0x010D, 0x010E, 0x010F, 0x0110, 0x0112, 0x011A, 0x011B, 0x0128, 0x0131, 0x0132, 0x013B,
      0x013C, 0x013E, 0x013F, 0x4746, 0x4749, 0x8298, 0x9C9B, 0x9C9C, 0x9C9D, 0x9C9E, 0x9C9F};
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

constexpr uint16_t kXmpTag = 700;
constexpr uint16_t kIptcTag = 33723;
constexpr uint16_t kPhotoshopTag = 34377;
constexpr uint16_t kIccTag = 34675;

// IPTC-IIM records as the Photoshop resource 0x0404 ("8BIM", the id, an
// empty name, the length, the records, padded to even).
std::string IptcAsPhotoshopResource(const std::string& records) {
  std::string resource = "8BIM";
  resource += '\x04';
  resource += '\x04';
  resource.append(2, '\0');
  const auto length = static_cast<uint32_t>(records.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    resource += static_cast<char>(length >> shift & 0xFF);
  resource += records;
  if (records.size() % 2 != 0) resource += '\0';
  return resource;
}

MetadataBlocks TiffDecoder::Metadata() const {
  // Read where the directories lead, from memory or from the file.
  const std::unique_ptr<TiffIo> io = IoOf(source_);
  std::optional<ExifTree> tree = ReadExif(
      [&](size_t offset, size_t length, uint8_t* out) {
        io->position = offset;
        return ReadProc(io.get(), out, static_cast<tmsize_t>(length)) ==
               static_cast<tmsize_t>(length);
      },
      io->size, LargestMetadataBlock());
  if (io->read_error != 0) RaiseInOutError(io->read_error);
  MetadataBlocks blocks;
  if (!tree) return blocks;
  std::string iptc, photoshop;
  std::vector<ExifEntry> described;
  for (ExifEntry& entry : tree->ifd0) {
    switch (entry.tag) {
      case kXmpTag:
        if (blocks.xmp.empty()) blocks.xmp = entry.value;
        break;
      case kIptcTag:
        if (iptc.empty()) iptc = entry.value;
        break;
      case kPhotoshopTag:
        if (photoshop.empty()) photoshop = entry.value;
        break;
      case kIccTag:
        if (blocks.icc.empty()) blocks.icc = entry.value;
        break;
      default:
        if (DescribesThePhoto(entry.tag)) described.push_back(std::move(entry));
    }
  }
  // Photoshop's resources hold the IPTC records already; a file with only
  // the records gets them wrapped as the one resource that carries them.
  blocks.iptc = !photoshop.empty() ? photoshop : iptc.empty() ? "" : IptcAsPhotoshopResource(iptc);
  tree->ifd0 = std::move(described);
  blocks.exif = WriteExif(*tree);
  return blocks;
}

std::unique_ptr<PictureDecoder> OpenTiff(std::span<const uint8_t> data) {
  return std::make_unique<TiffDecoder>(TiffSource{data});
}

std::unique_ptr<PictureDecoder> OpenTiffFile(int fd, DiskInterface& disk) {
  return std::make_unique<TiffDecoder>(TiffSource{{}, fd, &disk});
}

// Either byte order, classic TIFF or BigTIFF.
bool IsTiff(std::span<const uint8_t> head) {
  using std::string_view_literals::operator""sv;
  return HeadHolds(head, 0, "II*\0"sv) || HeadHolds(head, 0, "MM\0*"sv) ||
         HeadHolds(head, 0, "II+\0"sv) || HeadHolds(head, 0, "MM\0+"sv);
}

}  // namespace

// Read from its open file where libtiff asks: a large scan is never held
// whole.
extern const InputFormat kTiffInput = {"TIFF",   "*.TIF;*.TIFF", IsTiff,
                                       OpenTiff, OpenTiffFile,   false};

}  // namespace pixlette
