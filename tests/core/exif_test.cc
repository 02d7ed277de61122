#include "metadata/exif.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/picture_file.h"
#include "pixels/orient.h"
#include "tests/core/jpeg_test_support.h"

namespace pixlette {
namespace {

using test::ExifSegment;
using test::IfdEntry;
using test::TiffBlock;

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kOrientation = 0x0112;

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kSoi = {0xFF, 0xD8};
const Bytes kSos = {0xFF, 0xDA, 0x00, 0x02};
const Bytes kApp0 = {0xFF, 0xE0, 0x00, 0x07, 'J', 'F', 'I', 'F', 0};
const Bytes kComment = {0xFF, 0xFE, 0x00, 0x05, 'a', 'b', 'c'};

Bytes JpegWithTiff(const Bytes& tiff) { return Cat({kSoi, ExifSegment(tiff), kSos}); }
Bytes Oriented(int value, bool big_endian) {
  return JpegWithTiff(TiffBlock(big_endian, {{kOrientation, 3, 1, static_cast<uint16_t>(value)}}));
}

TEST(ExifOrientation, EveryValueInEitherByteOrder) {
  for (bool big_endian : {false, true}) {
    for (int value = 1; value <= 8; ++value) {
      SCOPED_TRACE(std::to_string(value) + (big_endian ? " MM" : " II"));
      EXPECT_EQ(ExifOrientation(Oriented(value, big_endian)), value);
    }
  }
}

TEST(ExifOrientation, CraftedFiles) {
  const Bytes six_ii = ExifSegment(TiffBlock(false, {{kOrientation, 3, 1, 6}}));
  const Bytes other_tags =
      TiffBlock(true, {{0x010F, 2, 4, 0x4142}, {0x0110, 2, 4, 0}, {kOrientation, 3, 1, 8}});
  Bytes bad_magic = TiffBlock(false, {{kOrientation, 3, 1, 6}});
  bad_magic[2] = 43;
  Bytes mixed_order = TiffBlock(false, {{kOrientation, 3, 1, 6}});
  mixed_order[1] = 'M';
  // The segment's length says it ends in the middle of the IFD entry (before
  // its value field): the bytes after it are no part of the EXIF block.
  Bytes short_segment = six_ii;
  short_segment[3] = static_cast<uint8_t>(short_segment[3] - 8);
  // An entry count far past the block, the orientation among the entries there.
  Bytes many_entries = TiffBlock(false, {{kOrientation, 3, 1, 3}});
  many_entries[8] = 0xFF;
  many_entries[9] = 0xFF;
  Bytes many_without = TiffBlock(false, {{0x0100, 3, 1, 3}});
  many_without[8] = 0xFF;
  many_without[9] = 0xFF;
  struct Case {
    const char* what;
    Bytes file;
    int expected;
  };
  const Case cases[] = {
      {"empty", {}, 1},
      {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a'}, 1},
      {"no EXIF", Cat({kSoi, kApp0, kComment, kSos}), 1},
      {"after JFIF and a comment", Cat({kSoi, kApp0, kComment, six_ii, kSos}), 6},
      {"fill bytes before the marker", Cat({kSoi, {0xFF, 0xFF}, six_ii, kSos}), 6},
      {"EXIF after the start of scan", Cat({kSoi, kSos, six_ii}), 1},
      {"APP1 that is not EXIF",
       Cat({kSoi, {0xFF, 0xE1, 0x00, 0x08, 'h', 't', 't', 'p', 0, 0}, kSos}), 1},
      {"orientation 0", Oriented(0, false), 1},
      {"orientation 9", Oriented(9, true), 1},
      {"orientation 0xFFFF", Oriented(0xFFFF, false), 1},
      {"orientation after other tags", JpegWithTiff(other_tags), 8},
      {"orientation as a LONG", JpegWithTiff(TiffBlock(false, {{kOrientation, 4, 1, 6}})), 1},
      {"orientation of count 2", JpegWithTiff(TiffBlock(false, {{kOrientation, 3, 2, 6}})), 1},
      {"no orientation tag", JpegWithTiff(TiffBlock(true, {{0x0100, 3, 1, 6}})), 1},
      {"IFD0 past the block", JpegWithTiff(TiffBlock(false, {{kOrientation, 3, 1, 6}}, 0xFFFFFFF0)),
       1},
      {"IFD0 pointing into the header",
       JpegWithTiff(TiffBlock(false, {{kOrientation, 3, 1, 6}}, 2)), 1},
      {"TIFF magic not 42", JpegWithTiff(bad_magic), 1},
      {"byte order IM", JpegWithTiff(mixed_order), 1},
      {"TIFF block shorter than its header", JpegWithTiff({'I', 'I', 42, 0}), 1},
      {"segment length cuts the entry", Cat({kSoi, short_segment, kSos}), 1},
      {"segment length below 2", Cat({kSoi, {0xFF, 0xE1, 0x00, 0x01}, six_ii, kSos}), 1},
      {"entry count past the block, orientation within", JpegWithTiff(many_entries), 3},
      {"entry count past the block, no orientation", JpegWithTiff(many_without), 1},
      {"garbage between segments", Cat({kSoi, {0x12}, six_ii, kSos}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of exactly the file's size, so that a read past it is caught by
    // the sanitizer build.
    const Bytes exact(c.file);
    EXPECT_EQ(ExifOrientation(exact), c.expected);
  }
}

// A file cut at every length reads as unturned until the whole orientation
// entry is in, and never reads past its end.
TEST(ExifOrientation, CutShortAtEveryLength) {
  for (bool big_endian : {false, true}) {
    const Bytes file = Oriented(6, big_endian);
    // SOI, APP1 marker and length, "Exif\0\0", TIFF header, entry count, entry.
    const size_t entry_end = 2 + 4 + 6 + 8 + 2 + 12;
    for (size_t length = 0; length <= file.size(); ++length) {
      SCOPED_TRACE(length);
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(ExifOrientation(cut), length >= entry_end ? 6 : 1);
    }
  }
}

// A tree of every directory, written anew in either byte order, reads back
// as itself: tags in order (of a tag given twice, the first), values of
// every size moved to fresh offsets, the links rewritten, no IFD1.
TEST(ExifTree, WrittenAnewReadsBackInEitherByteOrder) {
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "MM" : "II");
    ExifTree tree;
    tree.big_endian = big_endian;
    tree.ifd0 = {{0x0110, 2, 5, std::string("PX-1\0", 5)},
                 {0x010F, 2, 3, std::string("AB\0", 3)},
                 {0x010F, 2, 3, std::string("CD\0", 3)}};
    SetExifNumber(tree.ifd0, kOrientation, 6, big_endian, true);
    tree.exif = {{0x927C, 7, 9, "odd bytes"}};
    SetExifNumber(tree.exif, 0xA002, 70000, big_endian, true);  // past a SHORT: a LONG
    tree.gps = {{0x0002, 5, 3, std::string(24, '\x07')}};
    tree.interop = {{0x0001, 2, 4, std::string("R98\0", 4)}};
    const std::string block = WriteExif(tree);
    const std::optional<ExifTree> back =
        ReadExif(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->damaged);
    EXPECT_EQ(back->big_endian, big_endian);
    EXPECT_EQ(back->ifd0, (std::vector<ExifEntry>{tree.ifd0[1], tree.ifd0[0], tree.ifd0[3]}));
    EXPECT_EQ(back->exif, tree.exif);
    EXPECT_EQ(back->gps, tree.gps);
    EXPECT_EQ(back->interop, tree.interop);
    EXPECT_EQ(TiffOrientation(reinterpret_cast<const uint8_t*>(block.data()), block.size()), 6);
    EXPECT_EQ(ExifNumber(*FindExifEntry(back->exif, 0xA002), big_endian), 70000u);
    EXPECT_EQ(FindExifEntry(back->exif, 0xA002)->type, 4);
  }
}

// Thousands of entries that all name one large value take no more memory
// than the block holds: those past it are left out, and the block is
// damaged.
TEST(ExifTree, EntriesSharingOneValueTakeNoMoreThanTheBlock) {
  std::vector<test::IfdEntry> entries;
  for (uint16_t tag = 1; tag <= 1000; ++tag) entries.push_back({tag, 7, 4000, 8});
  Bytes block = TiffBlock(false, entries);
  block.resize(block.size() + 4000, 'x');
  const std::optional<ExifTree> tree = ReadExif(block.data(), block.size());
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->damaged);
  size_t bytes = 0;
  for (const ExifEntry& e : tree->ifd0) bytes += e.value.size();
  EXPECT_LE(bytes, block.size());
  EXPECT_GE(tree->ifd0.size(), 1u);
}

// A 2 x 3 picture of six pixels "abcdef", rows top first; each letter a
// colour whose three samples differ, so that swapped samples show too.
RgbImage Letters(int32_t width, const std::string& letters) {
  RgbImage image{width, static_cast<int32_t>(letters.size()) / width, {}};
  for (char c : letters) {
    const auto v = static_cast<uint8_t>(c);
    image.pixels.insert(image.pixels.end(),
                        {v, static_cast<uint8_t>(v ^ 0x55), static_cast<uint8_t>(255 - v)});
  }
  return image;
}

TEST(OrientImage, EveryOrientationOfATwoByThreePicture) {
  // ab
  // cd
  // ef
  const RgbImage stored = Letters(2, "abcdef");
  struct Case {
    int orientation;
    int32_t width;
    const char* letters;
  };
  const Case cases[] = {
      {1, 2, "abcdef"},  // as stored
      {2, 2, "badcfe"},  // mirrored left to right
      {3, 2, "fedcba"},  // half round
      {4, 2, "efcdab"},  // mirrored top to bottom
      {5, 3, "acebdf"},  // across the falling diagonal
      {6, 3, "ecafdb"},  // a quarter clockwise
      {7, 3, "fdbeca"},  // across the rising diagonal
      {8, 3, "bdface"},  // a quarter anticlockwise
      {0, 2, "abcdef"},  // unknown values: as stored
      {9, 2, "abcdef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const RgbImage expected = Letters(c.width, c.letters);
    const RgbImage turned = OrientImage(stored, c.orientation);
    EXPECT_EQ(turned.width, expected.width);
    EXPECT_EQ(turned.height, expected.height);
    EXPECT_EQ(turned.pixels, expected.pixels);
  }
}

}  // namespace
}  // namespace pixlette
