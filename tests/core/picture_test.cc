// The picture load by extension, the stretched decode, the thumbnail's encoding
// as a whole, and the save of thumbnail files.
#include "formats/picture_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

// For libjpeg's message codes.
#include <jerror.h>
#include <jpeglib.h>

#include "core/errors.h"
#include "formats/jpeg_encoder.h"
#include "tests/core/faulty_disk.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"
#include "thumbnail/thumbnail_file.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::DataFile;
using test::FileSizeLimit;
using test::ReadFile;
using test::TempDir;

// Runs `action` and answers the message of the exception of type E it raises.
template <typename E, typename Action>
std::string MessageOf(Action action) {
  try {
    action();
  } catch (const E& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "no exception";
}

fs::path CopyFixture(const TempDir& dir, const std::string& fixture, const std::string& name) {
  const fs::path path = dir.Path() / name;
  fs::copy_file(DataFile(fixture), path);
  return path;
}

TEST(PictureLoad, JpegExtensionsInAnyCase) {
  const TempDir dir;
  for (const char* name : {"photo.jpg", "photo.JPG", "photo.jpeg", "photo.JpEg", "a.b.Jpg"}) {
    const PictureFile picture = PictureFile::Load(CopyFixture(dir, "baseline_420.jpg", name));
    EXPECT_EQ(picture.Width(), 64) << name;
    EXPECT_EQ(picture.Height(), 48) << name;
    EXPECT_EQ(picture.Data(), Bytes(ReadFile(DataFile("baseline_420.jpg")))) << name;
  }
}

TEST(PictureLoad, ReadsTheHeaderOnly) {
  const struct {
    const char* fixture;
    int32_t width, height;
    bool grayscale, multi_scan;
  } cases[] = {
      {"baseline_420.jpg", 64, 48, false, false},
      {"progressive.jpg", 64, 48, false, true},
      {"grayscale.jpg", 64, 48, true, false},
      {"wide_1000x5.jpg", 1000, 5, false, false},
      {"cmyk_adobe.jpg", 96, 16, false, false},
      {"truncated.jpg", 96, 64, false, false},
      // Its second scan is broken, but nothing is decoded yet.
      {"bad_progression.jpg", 64, 48, false, true},
  };
  for (const auto& c : cases) {
    const PictureFile picture = PictureFile::Load(DataFile(c.fixture));
    EXPECT_EQ(picture.Width(), c.width) << c.fixture;
    EXPECT_EQ(picture.Height(), c.height) << c.fixture;
    EXPECT_EQ(picture.Grayscale(), c.grayscale) << c.fixture;
    EXPECT_EQ(picture.MultiScan(), c.multi_scan) << c.fixture;
  }
}

TEST(PictureLoad, AnExtensionOutsideTheTableIsRefusedAsWritten) {
  const TempDir dir;
  const struct {
    const char* name;
    const char* extension;
  } cases[] = {
      {"photo.jpgx", "jpgx"}, {"photo.JPGX", "JPGX"}, {"photo.jpg.txt", "txt"},
      {"photo", ""},          {"photo.", ""},         {"dir.jpg/photo", ""},
      {"photo.gif", "gif"},   {"写真.ﾃｷｽﾄ", "ﾃｷｽﾄ"},
  };
  for (const auto& c : cases) {
    // Refused before the file is opened: none of these files exists.
    const std::string path = dir.Str() + "/" + c.name;
    EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { PictureFile::Load(path); }),
              std::string("拡張子 .") + c.extension + " の画像形式は処理できません")
        << c.name;
  }
}

TEST(PictureLoad, KnownKindsThatAreNotJpegAreOpenedButNotDrawn) {
  const TempDir dir;
  for (const char* extension : {"bmp", "ico", "wmf", "emf", "BMP"}) {
    const std::string name = std::string("picture.") + extension;
    const fs::path present = dir.Write(name, "BM whatever");
    EXPECT_EQ(MessageOf<EInvalidGraphic>([&] { PictureFile::Load(present); }),
              std::string("拡張子 .") + extension + " の画像形式は処理できません");
    const std::string missing = dir.Str() + "/missing." + extension;
    EXPECT_EQ(MessageOf<EFOpenError>([&] { PictureFile::Load(missing); }),
              "ファイル " + missing + " は開けません");
  }
}

TEST(PictureLoad, AFileThatCannotBeOpened) {
  const TempDir dir;
  std::vector<std::string> paths = {dir.Str() + "/missing.jpg", dir.MakeDir("folder.jpg").string(),
                                    dir.Str() + "/no-such-folder/photo.JPG"};
  if (geteuid() != 0) {  // root reads whatever the permissions say
    const fs::path locked = CopyFixture(dir, "baseline_420.jpg", "locked.jpg");
    fs::permissions(locked, fs::perms::none);
    paths.push_back(locked);
  }
  for (const std::string& path : paths) {
    EXPECT_EQ(MessageOf<EFOpenError>([&] { PictureFile::Load(path); }),
              "ファイル " + path + " は開けません");
  }
}

TEST(PictureLoad, AZeroByteFileIsAPictureOfNoSize) {
  const PictureFile picture = PictureFile::Load(DataFile("empty.jpg"));
  EXPECT_EQ(picture.Width(), 0);
  EXPECT_EQ(picture.Height(), 0);
  // Nothing to draw: a bitmap of the size asked for stays white.
  const RgbImage image = DecodeStretched(picture, 4, 3);
  EXPECT_EQ(image.width, 4);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.pixels, std::vector<uint8_t>(4 * 3 * 3, 0xFF));
}

TEST(PictureLoad, AFileThatIsNoJpegRaisesTheLibrarysErrorCode) {
  EXPECT_EQ(MessageOf<EJPEG>([] { PictureFile::Load(DataFile("not_a_jpeg.jpg")); }),
            "JPEG エラー #" + std::to_string(JERR_NO_SOI));
}

// A full-size draw is exactly what djpeg decodes with the library's defaults
// (block smoothing, fancy upsampling, the slow integer DCT), also for a file
// that ends early, whose missing part the library fills in.
TEST(DecodeStretched, AtFullSizeGivesDjpegsPixels) {
  for (const char* fixture : {"baseline_420.jpg", "progressive.jpg", "truncated.jpg",
                              "truncated_progressive.jpg", "wide_1000x5.jpg",
                              // Adobe CMYK and YCCK: djpeg's PPM writer reads them inverted too.
                              "cmyk_adobe.jpg", "ycck_adobe.jpg"}) {
    const PictureFile picture = PictureFile::Load(DataFile(fixture));
    const RgbImage image = DecodeStretched(picture, picture.Width(), picture.Height());
    const RgbImage reference = test::DjpegDecode(DataFile(fixture));
    ASSERT_EQ(image.width, reference.width) << fixture;
    ASSERT_EQ(image.height, reference.height) << fixture;
    EXPECT_TRUE(image.pixels == reference.pixels) << fixture;
  }
}

// Grayscale is decoded to 8 bits with a palette of 236 entries, as the
// library quantises and dithers it; the greys stay grey.
TEST(DecodeStretched, GrayscaleGoesThroughTheLibrarysPalette) {
  const fs::path fixture = DataFile("grayscale.jpg");
  const PictureFile picture = PictureFile::Load(fixture);
  const RgbImage image = DecodeStretched(picture, picture.Width(), picture.Height());
  EXPECT_TRUE(image.pixels == test::DjpegDecode(fixture, "-colors 236").pixels);
  EXPECT_FALSE(image.pixels == test::DjpegDecode(fixture).pixels) << "not quantised";
}

// Six 16-pixel patches: red, green, blue, white, black, grey.
TEST(DecodeStretched, KeepsEveryColourInItsPlace) {
  const TempDir dir;
  const uint8_t patches[6][3] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},
                                 {255, 255, 255}, {0, 0, 0},   {128, 128, 128}};
  RgbImage rgb{96, 16, {}};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 96; ++x)
      rgb.pixels.insert(rgb.pixels.end(), patches[x / 16], patches[x / 16] + 3);
  }
  const fs::path rgb_file = test::CjpegEncode(dir.Path(), "rgb.jpg", rgb, "-quality 95");
  for (const fs::path& file : {rgb_file, DataFile("cmyk_adobe.jpg"), DataFile("ycck_adobe.jpg"),
                               DataFile("cmyk_plain.jpg")}) {
    // One target pixel per patch, sampled at the patch's centre.
    const RgbImage image = DecodeStretched(PictureFile::Load(file), 6, 1);
    ASSERT_EQ(image.pixels.size(), 18u);
    for (int i = 0; i < 6; ++i) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(image.pixels[i * 3 + c], patches[i][c], 12)
            << file.filename() << " patch " << i << " sample " << c;
      }
    }
  }
}

TEST(DecodeStretched, AFatalDecodingErrorIsRaisedWhateverTheSize) {
  const PictureFile picture = PictureFile::Load(DataFile("bad_progression.jpg"));
  for (const auto& [width, height] : {std::pair{64, 48}, std::pair{16, 0}, std::pair{0, 0}}) {
    EXPECT_EQ(MessageOf<EJPEG>([&] { DecodeStretched(picture, width, height); }),
              "JPEG エラー #" + std::to_string(JERR_BAD_PROGRESSION))
        << width << "x" << height;
  }
}

using test::DecoderMemoryLimitGuard;

std::string JpegError(int code) { return "JPEG エラー #" + std::to_string(code); }

// A progressive file whose header claims 64636 x 63461 pixels would need some
// 12 GB of coefficients: past the limit it fails at once, before taking them.
// A single-scan file needs no whole-image buffer and draws under any limit.
TEST(DecodeStretched, APictureNeedingMoreThanTheMemoryLimitFails) {
  const PictureFile huge = PictureFile::Load(DataFile("huge_header_progressive.jpg"));
  ASSERT_EQ(huge.Width(), 64636);
  ASSERT_EQ(huge.Height(), 63461);
  EXPECT_EQ(MessageOf<EJPEG>([&] { DecodeStretched(huge, 128, 126); }),
            JpegError(JERR_NO_BACKING_STORE));

  // Tall enough that its buffer is more than the few rows the library always
  // keeps (the block smoothing's window).
  const TempDir dir;
  const RgbImage tall{16, 200, std::vector<uint8_t>(16 * 200 * 3, 0x80)};
  const PictureFile progressive =
      PictureFile::Load(test::CjpegEncode(dir.Path(), "p.jpg", tall, "-progressive"));
  const PictureFile baseline = PictureFile::Load(test::CjpegEncode(dir.Path(), "b.jpg", tall, ""));
  EXPECT_EQ(DecodeStretched(progressive, 16, 200).pixels, tall.pixels);
  const DecoderMemoryLimitGuard limit(1024);
  EXPECT_EQ(MessageOf<EJPEG>([&] { DecodeStretched(progressive, 16, 200); }),
            JpegError(JERR_NO_BACKING_STORE));
  EXPECT_EQ(DecodeStretched(baseline, 16, 200).pixels, tall.pixels);
}

TEST(DecoderMemoryLimit, OneGibPerWorkerOrItsShareOfThePhysicalMemory) {
  const size_t physical = static_cast<size_t>(::sysconf(_SC_PHYS_PAGES)) *
                          static_cast<size_t>(::sysconf(_SC_PAGE_SIZE));
  constexpr size_t kGib = size_t{1} << 30;
  for (const unsigned workers : {1u, 2u, 1u << 20}) {
    EXPECT_EQ(DefaultDecoderMemoryLimit(workers), std::min(kGib, physical / workers)) << workers;
  }
}

// A header that claims billions of pixels for a few hundred bytes of data
// stops where its data end: the library would otherwise make up and dither
// every remaining row, a minute of work for the grayscale file. A file merely
// cut off (truncated.jpg above) still draws what djpeg shows.
TEST(DecodeStretched, AFileFarTooSmallForItsHeaderStopsWhereItsDataEnd) {
  const TempDir dir;
  const fs::path huge_baseline = dir.Path() / "huge_baseline.jpg";
  std::string bytes = ReadFile(DataFile("baseline_420.jpg"));
  const size_t sof = bytes.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  bytes.replace(sof + 5, 4, "\xF7\xE5\xFC\x7C");  // 63461 rows of 64636 pixels
  test::WriteFile(huge_baseline, bytes);
  for (const fs::path& file : {DataFile("huge_header_grayscale.jpg"), huge_baseline}) {
    const PictureFile picture = PictureFile::Load(file);
    ASSERT_EQ(picture.Width(), 64636) << file;
    EXPECT_EQ(MessageOf<EJPEG>([&] { DecodeStretched(picture, 128, 126); }),
              JpegError(JWRN_HIT_MARKER))
        << file;
  }
}

std::vector<uint8_t> Markers(const std::vector<uint8_t>& jpeg) {
  std::vector<uint8_t> markers;
  for (const auto& segment : test::Segments(jpeg)) markers.push_back(segment.marker);
  return markers;
}

// Whatever the source, a thumbnail is a three-component baseline JFIF file
// with the fixed markers only.
TEST(Thumbnail, IsBaselineYCbCrWithNothingOfTheSource) {
  const std::vector<uint8_t> fixed = {0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4,
                                      0xC4, 0xC4, 0xC4, 0xDA, 0xD9};
  for (const char* fixture : {"grayscale.jpg", "progressive.jpg", "with_comment.jpg",
                              "truncated.jpg", "cmyk_adobe.jpg"}) {
    const PictureFile picture = PictureFile::Load(DataFile(fixture));
    const std::vector<uint8_t> jpeg = EncodeJpeg(DecodeStretched(picture, 32, 24), 80);
    EXPECT_EQ(Markers(jpeg), fixed) << fixture;
    const auto segments = test::Segments(jpeg);
    ASSERT_GE(segments.size(), 5u);
    EXPECT_EQ(segments[4].payload[5], 3) << fixture << ": components";
  }
  // The source really had a comment to leave behind.
  const std::vector<uint8_t> source = Markers(Bytes(ReadFile(DataFile("with_comment.jpg"))));
  EXPECT_NE(std::find(source.begin(), source.end(), 0xFE), source.end());
}

TEST(Thumbnail, OfHeightZeroIsAnEmptyFile) {
  const TempDir dir;
  const PictureFile picture = PictureFile::Load(DataFile("wide_1000x5.jpg"));
  const std::vector<uint8_t> jpeg = EncodeJpeg(DecodeStretched(picture, 128, 0), 80);
  EXPECT_TRUE(jpeg.empty());
  const fs::path out = dir.Path() / "tnywide.jpg";
  SaveThumbnailFile(out, jpeg);
  EXPECT_TRUE(fs::is_regular_file(out));
  EXPECT_EQ(fs::file_size(out), 0u);
}

// Sets the umask for one test and puts the old one back.
class UmaskGuard {
 public:
  explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
  ~UmaskGuard() { ::umask(saved_); }

 private:
  mode_t saved_;
};

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(SaveThumbnailFile, WritesTheBytesWithThePermissionsOfAPlainCreate) {
  const TempDir dir;
  const std::vector<uint8_t> bytes = Bytes("\xFF\xD8 thumbnail \xFF\xD9");
  for (const mode_t mask : {mode_t{022}, mode_t{027}}) {
    const UmaskGuard umask(mask);
    const fs::path out = dir.Path() / ("tny" + std::to_string(mask) + ".JPG");
    SaveThumbnailFile(out, bytes);
    EXPECT_EQ(Bytes(ReadFile(out)), bytes);
    EXPECT_EQ(ModeOf(out), 0666 & ~mask);
  }
  EXPECT_EQ(test::NamesIn(dir.Path()), (std::set<std::string>{"tny18.JPG", "tny23.JPG"}));
}

// pixlette-batch saves from several threads at once: finding a new file's
// mode must not touch the process-wide umask meanwhile.
TEST(SaveThumbnailFile, SavesFromSeveralThreadsLeaveTheUmaskAlone) {
  const TempDir dir;
  const UmaskGuard umask(027);
  const std::vector<uint8_t> bytes = Bytes("\xFF\xD8 thumbnail \xFF\xD9");
  constexpr int kThreads = 4, kFiles = 200;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kFiles; ++i) {
          SaveThumbnailFile(dir.Path() / ("tny" + std::to_string(t) + "_" + std::to_string(i) + ".JPG"),
                       bytes);
        }
      });
    }
  }
  const mode_t now = ::umask(027);
  EXPECT_EQ(now, mode_t{027});
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    ASSERT_EQ(ModeOf(entry.path()), 0640u) << entry.path();
  }
}

TEST(SaveThumbnailFile, ReplacesAnEarlierFileKeepingItsPermissions) {
  const TempDir dir;
  const fs::path out = dir.Write("tnyphoto.jpg", "an older and longer thumbnail");
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write);
  SaveThumbnailFile(out, Bytes("new"));
  EXPECT_EQ(ReadFile(out), "new");
  EXPECT_EQ(ModeOf(out), 0600u);
  SaveThumbnailFile(out, {});
  EXPECT_EQ(ReadFile(out), "");
  EXPECT_EQ(test::NamesIn(dir.Path()), std::set<std::string>{"tnyphoto.jpg"});
}

TEST(SaveThumbnailFile, ReportsAFileThatCannotBeCreated) {
  const TempDir dir;
  std::vector<fs::path> outputs = {dir.Path() / "no-such-folder" / "tny.jpg",
                                   dir.MakeDir("tnyfolder.jpg"), dir.Str() + "/"};
  const test::PermissionsCount permissions;
  if (permissions.Works()) {
    const fs::path locked_folder = dir.MakeDir("locked");
    fs::permissions(locked_folder, fs::perms::owner_read | fs::perms::owner_exec);
    outputs.push_back(locked_folder / "tny.jpg");
    const fs::path read_only = dir.Write("tnyreadonly.jpg", "old");
    fs::permissions(read_only, fs::perms::owner_read);
    outputs.push_back(read_only);
  }
  const std::set<std::string> before = test::NamesIn(dir.Path());
  for (const fs::path& out : outputs) {
    EXPECT_EQ(MessageOf<EFCreateError>([&] { SaveThumbnailFile(out, Bytes("data")); }),
              "ファイル " + out.string() + " を作成できません");
  }
  EXPECT_EQ(test::NamesIn(dir.Path()), before);
}

// A folder the user may not write, holding a thumbnail the user may: no
// temporary file can be made beside it, so the file is written in place, as a
// plain replace would; a new name still cannot be made there.
TEST(SaveThumbnailFile, WritesInPlaceInAFolderThatForbidsNewFiles) {
  const TempDir dir;
  const fs::path folder = dir.MakeDir("locked");
  const fs::path out = dir.Write("locked/tnyphoto.jpg", "an older and longer thumbnail");
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const test::PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  SaveThumbnailFile(out, Bytes("new"));
  EXPECT_EQ(ReadFile(out), "new");
  EXPECT_EQ(ModeOf(out), 0640u);
  const fs::path fresh = folder / "tnyfresh.jpg";
  EXPECT_EQ(MessageOf<EFCreateError>([&] { SaveThumbnailFile(fresh, Bytes("data")); }),
            "ファイル " + fresh.string() + " を作成できません");
  EXPECT_EQ(test::NamesIn(folder), std::set<std::string>{"tnyphoto.jpg"});
}

// Writing in place never goes through a link: it might lead to an original.
TEST(SaveThumbnailFile, DoesNotWriteInPlaceThroughALink) {
  const TempDir dir;
  const fs::path original = dir.Write("photo.jpg", "the original");
  const fs::path folder = dir.MakeDir("locked");
  const fs::path out = folder / "tnyphoto.jpg";
  fs::create_symlink(original, out);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const test::PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  EXPECT_EQ(MessageOf<EFCreateError>([&] { SaveThumbnailFile(out, Bytes("new")); }),
            "ファイル " + out.string() + " を作成できません");
  EXPECT_EQ(ReadFile(original), "the original");
}

// A write that fails part-way: the file-size limit stands in for a full disk.
TEST(SaveThumbnailFile, AWriteThatFailsPartWayKeepsTheEarlierFile) {
  const TempDir dir;
  const fs::path out = dir.Write("tnyphoto.jpg", "the earlier thumbnail");
  const std::vector<uint8_t> bytes(100000, 0x5A);
  std::string message;
  {
    const FileSizeLimit limit(4096);
    message = MessageOf<EWriteError>([&] { SaveThumbnailFile(out, bytes); });
  }
  EXPECT_EQ(message, out.string() + " に書き込めません");
  EXPECT_EQ(ReadFile(out), "the earlier thumbnail");
  EXPECT_EQ(test::NamesIn(dir.Path()), std::set<std::string>{"tnyphoto.jpg"});

  // Without an earlier file nothing is left either.
  const fs::path fresh = dir.Path() / "tnyfresh.jpg";
  {
    const FileSizeLimit limit(4096);
    message = MessageOf<EWriteError>([&] { SaveThumbnailFile(fresh, bytes); });
  }
  EXPECT_EQ(message, fresh.string() + " に書き込めません");
  EXPECT_EQ(test::NamesIn(dir.Path()), std::set<std::string>{"tnyphoto.jpg"});
}

// What the user is told when the disk fails under a save, and what stays.
TEST(SaveThumbnailFile, EachDiskFailureIsToldAndKeepsTheEarlierFile) {
  using Call = test::FaultyDisk::Call;
  const struct {
    const char* what;
    Call call;
    int error_value;
    bool write_error;  // EWriteError, else EFCreateError
  } cases[] = {
      {"a full disk", Call::kWrite, ENOSPC, true},
      {"an I/O error", Call::kWrite, EIO, true},
      {"a deferred write error", Call::kClose, EIO, true},
      {"no room for a new file", Call::kMakeTemporary, ENOSPC, false},
      {"a refused rename", Call::kRename, EPERM, false},
  };
  const std::vector<uint8_t> bytes(5000, 0x5A);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir dir;
    const fs::path out = dir.Write("tnyphoto.jpg", "the earlier thumbnail");
    test::FaultyDisk disk;
    disk.Fail(c.call, c.error_value);
    const std::string message =
        c.write_error ? MessageOf<EWriteError>([&] { SaveThumbnailFile(out, bytes, disk); })
                      : MessageOf<EFCreateError>([&] { SaveThumbnailFile(out, bytes, disk); });
    EXPECT_EQ(message, c.write_error ? out.string() + " に書き込めません"
                                     : "ファイル " + out.string() + " を作成できません");
    EXPECT_EQ(ReadFile(out), "the earlier thumbnail");
    EXPECT_EQ(test::NamesIn(dir.Path()), std::set<std::string>{"tnyphoto.jpg"});
  }
}

TEST(SaveThumbnailFile, ShortWritesStillWriteTheWholeThumbnail) {
  const TempDir dir;
  const fs::path out = dir.Path() / "tnyphoto.jpg";
  std::vector<uint8_t> bytes(70000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  test::FaultyDisk disk;
  disk.ShortWrites(1000);
  SaveThumbnailFile(out, bytes, disk);
  EXPECT_EQ(ReadFile(out), std::string(bytes.begin(), bytes.end()));
}

// A folder that takes no new file: the thumbnail is written in place, and a
// full disk there is told as a write that failed.
TEST(SaveThumbnailFile, AFolderThatTakesNoNewFileGetsTheThumbnailInPlace) {
  const TempDir dir;
  const fs::path out = dir.Write("tnyphoto.jpg", "the earlier, longer thumbnail");
  test::FaultyDisk disk;
  disk.Fail(test::FaultyDisk::Call::kMakeTemporary, EACCES);
  SaveThumbnailFile(out, Bytes("new"), disk);
  EXPECT_EQ(ReadFile(out), "new");
  disk.Fail(test::FaultyDisk::Call::kWrite, ENOSPC);
  EXPECT_EQ(MessageOf<EWriteError>([&] { SaveThumbnailFile(out, Bytes("newer"), disk); }),
            out.string() + " に書き込めません");
  EXPECT_EQ(test::NamesIn(dir.Path()), std::set<std::string>{"tnyphoto.jpg"});
}

TEST(PictureLoad, ADiskThatFailsUnderTheLoadIsTold) {
  const TempDir dir;
  const fs::path path = CopyFixture(dir, "baseline_420.jpg", "photo.jpg");
  test::FaultyDisk broken;
  broken.Fail(test::FaultyDisk::Call::kRead, EIO);
  EXPECT_EQ(MessageOf<EInOutError>([&] { PictureFile::Load(path, broken); }), "I/O エラー (5)");
  test::FaultyDisk refusing;
  refusing.Fail(test::FaultyDisk::Call::kOpen, EACCES);
  EXPECT_EQ(MessageOf<EFOpenError>([&] { PictureFile::Load(path, refusing); }),
            "ファイル " + path.string() + " は開けません");
}

}  // namespace
}  // namespace pixlette
