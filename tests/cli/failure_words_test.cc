// What pixlette-batch says of each kind of file it cannot make a thumbnail
// of: cut short, not of the format its name says (and what it is instead), of
// a format Pixlette does not read, of a kind its library does not read,
// damaged (with the library's reason), unreadable for its permissions. One
// small fixture a kind, each made from the test data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/run_batch.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::ReadFile;
using test::Result;
using test::RunBatchBinary;

std::string Data(const char* name) { return ReadFile(DataFile(name)); }

// The JPEG fixture with its first SOF marker's byte at `offset` past the
// marker replaced.
std::string WithSofByte(size_t offset, char byte) {
  std::string jpeg = Data("batch-320x240.jpg");
  jpeg[jpeg.find("\xFF\xC0") + offset] = byte;
  return jpeg;
}

TEST(FailureWords, EachKindOfFileSaysWhatIsWrongWithIt) {
  const test::TempDir tmp;
  const fs::path org = tmp.MakeDir("org");
  const std::string png = Data("png_rgba8.png");
  const std::string webp = Data("lossy_alpha_red_square.webp");
  struct Case {
    std::string name;
    std::string bytes;
    std::string said;  // after "PATH: "
  };
  std::string crc = png;
  crc[crc.find("IDAT") + 6] ^= 0xFF;
  const std::vector<Case> cases = {
      // Cut short.
      {"cut.JPG", Data("batch-320x240.jpg").substr(0, 120),
       "cut short: the file ends before its JPEG picture begins (a copy that did not finish?) "
       "(libjpeg #51)"},
      {"cut-png.png", png.substr(0, png.size() / 2),
       "cut short: the file ends before its PNG picture does (a copy that did not finish?): read "
       "beyond end of data"},
      {"cut-webp.webp", webp.substr(0, webp.size() / 2),
       "cut short: the file ends before its WebP picture does (a copy that did not finish?): not "
       "enough data"},
      {"cut-heic.heic", Data("heif_alpha.heic").substr(0, Data("heif_alpha.heic").size() / 2),
       "cut short: the file ends before its HEIF picture does (a copy that did not finish?): "
       "Invalid input: Unexpected end of file: Extent in iloc box references data outside of "
       "file bounds (points to file position 1374)"},
      // Not of the format its name says: what it is instead.
      {"text.JPG", "Holiday notes\nday one",
       "not a JPEG file, as its name says, but text beginning \"Holiday notes\""},
      {"pdf.JPG", "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n",
       "not a JPEG file, as its name says, but a PDF document"},
      {"movie.JPG", std::string("\0\0\0\x14" "ftypqt  \0\0\0\0qt  ", 20) + std::string(40, '\0'),
       "not a JPEG file, as its name says, but a video (QuickTime)"},
      {"psd.png", std::string("8BPS\0\x01\0\0\0\0\0\0\0\x03", 14) + std::string(30, '\0'),
       "not a PNG file, as its name says, but a Photoshop document (PSD)"},
      {"signature.png", "\x88" + png.substr(1),
       "not a PNG file, as its name says: its first bytes (88 50 4e 47 0d 0a 1a 0a) are almost "
       "the format's signature (a damaged file?)"},
      {"noise.webp", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9),
       "not a WebP file, as its name says: its first bytes (01 02 03 04 05 06 07 08) are of no "
       "format Pixlette knows"},
      // Of a format Pixlette does not read, as a list names them.
      {"scan.jp2", std::string("\0\0\0\x0CjP  \r\n\x87\n\0\0\0\x14", 16) + std::string(64, '\0'),
       "a JPEG 2000 picture, which Pixlette does not read"},
      {"bitmap.bmp", std::string("BM\x36\0\0\0\0\0\0\0", 10) + std::string(64, '\0'),
       "a BMP picture, which Pixlette does not read"},
      {"IMG_0001.xmp", "<?xpacket begin=\"\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
       "an XMP sidecar (a photo's metadata, no picture), which Pixlette does not read"},
      // Of a kind of the format that its library does not read.
      {"twelve.JPG", WithSofByte(4, 12),
       "a JPEG of 12-bit samples, which Pixlette does not read: it reads 8-bit JPEG (libjpeg #15)"},
      {"lossless.JPG", WithSofByte(1, '\xC3'),
       "a lossless JPEG, which Pixlette does not read (libjpeg #60)"},
      // Damaged: the library's reason.
      {"crc.png", crc, "damaged or unreadable PNG data: IDAT: invalid block type"},
      {"component.JPG", WithSofByte(10, '\x07'),
       "damaged JPEG data: Invalid component ID 1 in SOS (libjpeg #5)"},
  };
  std::string list;
  for (const Case& c : cases) {
    test::WriteFile(org / c.name, c.bytes);
    list += (org / c.name).string() + "\n";
  }
  // A photo the user may not read.
  fs::copy_file(DataFile("batch-320x240.jpg"), org / "locked.JPG");
  fs::permissions(org / "locked.JPG", fs::perms::none);
  list += (org / "locked.JPG").string() + "\n";
  test::WriteFile(tmp.Path() / "list", list);

  const Result r = RunBatchBinary({"--jobs", "1", "--quiet", "--files-from",
                                   (tmp.Path() / "list").string(), org.string(),
                                   tmp.MakeDir("thumbs").string()},
                                  test::Output::kFiles, /*as_user=*/true);
  if (r.status == test::kCannotCountPermissions) GTEST_SKIP() << "root cannot give up its power";
  EXPECT_EQ(r.status, 1);
  std::map<std::string, std::string> said;
  for (size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = r.err.substr(start, end - start);
    const size_t colon = line.find(": ");
    said[line.substr(0, colon)] = line.substr(colon + 2);
  }
  for (const Case& c : cases) {
    EXPECT_EQ(said[(org / c.name).string()], c.said) << c.name;
  }
  EXPECT_EQ(said[(org / "locked.JPG").string()],
            "cannot be opened: permission denied (the file's or a folder's permissions do not let "
            "this user in)");
  EXPECT_EQ(said.size(), cases.size() + 1) << r.err;
}

}  // namespace
}  // namespace pixlette
