// The PNG decoder over the fixtures of tests/data/make-png-fixtures.sh: every
// pixel against the formula each fixture was made from, the rows a sink asks
// for, damaged and cut files, the memory limit and the sniffing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "metadata/blocks.h"
#include "pixels/color_profile.h"
#include "tests/core/faulty_disk.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using test::DataFile;
using test::ReadFile;
using Bytes = std::vector<uint8_t>;
using Pixel = std::vector<int>;

using test::CollectingSink;
using test::DecoderMemoryLimitGuard;
using test::Fixture;
using test::PictureErrorOf;

CollectingSink DecodeAll(std::span<const uint8_t> bytes) {
  const auto decoder = test::OpenDecoder("PNG", bytes);
  CollectingSink sink;
  decoder->Decode(decoder->Size(), sink);
  return sink;
}


// What each fixture was made from (the same formulas as the script's).
struct PngCase {
  const char* file;
  int32_t width, height;
  int orientation;
  int channels, bits;
  std::function<Pixel(int, int)> pixel;
};

const std::vector<PngCase>& Cases() {
  static const std::vector<PngCase> cases = {
      {"png_grey1.png", 13, 9, 1, 1, 8,
       [](int x, int y) { return Pixel{(x + y) % 3 == 0 ? 255 : 0}; }},
      {"png_grey2_trns.png", 13, 9, 1, 2, 8,
       [](int x, int y) {
         const int v = (x + y) % 4;
         return Pixel{v * 85, v == 1 ? 0 : 255};
       }},
      {"png_grey8_trns.png", 13, 9, 1, 2, 8,
       [](int x, int) {
         const int v = x * 20 % 256;
         return Pixel{v, v == 0 ? 0 : 255};
       }},
      {"png_palette2.png", 13, 9, 1, 3, 8,
       [](int x, int y) {
         static const Pixel kColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
         return kColours[(x / 4 + y) % 4];
       }},
      {"png_palette4.png", 13, 9, 1, 3, 8,
       [](int x, int y) {
         const int i = (x + 2 * y) % 16;
         return Pixel{16 * i, 255 - 16 * i, 8 * i + 7};
       }},
      {"png_palette8_trns.png", 13, 9, 1, 4, 8,
       [](int x, int y) {
         const int i = x * 9 + y;
         return Pixel{i, 2 * i % 256, 255 - i, i < 64 ? 4 * i : 255};
       }},
      {"png_palette1_adam7.png", 13, 9, 1, 3, 8,
       [](int x, int y) {
         return x * y % 2 != 0 ? Pixel{255, 128, 0} : Pixel{0, 0, 0};
       }},
      {"png_rgb8_trns.png", 13, 9, 1, 4, 8,
       [](int x, int y) {
         return x == y ? Pixel{10, 20, 30, 0} : Pixel{x * 19, y * 28, 200, 255};
       }},
      // gAMA 0.5 in the file, not applied: the samples as stored.
      {"png_rgb16_adam7.png", 13, 9, 1, 3, 16,
       [](int x, int y) {
         return Pixel{(x * 4099 + y * 257 + 1) & 0xffff, (y * 6007 + 11) & 0xffff,
                      65535 - x * x * 300 - y};
       }},
      {"png_grey_alpha16.png", 13, 9, 1, 2, 16,
       [](int x, int y) {
         return Pixel{x * 5000 + y * 3, 65535 - y * 7000 - x};
       }},
      {"png_rgba8.png", 16, 16, 1, 4, 8,
       [](int x, int y) {
         return Pixel{x * 16, y * 16, (x + y) * 8, 255 - x * y};
       }},
      {"png_icc.png", 5, 4, 1, 3, 8,
       [](int x, int y) {
         return Pixel{x * 50, y * 60, 128};
       }},
      {"png_exif6.png", 6, 3, 6, 3, 8,
       [](int x, int y) {
         return Pixel{x * 40, y * 100, 0};
       }},
  };
  return cases;
}

// Compares every pixel; stops at the first difference.
void ExpectPixels(const CollectingSink& sink, const PngCase& c, int32_t rows) {
  ASSERT_EQ(static_cast<int32_t>(sink.rows.size()), rows);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      ASSERT_EQ(sink.At(x, y), c.pixel(x, y)) << c.file << " at " << x << "," << y;
    }
  }
}

TEST(PngDecoder, EveryFixtureDecodesToWhatItWasMadeFrom) {
  for (const PngCase& c : Cases()) {
    SCOPED_TRACE(c.file);
    const Bytes bytes = Fixture(c.file);
    const auto decoder = test::OpenDecoder("PNG", bytes);
    EXPECT_EQ(decoder->Size(), (ThumbSize{c.width, c.height}));
    EXPECT_EQ(decoder->Orientation(), c.orientation);
    CollectingSink sink;
    decoder->Decode(decoder->Size(), sink);
    EXPECT_EQ(sink.starts, 1);
    EXPECT_EQ(sink.frame.width, c.width);
    EXPECT_EQ(sink.frame.height, c.height);
    EXPECT_EQ(sink.frame.channels, c.channels);
    EXPECT_EQ(sink.frame.bits, c.bits);
    // The iCCP profile, or the one a gAMA chunk describes (1/2), or none.
    if (std::string(c.file) == "png_rgb16_adam7.png") {
      EXPECT_EQ(sink.frame.icc_profile, PngGammaProfile({50000, std::nullopt}, false));
      EXPECT_FALSE(sink.frame.icc_profile.empty());
    } else if (std::string(c.file) != "png_icc.png") {
      EXPECT_TRUE(sink.frame.icc_profile.empty());
    }
    ExpectPixels(sink, c, c.height);
  }
}

TEST(PngDecoder, HandsOnTheIccProfileOfTheIccpChunk) {
  const CollectingSink sink = DecodeAll(Fixture("png_icc.png"));
  EXPECT_EQ(sink.frame.icc_profile, test::FreeIccProfile("compatibleWithAdobeRGB1998.icc"));
}

// PNG's and zlib's CRC-32, a bit at a time: the chunks made here are small.
uint32_t Crc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const char byte : bytes) {
    crc ^= static_cast<uint8_t>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? 0xEDB88320 : 0);
  }
  return ~crc;
}

void PutBigEndian32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// A zlib stream of `head` and then `zeros` zero bytes, as a bomb is made: a
// stored block of the head, then a block of fixed Huffman codes, each 13
// bits copying 258 zeros from the byte before.
std::string ZlibOfHeadAndZeros(const std::vector<uint8_t>& head, uint64_t zeros) {
  std::string out("\x78\x01", 2);
  uint32_t bits = 0;
  int count = 0;
  const auto put = [&](uint32_t value, int length) {  // least significant bit first
    bits |= value << count;
    for (count += length; count >= 8; count -= 8, bits >>= 8)
      out.push_back(static_cast<char>(bits));
  };
  const auto code = [&](uint32_t value, int length) {  // a Huffman code: most significant first
    for (int i = length - 1; i >= 0; --i) put(value >> i & 1, 1);
  };
  put(0, 3);  // a stored block, not the last
  put(0, 8 - count);
  const auto size = static_cast<uint16_t>(head.size());
  for (const uint16_t half : {size, static_cast<uint16_t>(~size)}) {
    out.push_back(static_cast<char>(half & 0xFF));
    out.push_back(static_cast<char>(half >> 8));
  }
  out.append(head.begin(), head.end());
  put(1, 1);  // the last block, of fixed codes
  put(1, 2);
  code(0x30, 8);  // the literal 0
  uint64_t left = zeros - 1;
  for (; left >= 258; left -= 258) {
    code(0xC5, 8);  // length 258
    code(0, 5);     // distance 1
  }
  for (; left > 0; --left) code(0x30, 8);
  code(0, 7);  // the end of the block
  if (count > 0) put(0, 8 - count);
  uint64_t a = 1, b = 0;
  for (const uint8_t byte : head) a = (a + byte) % 65521, b = (b + a) % 65521;
  b = (b + zeros % 65521 * a) % 65521;
  PutBigEndian32(out, static_cast<uint32_t>(b << 16 | a));
  return out;
}

// The PNG with a chunk of the type and data after its header.
Bytes WithChunk(const Bytes& png, const std::string& type, const std::string& data) {
  const std::string chunk = type + data;
  std::string bytes;
  PutBigEndian32(bytes, static_cast<uint32_t>(data.size()));
  bytes += chunk;
  PutBigEndian32(bytes, Crc32(chunk));
  Bytes out = png;
  out.insert(out.begin() + 33, bytes.begin(), bytes.end());  // after the signature and IHDR
  return out;
}

// The PNG with an iCCP chunk whose profile is a real one (Adobe RGB's) that
// claims `length` bytes, the rest zeros.
Bytes WithProfileOf(const Bytes& png, uint32_t length, std::vector<uint8_t>* profile = nullptr) {
  std::vector<uint8_t> head = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");
  for (int i = 0; i < 4; ++i) head[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  if (profile) {
    *profile = head;
    profile->resize(length);
  }
  return WithChunk(png, "iCCP",
                   std::string("bomb\0\0", 6) + ZlibOfHeadAndZeros(head, length - head.size()));
}

// A profile of the largest size a decoder takes is handed on whole, to the
// frame and to the metadata; one a word larger, or a bomb (a few hundred
// kilobytes that inflate to 64 MiB, well under the decoder memory limit) is
// left out without being inflated, and the picture is drawn without it, from
// memory and from its file alike.
TEST(PngDecoder, AProfileLargerThanAnyRealOneIsLeftOut) {
  const Bytes plain = Fixture("png_rgb8_trns.png");
  const CollectingSink expected = DecodeAll(plain);
  const test::TempDir dir;
  for (const uint32_t length :
       {uint32_t{kLargestMetadataBlock}, uint32_t{kLargestMetadataBlock} + 4, uint32_t{64} << 20}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> profile;
    const Bytes png = WithProfileOf(plain, length, &profile);
    ASSERT_LT(png.size(), size_t{1} << 20);
    const bool kept = length <= kLargestMetadataBlock;
    const std::string path = dir.Write("profile.png", std::string(png.begin(), png.end()));
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    for (const auto& decoder : {test::OpenDecoder("PNG", png), FindInputFormat("PNG")->open_file(file.Get(), RealDisk())}) {
      CollectingSink sink;
      decoder->Decode(decoder->Size(), sink);
      EXPECT_EQ(sink.rows, expected.rows);
      EXPECT_EQ(sink.frame.icc_profile.size(), kept ? length : 0);
      if (kept) {
        EXPECT_TRUE(sink.frame.icc_profile == profile);
      }
      const MetadataBlocks blocks = decoder->Metadata();
      EXPECT_EQ(blocks.icc.size(), kept ? length : 0);
    }
  }
}

// The decoder reads the eXIf chunk itself, and passes over one larger than
// a decoder takes, reading none of it, as it does a larger XMP chunk.
TEST(PngDecoder, ExifAndXmpChunksLargerThanADecoderTakesAreLeftOut) {
  const Bytes plain = Fixture("png_rgb8_trns.png");
  const test::TempDir dir;
  for (const size_t size : {kLargestMetadataBlock, kLargestMetadataBlock + 1}) {
    SCOPED_TRACE(size);
    std::string exif("MM\0*\0\0\0\x08\0\0", 10);
    exif.resize(size, '\0');
    std::string xmp("XML:com.adobe.xmp\0\0\0\0\0<x:xmpmeta/>", 34);
    xmp.resize(size, ' ');
    const Bytes png = WithChunk(WithChunk(plain, "eXIf", exif), "iTXt", xmp);
    const std::string path = dir.Write("big.png", std::string(png.begin(), png.end()));
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    for (const auto& decoder : {test::OpenDecoder("PNG", png), FindInputFormat("PNG")->open_file(file.Get(), RealDisk())}) {
      const MetadataBlocks blocks = decoder->Metadata();
      const bool kept = size <= kLargestMetadataBlock;
      EXPECT_EQ(blocks.exif.size(), kept ? size : 0);
      EXPECT_EQ(blocks.xmp.size(), kept ? size - 22 : 0);
      CollectingSink sink;
      decoder->Decode(decoder->Size(), sink);
      EXPECT_EQ(sink.rows, DecodeAll(plain).rows);
    }
  }
}

// A second decode starts again from the header and hands on the same rows.
TEST(PngDecoder, DecodesTwice) {
  for (const char* file : {"png_rgba8.png", "png_rgb16_adam7.png"}) {
    const Bytes bytes = Fixture(file);
    const auto decoder = test::OpenDecoder("PNG", bytes);
    CollectingSink first, second;
    decoder->Decode(decoder->Size(), first);
    decoder->Decode(decoder->Size(), second);
    EXPECT_EQ(first.rows, second.rows) << file;
    EXPECT_EQ(static_cast<int32_t>(second.rows.size()), decoder->Size().height) << file;
  }
}

// A picture of noise, as libpng's simple writer makes it: 8-bit RGB, or of
// another of its formats (PNG_FORMAT_LINEAR_RGB_ALPHA: 16-bit RGBA).
Bytes NoisePng(uint32_t width, uint32_t height, uint32_t format = PNG_FORMAT_RGB) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  uint32_t state = 12345;
  for (uint8_t& sample : pixels) {
    state = state * 1103515245u + 12345u;
    sample = static_cast<uint8_t>(state >> 23);
  }
  png_alloc_size_t size = 0;
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
  Bytes bytes(size);
  EXPECT_NE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr),
            0);
  bytes.resize(size);
  return bytes;
}

// An original that pixlette-batch reads is decoded from its open file a
// block at a time: the same size, orientation, frame and rows as from its
// bytes in memory, twice over, for every kind of fixture.
TEST(PngDecoder, FromTheOpenFileAsFromItsBytes) {
  for (const PngCase& c : Cases()) {
    SCOPED_TRACE(c.file);
    const CollectingSink from_memory = DecodeAll(Fixture(c.file));
    FileDescriptor file(::open(DataFile(c.file).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.Get(), 0);
    const auto decoder = FindInputFormat("PNG")->open_file(file.Get(), RealDisk());
    EXPECT_EQ(decoder->Size(), (ThumbSize{c.width, c.height}));
    EXPECT_EQ(decoder->Orientation(), c.orientation);
    for (int pass = 0; pass < 2; ++pass) {
      CollectingSink sink;
      decoder->Decode(decoder->Size(), sink);
      EXPECT_EQ(sink.frame.width, from_memory.frame.width);
      EXPECT_EQ(sink.frame.channels, from_memory.frame.channels);
      EXPECT_EQ(sink.frame.bits, from_memory.frame.bits);
      EXPECT_EQ(sink.frame.icc_profile, from_memory.frame.icc_profile);
      EXPECT_EQ(sink.rows, from_memory.rows) << "pass " << pass;
    }
  }
}

// Read from the file, a PNG larger than one block of reads, cut short, or
// whose reads fail: the same rows, the same error as its bytes in memory
// give, or the I/O error any original's failed read gives.
TEST(PngDecoder, FromTheOpenFileCutOrFailing) {
  // Noise does not compress: the file spans several blocks of reads.
  const Bytes big = NoisePng(300, 300);
  ASSERT_GT(big.size(), 128u * 1024);
  const test::TempDir dir;
  const std::string big_png = dir.Write("noise.png", std::string(big.begin(), big.end()));
  const CollectingSink from_memory = DecodeAll(big);
  {
    FileDescriptor file(::open(big_png.c_str(), O_RDONLY | O_CLOEXEC));
    const auto decoder = FindInputFormat("PNG")->open_file(file.Get(), RealDisk());
    CollectingSink sink;
    decoder->Decode(decoder->Size(), sink);
    EXPECT_EQ(sink.rows, from_memory.rows);
  }
  const std::string cut = dir.Write("cut.png", std::string(big.begin(), big.begin() + 100000));
  {
    FileDescriptor file(::open(cut.c_str(), O_RDONLY | O_CLOEXEC));
    const auto decoder = FindInputFormat("PNG")->open_file(file.Get(), RealDisk());
    CollectingSink sink;
    EXPECT_EQ(PictureErrorOf([&] { decoder->Decode(decoder->Size(), sink); }),
              "PNG エラー: read beyond end of data");
  }
  std::string read_error;
  try {
    RaiseInOutError(EIO);
  } catch (const EInOutError& e) {
    read_error = e.Message();
  }
  // The header's read fails, or the second block's.
  for (const int skip : {0, 1}) {
    test::FaultyDisk disk;
    disk.Fail(test::FaultyDisk::Call::kRead, EIO, -1, skip);
    FileDescriptor file(::open(big_png.c_str(), O_RDONLY | O_CLOEXEC));
    try {
      const auto decoder = FindInputFormat("PNG")->open_file(file.Get(), disk);
      CollectingSink sink;
      decoder->Decode(decoder->Size(), sink);
      ADD_FAILURE() << "no error, skip " << skip;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), read_error) << "skip " << skip;
    }
  }
}

// PictureFile::Load by content keeps a PNG's file open instead of its bytes;
// the identity is the file's before it was read, and the decoder it opens
// reads the rows the bytes hold.
TEST(PngDecoder, LoadedByContentTheFileStaysOpen) {
  const std::string path = DataFile("png_rgba8.png");
  std::optional<FileIdentity> identity;
  const PictureFile picture =
      PictureFile::Load(path, RealDisk(), &identity, PictureReading::kByContent);
  EXPECT_STREQ(picture.Format().name, "PNG");
  EXPECT_TRUE(picture.Data().empty());
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(*identity, IdentityOf(status));
  PictureDecoder& decoder = picture.Decoder();
  EXPECT_EQ(decoder.Size(), (ThumbSize{picture.Width(), picture.Height()}));
  // Decoded twice: each decode starts from the file's start.
  for (int decode = 0; decode < 2; ++decode) {
    CollectingSink sink;
    decoder.Decode(decoder.Size(), sink);
    EXPECT_EQ(sink.rows, DecodeAll(Fixture("png_rgba8.png")).rows) << decode;
  }
}

// Rows up to the sink's end, from row 0 (those before `first` too), streamed
// or from the interlaced picture's buffer.
TEST(PngDecoder, HandsOnRowsUpToTheSinksEnd) {
  for (const PngCase& c : Cases()) {
    if (std::string(c.file) != "png_rgba8.png" && std::string(c.file) != "png_rgb16_adam7.png") {
      continue;
    }
    SCOPED_TRACE(c.file);
    const Bytes bytes = Fixture(c.file);
    for (const auto& [first, end] : {std::pair{0, 1}, std::pair{3, 5}, std::pair{5, 5}}) {
      const auto decoder = test::OpenDecoder("PNG", bytes);
      CollectingSink sink(first, end);
      decoder->Decode(decoder->Size(), sink);
      ExpectPixels(sink, c, end);
    }
  }
}

// A sink asking for no row gets none.
TEST(PngDecoder, ASinkWantingNoRowGetsNone) {
  const Bytes bytes = Fixture("png_rgba8.png");
  const auto decoder = test::OpenDecoder("PNG", bytes);
  CollectingSink sink(0, 0);
  decoder->Decode(decoder->Size(), sink);
  EXPECT_EQ(sink.starts, 1);
  EXPECT_TRUE(sink.rows.empty());
}

// Past the sink's end the file is not read: a file cut in half still gives
// the rows of its first quarter, but not the rest.
TEST(PngDecoder, StopsReadingAtTheSinksEnd) {
  const PngCase& c = Cases()[10];
  ASSERT_EQ(std::string(c.file), "png_rgba8.png");
  Bytes bytes = Fixture(c.file);
  bytes.resize(bytes.size() / 2);
  const auto decoder = test::OpenDecoder("PNG", bytes);
  CollectingSink quarter(0, 4);
  decoder->Decode(decoder->Size(), quarter);
  ExpectPixels(quarter, c, 4);
  CollectingSink all;
  EXPECT_EQ(PictureErrorOf([&] { decoder->Decode(decoder->Size(), all); }),
            "PNG エラー: read beyond end of data");
}

// An interlaced picture's last pass holds its odd rows, the last 4/9 of the
// 13 x 9 picture's data: cut at seven tenths, the file still gives row 0,
// which needs none of that pass, but not row 1.
TEST(PngDecoder, StopsReadingAnInterlacedPictureAtTheSinksEnd) {
  const PngCase& c = Cases()[8];
  ASSERT_EQ(std::string(c.file), "png_rgb16_adam7.png");
  Bytes bytes = Fixture(c.file);
  bytes.resize(bytes.size() * 7 / 10);
  const auto decoder = test::OpenDecoder("PNG", bytes);
  CollectingSink first_row(0, 1);
  decoder->Decode(decoder->Size(), first_row);
  ExpectPixels(first_row, c, 1);
  CollectingSink two_rows(0, 2);
  EXPECT_EQ(PictureErrorOf([&] { decoder->Decode(decoder->Size(), two_rows); }),
            "PNG エラー: read beyond end of data");
}

// An exception from the sink reaches the caller as it was thrown, from the
// streamed rows and from the interlaced picture's.
TEST(PngDecoder, AnExceptionFromTheSinkReachesTheCaller) {
  for (const char* file : {"png_rgba8.png", "png_rgb16_adam7.png"}) {
    const Bytes bytes = Fixture(file);
    const auto decoder = test::OpenDecoder("PNG", bytes);
    CollectingSink sink(0, -1, 2);
    EXPECT_THROW(decoder->Decode(decoder->Size(), sink), std::runtime_error) << file;
    EXPECT_EQ(sink.rows.size(), 2u);
  }
}

// The byte offset just past the last IDAT chunk (its CRC included).
size_t EndOfImageData(const Bytes& png) {
  size_t end = 0;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                            uint32_t{png[at + 2]} << 8 | png[at + 3];
    const size_t next = at + 12 + length;
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) end = next;
    at = next;
  }
  return end;
}

// Every cut before the end of the image data fails with the library's
// reason; the cuts after it (in IEND, which the decoder never needs) decode
// whole.
TEST(PngDecoder, EveryTruncationFailsCleanly) {
  for (const PngCase& c : Cases()) {
    if (std::string(c.file) != "png_palette8_trns.png" &&
        std::string(c.file) != "png_rgb16_adam7.png") {
      continue;
    }
    SCOPED_TRACE(c.file);
    const Bytes whole = Fixture(c.file);
    const size_t image_end = EndOfImageData(whole);
    ASSERT_GT(image_end, 0u);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
      const std::span<const uint8_t> bytes(whole.data(), cut);
      if (cut < image_end) {
        const std::string message = PictureErrorOf([&] { DecodeAll(bytes); });
        ASSERT_EQ(message.rfind("PNG エラー: ", 0), 0u) << "cut at " << cut << ": " << message;
      } else {
        ExpectPixels(DecodeAll(bytes), c, c.height);
      }
    }
  }
}

// The offset of the first byte of the data of the first chunk of the kind.
size_t ChunkData(const Bytes& png, const char* kind) {
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = uint32_t{png[at]} << 24 | uint32_t{png[at + 1]} << 16 |
                            uint32_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], kind, 4) == 0) return at + 8;
    at += 12 + length;
  }
  ADD_FAILURE() << "no " << kind << " chunk";
  return 0;
}

// A critical chunk's CRC error fails the picture; an ancillary one's only
// drops the chunk.
TEST(PngDecoder, CrcErrors) {
  Bytes bad_idat = Fixture("png_rgba8.png");
  bad_idat[ChunkData(bad_idat, "IDAT") + 10] ^= 0x40;
  EXPECT_EQ(PictureErrorOf([&] { DecodeAll(bad_idat); }), "PNG エラー: IDAT: CRC error");

  Bytes bad_header = Fixture("png_rgba8.png");
  bad_header[ChunkData(bad_header, "IHDR") + 1] ^= 0x01;
  EXPECT_EQ(PictureErrorOf([&] { test::OpenDecoder("PNG", bad_header); }), "PNG エラー: IHDR: CRC error");

  // libpng warns of it, and the warning is not printed.
  Bytes bad_text = Fixture("png_rgba8.png");
  bad_text[ChunkData(bad_text, "tEXt") + 2] ^= 0x01;
  testing::internal::CaptureStderr();
  const CollectingSink decoded = DecodeAll(bad_text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ExpectPixels(decoded, Cases()[10], 16);
}

TEST(PngDecoder, WhatIsNoPngFails) {
  EXPECT_EQ(PictureErrorOf([] { test::OpenDecoder("PNG", {}); }), "PNG エラー: read beyond end of data");
  const Bytes jpeg = Fixture("baseline_420.jpg");
  EXPECT_EQ(PictureErrorOf([&] { test::OpenDecoder("PNG", jpeg); }), "PNG エラー: Not a PNG file");
  // A signature and nothing else.
  const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(PictureErrorOf([&] { test::OpenDecoder("PNG", signature); }),
            "PNG エラー: read beyond end of data");
}

// Either side is held to what four rows of 16-bit RGBA under the limit allow
// (the width of the rows held while streaming): 16 pixels under 512 bytes,
// 15 under 511. The interlaced picture's buffer holds the rows wanted (and
// four more) under the limit: at 1000 bytes, the 16-bit RGB 13 x 9 picture's
// 78-byte rows fit for 5 rows wanted, not for 9.
TEST(PngDecoder, TheMemoryLimit) {
  const Bytes rgba = Fixture("png_rgba8.png");  // 16 x 16
  {
    const DecoderMemoryLimitGuard limit(512);
    EXPECT_EQ(DecodeAll(rgba).rows.size(), 16u);
  }
  {
    const DecoderMemoryLimitGuard limit(511);
    EXPECT_EQ(PictureErrorOf([&] { test::OpenDecoder("PNG", rgba); }),
              "PNG エラー: Image width exceeds user limit in IHDR: Invalid IHDR data");
  }
  const Bytes interlaced = Fixture("png_rgb16_adam7.png");
  {
    const DecoderMemoryLimitGuard limit(1000);
    const auto decoder = test::OpenDecoder("PNG", interlaced);
    CollectingSink all;
    EXPECT_EQ(PictureErrorOf([&] { decoder->Decode(decoder->Size(), all); }),
              "PNG エラー: the picture needs more memory than the decoder memory limit allows");
    EXPECT_TRUE(all.rows.empty());
    CollectingSink five(0, 5);
    decoder->Decode(decoder->Size(), five);
    ExpectPixels(five, Cases()[8], 5);
  }
  // A buffer that fills the limit to its last byte fits: 9 rows wanted and
  // four more, 78 bytes each, in 1014 bytes, not in 1013.
  for (const size_t bytes : {size_t{1014}, size_t{1013}}) {
    const DecoderMemoryLimitGuard limit(bytes);
    const auto decoder = test::OpenDecoder("PNG", interlaced);
    CollectingSink all;
    EXPECT_EQ(
        PictureErrorOf([&] { decoder->Decode(decoder->Size(), all); }),
        bytes == 1014
            ? ""
            : "PNG エラー: the picture needs more memory than the decoder memory limit allows")
        << bytes << " bytes";
    if (bytes == 1014) ExpectPixels(all, Cases()[8], 9);
  }
  // Streamed, the four rows of a 13 x 9 16-bit RGBA picture (104 bytes each)
  // fill 416 bytes, where either side may still be 13.
  const Bytes rgba16 = NoisePng(13, 9, PNG_FORMAT_LINEAR_RGB_ALPHA);
  const DecoderMemoryLimitGuard limit(416);
  size_t rows = 0;
  EXPECT_EQ(PictureErrorOf([&] { rows = DecodeAll(rgba16).rows.size(); }), "");
  EXPECT_EQ(rows, 9u);
}

TEST(PngDecoder, SniffedByItsSignature) {
  const Bytes png = Fixture("png_grey1.png");
  EXPECT_EQ(test::SniffedName(png), "PNG");
  EXPECT_EQ(test::SniffedName(std::span(png).first(8)), "PNG");
  EXPECT_EQ(test::SniffedName(std::span(png).first(7)), "");
  Bytes damaged = png;
  damaged[4] = '\n';  // the CR LF turned into LF LF by a text-mode transfer
  EXPECT_EQ(test::SniffedName(damaged), "");
  EXPECT_EQ(test::OpenDecoder("PNG", png)->Size(), (ThumbSize{13, 9}));
}

}  // namespace
}  // namespace pixlette
