// Listing a folder as the file lists show it: the name patterns, the files
// taken, their order, and the errors of a folder that cannot be read.
#include "core/folder_listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;

// ---------------------------------------------------------------- patterns

struct PatternCase {
  const char* name;
  const char* pattern;
  bool matches;
};

// Bytes outside ASCII are shown as \xNN, so test names stay plain text.
std::string Printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += c < 0x80 ? std::string(1, static_cast<char>(c)) : hex;
  }
  return out;
}

void PrintTo(const PatternCase& c, std::ostream* out) {
  *out << Printable(c.name) << " ~ " << Printable(c.pattern);
}

class MatchesPatternTest : public testing::TestWithParam<PatternCase> {};

TEST_P(MatchesPatternTest, Matches) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchesPatternTest,
    testing::Values(PatternCase{"a.JPG", "*.JPG", true}, PatternCase{"a.jpg", "*.JPG", true},
                    PatternCase{"A.Jpg", "*.jpg", true}, PatternCase{".JPG", "*.JPG", true},
                    PatternCase{"a.JPGX", "*.JPG", false}, PatternCase{"a.JPG.bak", "*.JPG", false},
                    PatternCase{"aJPG", "*.JPG", false}, PatternCase{"a.jpeg", "*.JPG", false},
                    PatternCase{"x.jpg.jpg", "*.jpg", true},  // "*" has to give back what it took
                    PatternCase{"abc", "a?c", true}, PatternCase{"ac", "a?c", false},
                    PatternCase{"abbc", "a?c", false}, PatternCase{"abc", "*", true},
                    PatternCase{"abc", "***", true}, PatternCase{"abc", "", false},
                    PatternCase{"abc", "abc", true}, PatternCase{"abc", "ab", false},
                    PatternCase{"abc", "*b*", true}, PatternCase{"abc", "*d*", false},
                    // "?" stands for one whole character, however many bytes it takes.
                    PatternCase{"\xE5\x86\x99.jpg", "?.jpg", true},  // 写.jpg
                    PatternCase{"\xE2\x82\xAC", "*??", false},       // one character, three bytes
                    PatternCase{"\xF0\x9F\x93\xB7.JPG", "?.jpg", true},  // four bytes
                    PatternCase{"\x83\x65\x83\x58.JPG", "????.JPG",
                                true},  // not UTF-8: a byte each
                    // Only ASCII letters are folded.
                    PatternCase{"\xC3\xA9.jpg", "\xC3\x89.jpg", false}));

// ---------------------------------------------------------------- listing

void Fifo(const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }

TEST(ListFolderTest, ListsOnlyVisibleRegularFilesAndLinksToThem) {
  TempDir dir;
  dir.Write("b.JPG");
  dir.Write("a.jpg");
  dir.Write(".hidden.JPG");
  dir.Write("notes.txt");
  dir.MakeDir("folder.JPG");
  Fifo(dir.Path() / "pipe.JPG");
  fs::create_symlink("a.jpg", dir.Path() / "link.JPG");
  fs::create_directory_symlink("folder.JPG", dir.Path() / "dirlink.JPG");
  fs::create_symlink("missing", dir.Path() / "dangling.JPG");
  EXPECT_EQ(ListFolder(dir.Str(), "*.JPG"), (Names{"a.jpg", "b.JPG", "link.JPG"}));
}

TEST(ListFolderTest, SortsWithoutRegardToCaseAndKeepsBytes) {
  TempDir dir;
  const std::string sjis = "\x8E\xCA\x90\x5E.JPG";  // 写真 in Shift-JIS: not UTF-8
  for (const char* name : {"b.JPG", "B.jpg", "A.JPG", "_.jpg", "a.JPG", "c.jpg"}) dir.Write(name);
  dir.Write(sjis);
  // ASCII folded to upper case, so "_" (0x5F) sorts after letters; ties by bytes.
  EXPECT_EQ(ListFolder(dir.Str(), "*.jpg"),
            (Names{"A.JPG", "a.JPG", "B.jpg", "b.JPG", "c.jpg", "_.jpg", sjis}));
  EXPECT_TRUE(fs::exists(dir.Path() / ListFolder(dir.Str(), "*.jpg").back()));
}

TEST(ListFolderTest, NameMatchingTwoPatternsStandsTwice) {
  TempDir dir;
  for (const char* name : {"a.jpg", "b.jpeg", "c.png"}) dir.Write(name);
  EXPECT_EQ(ListFolder(dir.Str(), "*.jpg;*.jpeg"), (Names{"a.jpg", "b.jpeg"}));
  EXPECT_EQ(ListFolder(dir.Str(), "*.jpg;a*;*.png"), (Names{"a.jpg", "a.jpg", "c.png"}));
  EXPECT_EQ(ListFolder(dir.Str(), "*.gif"), Names{});
}

TEST(ListFolderTest, FolderThatCannotBeOpenedRaisesMappedError) {
  TempDir dir;
  dir.Write("file.JPG");
  struct Case {
    std::string folder;
    int code;
  } cases[] = {{dir.Str() + "/missing", 2}, {dir.Str() + "/file.JPG", 3}};
  for (const Case& c : cases) {
    try {
      ListFolder(c.folder, "*.JPG");
      ADD_FAILURE() << c.folder;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.folder;
    }
  }
}

}  // namespace
}  // namespace pixlette
