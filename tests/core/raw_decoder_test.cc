// Camera RAW files: told from TIFF pictures and other files by their bytes,
// the camera's preview taken where it serves the drawing and the raw
// samples developed where it does not, turned by the camera's orientation,
// their metadata, and damaged, cut or hostile files failing alone. The DNG
// fixtures (make-raw-fixtures.sh) are a 96 x 64 picture of flat blocks: red,
// green, blue and yellow corners (top left, top right, bottom left, bottom
// right), a magenta centre, grey between.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libraw/libraw_version.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "formats/raw_file.h"
#include "metadata/exif.h"
#include "tests/core/faulty_disk.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/test_support.h"
#include "thumbnail/draw.h"

namespace pixlette {
namespace {

using test::Fixture;

std::unique_ptr<PictureDecoder> OpenRawDecoder(std::span<const uint8_t> bytes) {
  return test::OpenDecoder("RAW", bytes);
}

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Keeps the frame and every row, as 8-bit samples.
class RowsSink : public FrameSink {
 public:
  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    this->frame = frame;
    return {0, frame.height};
  }
  void Row(const void* samples) override {
    std::vector<int> row(static_cast<size_t>(frame.width) * frame.channels);
    for (size_t i = 0; i < row.size(); ++i) {
      row[i] = frame.bits == 8 ? static_cast<const uint8_t*>(samples)[i]
                               : static_cast<const uint16_t*>(samples)[i] >> 8;
    }
    rows.push_back(std::move(row));
  }
  std::array<int, 3> Pixel(double fx, double fy) const {
    const auto x = static_cast<size_t>(fx * frame.width),
               y = static_cast<size_t>(fy * frame.height);
    const int* p = &rows.at(y).at(x * frame.channels);
    return {p[0], p[1], p[2]};
  }

  DecodedFrame frame;
  std::vector<std::vector<int>> rows;
};

RowsSink Decode(const std::vector<uint8_t>& file, ThumbSize at_least) {
  const auto decoder = OpenRawDecoder(file);
  RowsSink sink;
  decoder->Decode(at_least, sink);
  EXPECT_EQ(sink.rows.size(), static_cast<size_t>(sink.frame.height));
  return sink;
}

using Rgb = std::array<int, 3>;
const Rgb kRed{220, 30, 30}, kGreen{30, 200, 30}, kBlue{30, 30, 220}, kYellow{230, 220, 40};

// The four corners of the frame, as (x, y) fractions in.
void ExpectCorners(const RowsSink& sink, const Rgb& top_left, const Rgb& top_right,
                   int slack) {
  const Rgb got[2] = {sink.Pixel(0.1, 0.1), sink.Pixel(0.9, 0.1)};
  const Rgb expected[2] = {top_left, top_right};
  for (int corner = 0; corner < 2; ++corner) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(got[corner][c], expected[corner][c], slack) << "corner " << corner << " " << c;
    }
  }
}

// --- Telling RAW files by their bytes.

// A little-endian TIFF file of IFD0 with these entries (SHORT values, count
// 1), and a SubIFD of its own entries when given: the shapes of the
// TIFF-based RAW files, and of TIFF pictures.
std::vector<uint8_t> Tiff(const std::vector<std::pair<uint16_t, uint16_t>>& ifd0,
                          const std::vector<std::pair<uint16_t, uint16_t>>& subifd = {}) {
  std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto directory = [&](const std::vector<std::pair<uint16_t, uint16_t>>& entries, bool link) {
    const size_t count = entries.size() + (link ? 1 : 0);
    const auto next = static_cast<uint32_t>(out.size() + 2 + 12 * count + 4);
    u16(static_cast<uint32_t>(count));
    for (const auto& [tag, value] : entries) {
      u16(tag), u16(3), u32(1), u16(value), u16(0);
    }
    if (link) u16(330), u16(4), u32(1), u32(next);  // SubIFDs: the directory after this one
    u32(0);
  };
  directory(ifd0, !subifd.empty());
  if (!subifd.empty()) directory(subifd, false);
  return out;
}

TEST(RawFile, ToldByItsBytesFromTiffPicturesAndOtherFiles) {
  const std::string ftyp(
      "\0\0\0\x18"
      "ftypcrx \0\0\0\1crx isom",
      24);
  struct Case {
    const char* what;
    std::vector<uint8_t> head;
  };
  for (const Case& c : {
           Case{"CR3", Bytes(ftyp)},
           Case{"CRW", Bytes(std::string("II\x1a\0\0\0HEAPCCDR", 14))},
           Case{"RAF", Bytes("FUJIFILMCCD-RAW 0201FF383501")},
           Case{"ORF", Bytes(std::string("IIRO\x08\0\0\0", 8))},
           Case{"ORF (SP)", Bytes(std::string("IIRS\x08\0\0\0", 8))},
           Case{"RW2", Bytes(std::string("IIU\0\x18\0\0\0", 8))},
           Case{"X3F", Bytes("FOVb\x02\0\x02\0")},
           Case{"MRW", Bytes(std::string("\0MRM\0\0\x0a\x0c", 8))},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(test::SniffedName(c.head), "RAW");
    EXPECT_FALSE(IsTiffSignature(c.head));
  }
  // A TIFF header alone says TIFF: a RAW file's directories tell it, which
  // libtiff writes after the samples. The first bytes do not; the whole
  // file, or the open file (as a picture is loaded, below), does.
  const std::vector<uint8_t> dng = Fixture("raw_no_preview.dng");
  EXPECT_EQ(test::SniffedName(std::span(dng).first(kHeadBytes)), "TIFF");
  EXPECT_EQ(test::SniffedName(dng), "RAW");
  EXPECT_EQ(test::SniffedName(Bytes("FOV")), "");

  constexpr uint16_t kCompression = 259, kPhotometric = 262;
  struct TiffCase {
    const char* what;
    std::vector<uint8_t> file;
    bool raw;
  };
  std::vector<uint8_t> cr2 = Tiff({{kPhotometric, 6}});
  cr2.insert(cr2.begin() + 8, {'C', 'R', 2, 0, 0, 0, 0, 0});
  cr2[4] = 16;
  std::vector<uint8_t> iiq = Tiff({{kPhotometric, 2}});
  iiq.insert(iiq.begin() + 8, {'I', 'I', 'I', 'I', 0, 0, 0, 0});
  iiq[4] = 16;
  for (const TiffCase& c : {
           TiffCase{"DNG with its preview", Fixture("raw_preview_exif6.dng"), true},
           TiffCase{"DNG without a preview", Fixture("raw_no_preview.dng"), true},
           TiffCase{"CR2", cr2, true},
           TiffCase{"IIQ", iiq, true},
           TiffCase{"raw samples in a SubIFD (NEF)",
                    Tiff({{kPhotometric, 2}}, {{kPhotometric, 32803}}), true},
           TiffCase{"Sony's compression (ARW)", Tiff({{kCompression, 32767}}), true},
           TiffCase{"Pentax's compression (PEF)", Tiff({{kCompression, 65535}}), true},
           TiffCase{"linear raw samples", Tiff({{kPhotometric, 34892}}), true},
           TiffCase{"an RGB picture", Tiff({{kCompression, 1}, {kPhotometric, 2}}), false},
           TiffCase{"a JPEG-compressed YCbCr picture", Tiff({{kCompression, 7}, {kPhotometric, 6}}),
                    false},
           TiffCase{"a grey picture with a grey thumbnail",
                    Tiff({{kCompression, 5}, {kPhotometric, 1}}, {{kPhotometric, 1}}), false},
           TiffCase{"a header and nothing else", Bytes(std::string("II*\0\x08\0\0\0", 8)), false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsTiffBasedRaw(*MemorySource(c.file)), c.raw);
  }
  // A directory that names itself as the next one, and as its SubIFD, ends.
  std::vector<uint8_t> loop = Tiff({{kPhotometric, 2}}, {{kPhotometric, 2}});
  loop[loop.size() - 4] = 8;  // the SubIFD's next IFD: IFD0
  EXPECT_FALSE(IsTiffBasedRaw(*MemorySource(loop)));
}

// --- The preview, or a develop.

TEST(RawDecoder, TheCamerasPreviewServesADrawingItIsLargeEnoughFor) {
  // The preview is the picture flopped (red at the top right) and of its
  // size: it serves every drawing, reduced in the DCT domain to no less than
  // asked for.
  const auto file = Fixture("raw_preview_exif6.dng");
  const auto decoder = OpenRawDecoder(file);
  EXPECT_EQ(decoder->Size(), (ThumbSize{96, 64}));
  EXPECT_EQ(decoder->Orientation(), 6);
  struct Case {
    ThumbSize at_least, frame;
  };
  for (const Case& c :
       {Case{{40, 27}, {48, 32}}, Case{{12, 8}, {12, 8}}, Case{{96, 64}, {96, 64}}}) {
    SCOPED_TRACE(c.at_least.width);
    const RowsSink sink = Decode(file, c.at_least);
    EXPECT_EQ(sink.frame.bits, 8);
    EXPECT_EQ((ThumbSize{sink.frame.width, sink.frame.height}), c.frame);
    ExpectCorners(sink, kGreen, kRed, 24);
  }
}

TEST(RawDecoder, DevelopsWhereNoPreviewServes) {
  // No preview, or one smaller than asked for: the raw samples developed at
  // half size, 16 bits, in the picture's colours; at full size where half
  // would be less than asked for.
  struct Case {
    const char* file;
    ThumbSize at_least, frame;
    int bits;
  };
  for (const Case& c : {
           Case{"raw_no_preview.dng", {40, 27}, {48, 32}, 16},
           Case{"raw_no_preview.dng", {60, 40}, {96, 64}, 16},
           Case{"raw_small_preview.dng", {40, 27}, {48, 32}, 16},
           // A preview of 24 x 16 is enough for a box this small (reduced to
           // seven eighths).
           Case{"raw_small_preview.dng", {20, 13}, {21, 14}, 8},
       }) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.at_least.width));
    const RowsSink sink = Decode(Fixture(c.file), c.at_least);
    EXPECT_EQ(sink.frame.bits, c.bits);
    EXPECT_EQ(sink.frame.channels, 3);
    EXPECT_EQ((ThumbSize{sink.frame.width, sink.frame.height}), c.frame);
    ExpectCorners(sink, kRed, kGreen, 30);
  }
}

TEST(RawDecoder, ThumbnailsAreUprightAndOfTheRightSize) {
  const test::TempDir dir;
  for (const char* name : {"raw_preview_exif6.dng", "raw_no_preview.dng"}) {
    test::WriteFile(dir.Path() / name, test::ReadFile(test::DataFile(name)));
  }
  struct Case {
    const char* file;
    bool auto_orient;
    DrawOptions draw;
    ThumbSize size;
    Rgb top_left, bottom_right;
  };
  DrawOptions smooth;
  smooth.SetSmooth();
  for (const Case& c : {
           // Turned a quarter clockwise: the preview's yellow bottom left goes
           // to the top left, its red top right to the bottom right.
           Case{"raw_preview_exif6.dng", true, {}, {32, 48}, kYellow, kRed},
           Case{"raw_preview_exif6.dng", true, smooth, {32, 48}, kYellow, kRed},
           Case{"raw_preview_exif6.dng", false, smooth, {48, 32}, kGreen, kBlue},
           Case{"raw_no_preview.dng", true, smooth, {48, 32}, kRed, kYellow},
           Case{"raw_no_preview.dng", false, {}, {48, 32}, kRed, kYellow},
       }) {
    SCOPED_TRACE(std::string(c.file) + (c.auto_orient ? " upright" : "") +
                 (c.draw.resample == Resample::kNearest ? "" : " smooth"));
    const PictureFile picture = PictureFile::Load((dir.Path() / c.file).string(), RealDisk(),
                                                  nullptr, PictureReading::kByContent);
    ASSERT_EQ(std::string(picture.Format().name), "RAW");
    EXPECT_TRUE(picture.Data().empty()) << "read where needed, not whole";
    EXPECT_EQ((ThumbSize{picture.Width(), picture.Height()}), (ThumbSize{96, 64}));
    const RgbImage image = DrawThumbnail(picture, {48, 48}, c.auto_orient, c.draw);
    ASSERT_EQ((ThumbSize{image.width, image.height}), c.size);
    auto at = [&](int32_t x, int32_t y) {
      const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 3];
      return Rgb{p[0], p[1], p[2]};
    };
    const Rgb corners[2] = {at(2, 2), at(image.width - 3, image.height - 3)};
    const Rgb expected[2] = {c.top_left, c.bottom_right};
    for (int k = 0; k < 2; ++k) {
      for (int s = 0; s < 3; ++s) EXPECT_NEAR(corners[k][s], expected[k][s], 30) << k << " " << s;
    }
  }
}

// --- Failures.

// Every file cut short fails with the format's error, or decodes whole.
TEST(RawDecoder, EveryCutFileFailsCleanly) {
  for (const char* name : {"raw_preview_exif6.dng", "raw_no_preview.dng"}) {
    const auto bytes = Fixture(name);
    for (size_t length = 0; length < bytes.size(); length += 1 + length / 16) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length));
      const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
      for (const ThumbSize at_least : {ThumbSize{12, 8}, ThumbSize{96, 64}}) {
        try {
          const auto decoder = OpenRawDecoder(cut);
          RowsSink sink;
          decoder->Decode(at_least, sink);
          EXPECT_EQ(sink.rows.size(), static_cast<size_t>(sink.frame.height));
        } catch (const EPictureError& error) {
          EXPECT_EQ(error.Message().rfind("RAW エラー: ", 0), 0u) << error.Message();
        }
      }
    }
  }
  // LibRaw's reason, in words: of a file that is no RAW file at all, and of
  // one that ends right after its signature (which LibRaw 0.20 takes for a
  // file cut short, and later ones may not know as RAF at all).
  try {
    OpenRawDecoder(Bytes(std::string(64, 'x')));
    ADD_FAILURE() << "opened";
  } catch (const EPictureError& error) {
    EXPECT_EQ(error.Message(), "RAW エラー: unsupported file format or not RAW file");
  }
  try {
    OpenRawDecoder(Bytes("FUJIFILMCCD-RAW but nothing more"));
    ADD_FAILURE() << "opened";
  } catch (const EPictureError& error) {
    EXPECT_TRUE(error.Message() == "RAW エラー: the file ends early or its data are damaged" ||
                error.Message() == "RAW エラー: unsupported file format or not RAW file")
        << error.Message();
  }
}

// A Phase One file whose metadata directory claims four billion entries:
// LibRaw 0.20 reads them on past the file's end, a few minutes' work. The
// reading is stopped as a file that ends early (a later LibRaw may refuse
// the file for what it is before).
TEST(RawDecoder, AFileThatKeepsLibrawReadingPastItsEndFails) {
  auto u32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const std::string iiq = std::string("II*\0", 4) + u32(8) + "IIIICwaR" + u32(12) +  // header
                          u32(1) + u32(0) + u32(0x110) + u32(0) + u32(0) +
                          u32(36) +  // 0x110: the metadata
                          "II" + std::string(6, '\0') + u32(12) + u32(0xFFFFFFFF) + u32(0);
  try {
    OpenRawDecoder(Bytes(iiq));
    ADD_FAILURE() << "opened";
  } catch (const EPictureError& error) {
    EXPECT_EQ(error.Message().rfind("RAW エラー: ", 0), 0u) << error.Message();
  }
}

// A TIFF file, little- or big-endian, of one directory: a 6 x 6 repeat of
// the colour filter pattern (tag 33421) where asked, then a 36-entry
// pattern of this tag, its 36 bytes after the directory.
std::vector<uint8_t> PatternFile(uint16_t tag, bool repeat_first, bool intel) {
  std::vector<uint8_t> out = {intel ? uint8_t{'I'} : uint8_t{'M'}, intel ? uint8_t{'I'} : uint8_t{'M'}};
  auto u16 = [&](uint32_t v) {
    const uint8_t lo = static_cast<uint8_t>(v), hi = static_cast<uint8_t>(v >> 8);
    out.insert(out.end(), intel ? std::initializer_list<uint8_t>{lo, hi}
                                : std::initializer_list<uint8_t>{hi, lo});
  };
  auto u32 = [&](uint32_t v) {
    if (intel) u16(v & 0xFFFF), u16(v >> 16);
    else u16(v >> 16), u16(v & 0xFFFF);
  };
  u16(42), u32(8);
  const uint32_t entries = repeat_first ? 2 : 1;
  u16(entries);
  if (repeat_first) u16(33421), u16(3), u32(2), u16(6), u16(6);
  u16(tag), u16(1), u32(36), u32(8 + 2 + 12 * entries + 4);
  u32(0);
  for (int i = 0; i < 36; ++i) out.push_back(static_cast<uint8_t>(i % 3));
  return out;
}

// LibRaw 0.20 reads a 36-entry pattern that no 6 x 6 repeat announced past
// its row of six and, as Debian 12 builds it, without end until the program
// crashes: such a file fails there, alone. An announced one (as an X-Trans
// sensor's DNG has it) is read as before, and LibRaw 0.21 reads them all.
TEST(RawDecoder, AColourFilterPatternLibrawCannotReadFailsTheFileAlone) {
  const std::string refused = "RAW エラー: its colour filter pattern is one this LibRaw cannot read safely";
  const bool old_libraw = LIBRAW_VERSION < LIBRAW_MAKE_VERSION(0, 21, 0);
  const struct {
    uint16_t tag;
    bool repeat_first;
    bool refused_by_0_20;
  } cases[] = {
      {33422, false, true},   // CFAPattern, no repeat before it
      {64777, false, true},   // Kodak's pattern, which 0.20 always reads so
      {64777, true, true},
      {33422, true, false},   // after a 6 x 6 repeat: X-Trans
  };
  for (const auto& c : cases) {
    for (const bool intel : {true, false}) {
      SCOPED_TRACE(std::to_string(c.tag) + (c.repeat_first ? " after a repeat" : "") +
                   (intel ? " II" : " MM"));
      std::string message;
      try {
        const auto decoder = OpenRawDecoder(PatternFile(c.tag, c.repeat_first, intel));
        RowsSink sink;
        decoder->Decode({12, 8}, sink);
      } catch (const EPictureError& error) {
        message = error.Message();
      }
      if (old_libraw && c.refused_by_0_20) {
        EXPECT_EQ(message, refused);
      } else {
        EXPECT_NE(message, refused);
      }
    }
  }
}

// LibRaw runs in a process of its own: a file that crashes it (Debian's
// LibRaw, 0.20 and 0.21 alike, aborts as it joins this file's long
// Hasselblad model to the sensor's name past its buffer) fails alone, in
// words, and the program reads the next file as ever.
TEST(RawDecoder, AFileThatCrashesLibrawFailsAlone) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::string message;
    try {
      const auto decoder = OpenRawDecoder(Fixture("raw_crashes_libraw.tif"));
      RowsSink sink;
      decoder->Decode({12, 8}, sink);
    } catch (const EPictureError& error) {
      message = error.Message();
    }
    EXPECT_EQ(message, "RAW エラー: LibRaw stopped on this file (signal 6, SIGABRT)");
    EXPECT_EQ(Decode(Fixture("raw_preview_exif6.dng"), {40, 27}).frame.bits, 8);
  }
}

TEST(RawDecoder, TheMemoryLimitHoldsBeforeLibrawAllocates) {
  const size_t before = DecoderMemoryLimit();
  // The develop of 96 x 64 samples takes some 34 KB.
  SetDecoderMemoryLimit(20000);
  try {
    RowsSink sink;
    OpenRawDecoder(Fixture("raw_no_preview.dng"))->Decode({40, 27}, sink);
    ADD_FAILURE() << "decoded";
  } catch (const EPictureError& error) {
    EXPECT_EQ(error.Message(),
              "RAW エラー: the raw picture of 96 x 64 pixels needs more memory than the decoder "
              "memory limit of 20000 bytes");
  }
  // The preview (some 2 KB) still serves.
  EXPECT_EQ(Decode(Fixture("raw_preview_exif6.dng"), {40, 27}).frame.bits, 8);
  SetDecoderMemoryLimit(before);
}

TEST(RawDecoder, AReadThatFailsIsTheFilesInputOutputError) {
  const test::TempDir dir;
  const auto path = dir.Path() / "IMG_0001.DNG";
  test::WriteFile(path, test::ReadFile(test::DataFile("raw_no_preview.dng")));
  // LibRaw reads the file in its own process: the errno of a read that
  // failed there is the file's input/output error all the same, as it is
  // opened (its first read) and as it is drawn (the picture loaded, the
  // first read of its develop).
  {
    test::FaultyDisk disk;
    const int fd = disk.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    disk.Fail(test::FaultyDisk::Call::kRead, EIO);
    try {
      (void)FindInputFormat("RAW")->open_file(fd, disk);
      ADD_FAILURE() << "opened";
    } catch (const EInOutError& error) {
      EXPECT_NE(error.Message().find("I/O"), std::string::npos) << error.Message();
    }
    disk.Close(fd);
  }
  test::FaultyDisk disk;
  const PictureFile picture =
      PictureFile::Load(path.string(), disk, nullptr, PictureReading::kByContent);
  disk.Fail(test::FaultyDisk::Call::kRead, EIO);
  try {
    DrawThumbnail(picture, {48, 48}, false, {});
    ADD_FAILURE() << "drawn";
  } catch (const EInOutError& error) {
    EXPECT_NE(error.Message().find("I/O"), std::string::npos) << error.Message();
  }
}

// --- Metadata.

TEST(RawDecoder, MetadataIsTheFilesOwnExifOfThePhotograph) {
  const MetadataBlocks blocks = OpenRawDecoder(Fixture("raw_preview_exif6.dng"))->Metadata();
  const std::optional<ExifTree> tree =
      ReadExif(reinterpret_cast<const uint8_t*>(blocks.exif.data()), blocks.exif.size());
  ASSERT_TRUE(tree);
  auto text = [&](uint16_t tag) {
    const ExifEntry* entry = FindExifEntry(tree->ifd0, tag);
    return entry ? std::string(entry->value.c_str()) : std::string();
  };
  EXPECT_EQ(text(0x010F), "Pixlette");
  EXPECT_EQ(text(0x0110), "Bench Camera");
  EXPECT_EQ(text(0x013B), "Hanako Yamada");
  EXPECT_EQ(text(0x0132), "2026:04:01 09:30:00");
  ASSERT_TRUE(FindExifEntry(tree->ifd0, 0x0112));
  EXPECT_EQ(ExifNumber(*FindExifEntry(tree->ifd0, 0x0112), tree->big_endian), 6u);
  // Nothing of what describes the raw samples or the preview.
  for (const ExifEntry& entry : tree->ifd0) {
    EXPECT_TRUE(entry.tag < 0x0100 || entry.tag > 0x0103) << std::hex << entry.tag;  // size, bits
    EXPECT_LT(entry.tag, 0xC612) << std::hex << entry.tag;  // DNG's own tags
  }
}

// A file whose own directories do not name the camera, and whose preview
// carries no EXIF (as CR3 and other files of their own formats): the EXIF is
// made of what LibRaw read of the photograph.
TEST(RawDecoder, MetadataOfAFileThatDoesNotNameItsCameraIsWhatLibrawRead) {
  std::vector<uint8_t> file = Fixture("raw_preview_exif6.dng");
  // IFD0's Make (0x010F) becomes an ImageDescription (0x010E).
  const uint32_t ifd0 = file[4] | file[5] << 8 | file[6] << 16 | uint32_t{file[7]} << 24;
  const uint32_t count = file[ifd0] | file[ifd0 + 1] << 8;
  bool patched = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* entry = &file[ifd0 + 2 + 12 * i];
    if (entry[0] == 0x0F && entry[1] == 0x01) entry[0] = 0x0E, patched = true;
  }
  ASSERT_TRUE(patched);
  const MetadataBlocks blocks = OpenRawDecoder(file)->Metadata();
  const std::optional<ExifTree> tree =
      ReadExif(reinterpret_cast<const uint8_t*>(blocks.exif.data()), blocks.exif.size());
  ASSERT_TRUE(tree);
  auto text = [](const std::vector<ExifEntry>& directory, uint16_t tag) {
    const ExifEntry* entry = FindExifEntry(directory, tag);
    return entry ? std::string(entry->value.c_str()) : std::string();
  };
  EXPECT_FALSE(text(tree->ifd0, 0x010F).empty());  // LibRaw's own name of the maker
  EXPECT_EQ(text(tree->ifd0, 0x013B), "Hanako Yamada");
  EXPECT_EQ(text(tree->exif, 0x9003), "2026:04:01 09:30:00");
  ASSERT_TRUE(FindExifEntry(tree->ifd0, 0x0112));
  EXPECT_EQ(ExifNumber(*FindExifEntry(tree->ifd0, 0x0112), tree->big_endian), 6u);
  EXPECT_EQ(FindExifEntry(tree->ifd0, 0x010E), nullptr) << "the file's own IFD0 was not used";
}

}  // namespace
}  // namespace pixlette
