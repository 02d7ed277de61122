// Lists of originals (--files-from) and where their thumbnails go under DEST.
#include "collection/path_list.h"
#include "core/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::CurrentDirGuard;
using test::TempDir;

// The list read back from a pipe that a thread writes the text into, as a
// pipeline would hand it over, in several reads.
std::vector<ListedPath> ReadFromPipe(const std::string& text, bool null_separated) {
  // ends[0] is the reading end, ends[1] the writing end.
  int ends[2];
  if (pipe(ends) != 0) throw std::runtime_error("pipe");
  // A pipe holds only a limited amount, so writing a long list on this thread would block before
  // anyone read from it. Closing the writing end tells the reader that the list is over; without
  // it the read would wait for ever.
  std::thread writer([&] {
    EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(ends[1]);
  });
  std::vector<ListedPath> paths = ReadPathList(ends[0], null_separated);
  // The thread uses text and ends by reference, so it must finish before this function returns.
  writer.join();
  close(ends[0]);
  return paths;
}

TEST(ReadPathList, SplitsLinesOrNulRecordsAndKeepsEveryOtherByte) {
  using Entries = std::vector<std::pair<std::string, size_t>>;
  // The number beside each path counts records from one. Empty records yield no path but are still
  // counted, so "sub/b.JPG" after a blank line is 3. Texts with NUL bytes are built with an
  // explicit length, because a plain literal would end at the first NUL.
  struct Case {
    std::string text;
    bool null;
    Entries expected;
  } cases[] = {
      {"a.jpg\n\nsub/b.JPG\nlast", false, {{"a.jpg", 1}, {"sub/b.JPG", 3}, {"last", 4}}},
      {"", false, {}},
      {"\n\n", false, {}},
      // A name with blanks, a carriage return and bytes that are not UTF-8.
      {" x .jpg\r\n\xff\xfe.JPG\n", false, {{" x .jpg\r", 1}, {"\xff\xfe.JPG", 2}}},
      // NUL records: a line break is part of a name.
      {std::string("a\nb.jpg\0\0c.jpg\0", 15), true, {{"a\nb.jpg", 1}, {"c.jpg", 3}}},
      {std::string("tail\0end", 8), true, {{"tail", 1}, {"end", 2}}},
  };
  for (const Case& c : cases) {
    Entries got;
    for (const ListedPath& p : ReadFromPipe(c.text, c.null)) got.emplace_back(p.path, p.line);
    EXPECT_EQ(got, c.expected) << testing::PrintToString(c.text);
  }
}

TEST(ReadPathList, ReadsAListLargerThanOneRead) {
  // Comes to about 400 KB, well above a usual pipe's capacity, so names are bound to be split
  // between reads. The last path and its number show that none was lost or cut in two.
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "folder/IMG_" + std::to_string(i) + ".JPG\n";
  const std::vector<ListedPath> paths = ReadFromPipe(text, false);
  ASSERT_EQ(paths.size(), 20000u);
  EXPECT_EQ(paths.back().path, "folder/IMG_19999.JPG");
  EXPECT_EQ(paths.back().line, 20000u);
}

TEST(ReadPathList, RaisesWhenTheDescriptorCannotBeRead) {
  // An error must not pass for an empty list, which is a valid result.
  EXPECT_THROW(ReadPathList(-1, false), EInOutError);
}

TEST(LexicallyAbsolute, ResolvesDotsAndSlashesByTextAlone) {
  const CurrentDirGuard guard;
  const TempDir dir;
  ASSERT_EQ(chdir(dir.Str().c_str()), 0);
  // Asked of the system after the change instead of taken from dir, since the temporary folder may
  // itself be reached through a link and the two texts would then differ.
  const std::string cwd = fs::current_path().string();
  // The files need not exist. Going up from the root stays at the root, a closing slash is
  // dropped, and an empty text means the current folder.
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/c", "/a/b/c"},
      {"/a//b/./c/", "/a/b/c"},
      {"/a/b/../c", "/a/c"},
      {"/../..", "/"},
      {"/", "/"},
      {"x/y.jpg", cwd + "/x/y.jpg"},
      {"./x", cwd + "/x"},
      {"", cwd},
      {"../x", fs::path(cwd).parent_path().string() + "/x"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(LexicallyAbsolute(path), expected) << path;
}

TEST(FolderPlacement, GivesThePathBelowTheFolderWithoutEscapingIt) {
  const FolderPlacement photos("/photos/2024");
  // What counts is where the path ends up: d.JPG leaves the folder and comes back, so it is
  // inside. "/photos/2024b" begins with the same letters but is another folder, so the comparison
  // has to stop at a whole name.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/photos/2024/a.JPG", "a.JPG"},
      {"/photos/2024/trip/day 1/b.jpg", "trip/day 1/b.jpg"},
      {"/photos//2024/./trip/../c.JPG", "c.JPG"},
      {"/photos/2024/trip/../../2024/d.JPG", "d.JPG"},
      {"/photos/2024", std::nullopt},  // the folder itself
      {"/photos/2024/", std::nullopt},
      {"/photos/2024b/e.JPG", std::nullopt},
      {"/photos/2024/../2023/f.JPG", std::nullopt},
      {"/photos/2024/../../etc/passwd", std::nullopt},
      {"/g.JPG", std::nullopt},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(photos.RelativePath(path), expected) << path;
}

TEST(FolderPlacement, TakesRelativeTextsBelowTheCurrentFolder) {
  const CurrentDirGuard guard;
  const TempDir dir;
  dir.MakeDir("photos/sub");
  ASSERT_EQ(chdir(dir.Str().c_str()), 0);
  const FolderPlacement photos("photos");
  EXPECT_EQ(photos.RelativePath("photos/sub/a.JPG"), "sub/a.JPG");
  EXPECT_EQ(photos.RelativePath("./photos/a.JPG"), "a.JPG");
  EXPECT_EQ(photos.RelativePath(dir.Str() + "/photos/b.JPG"), "b.JPG");
  // Means a.JPG in the current folder, which is beside photos and not below it.
  EXPECT_EQ(photos.RelativePath("a.JPG"), std::nullopt);
  ASSERT_EQ(chdir("photos"), 0);
  // Built after the change of folder, so "." is photos itself.
  EXPECT_EQ(FolderPlacement(".").RelativePath("sub/c.JPG"), "sub/c.JPG");
}

TEST(FolderPlacement, FindsFilesThroughAFolderNamedByALink) {
  const TempDir dir;
  dir.Write("real/sub/a.JPG");
  fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "link");
  const std::string real = dir.Str() + "/real";
  const std::string link = dir.Str() + "/link";
  // The two texts part at "real" and "link", so only following the link can show that they name
  // the same folder. It must work whichever side uses the link.
  EXPECT_EQ(FolderPlacement(link).RelativePath(real + "/sub/a.JPG"), "sub/a.JPG");
  EXPECT_EQ(FolderPlacement(real).RelativePath(link + "/sub/a.JPG"), "sub/a.JPG");
  // There is no a.JPG directly in real, so the answer may not depend on the file being there.
  EXPECT_EQ(FolderPlacement(real).RelativePath(link + "/a.JPG"), "a.JPG");
  // Another folder than the link's is still outside.
  dir.Write("other/b.JPG");
  EXPECT_EQ(FolderPlacement(link).RelativePath(dir.Str() + "/other/b.JPG"), std::nullopt);
}

TEST(FolderPlacement, TellsAFolderInsideAnother) {
  const TempDir dir;
  dir.MakeDir("photos/thumbs");
  dir.MakeDir("photos2");
  fs::create_directory_symlink(dir.Path() / "photos", dir.Path() / "link");
  const FolderPlacement photos(dir.Str() + "/photos");
  EXPECT_TRUE(FolderPlacement(dir.Str() + "/photos/thumbs/").Inside(photos));
  EXPECT_TRUE(FolderPlacement(dir.Str() + "/link/thumbs").Inside(photos));
  // Inside is strict: a folder does not lie inside itself. The next line guards against comparing
  // letters only, as "photos2" starts with "photos".
  EXPECT_FALSE(FolderPlacement(dir.Str() + "/photos").Inside(photos));
  EXPECT_FALSE(FolderPlacement(dir.Str() + "/photos2").Inside(photos));
  EXPECT_FALSE(FolderPlacement(dir.Str() + "/missing").Inside(photos));
}

TEST(PlacedThumbnailPath, PutsThePrefixBeforeTheNameInTheSameRelativeFolder) {
  // The prefix goes before the file name and not before the folders. A closing slash on the
  // destination is not doubled, and a relative destination stays relative.
  EXPECT_EQ(PlacedThumbnailPath("/t", "tny", "a.JPG"), "/t/tnya.JPG");
  EXPECT_EQ(PlacedThumbnailPath("/t/", "tny", "x/y/a.JPG"), "/t/x/y/tnya.JPG");
  EXPECT_EQ(PlacedThumbnailPath("t", "", "x/a.JPG"), "t/x/a.JPG");
  EXPECT_EQ(RelativeFolder("x/y/a.JPG"), "x/y");
  // An original directly in the folder has an empty relative folder, the value MakeFolderBelow
  // gets in the last step of the next test.
  EXPECT_EQ(RelativeFolder("a.JPG"), "");
}

TEST(MakeFolderBelow, MakesMissingFoldersAndTakesThoseThere) {
  const TempDir dir;
  dir.MakeDir("dest/x");
  // linked points to dest/x, so making "linked/w" has to produce dest/x/w: a link to a folder is
  // followed, not taken for an obstacle.
  fs::create_directory_symlink(dir.Path() / "dest/x", dir.Path() / "dest/linked");
  MakeFolderBelow(dir.Str() + "/dest", "x/y/z");
  EXPECT_TRUE(fs::is_directory(dir.Path() / "dest/x/y/z"));
  MakeFolderBelow(dir.Str() + "/dest", "x/y/z");  // again: nothing to do
  MakeFolderBelow(dir.Str() + "/dest", "linked/w");
  EXPECT_TRUE(fs::is_directory(dir.Path() / "dest/x/w"));
  // An empty relative folder asks for nothing below dest and must not raise.
  MakeFolderBelow(dir.Str() + "/dest", "");
}

TEST(MakeFolderBelow, RaisesForAFileInTheWay) {
  const TempDir dir;
  dir.Write("dest/x");
  EXPECT_THROW(MakeFolderBelow(dir.Str() + "/dest", "x/y"), EInOutError);
  EXPECT_FALSE(fs::exists(dir.Path() / "dest/x/y"));
  // Only folders below the destination are made; a destination that is missing itself is an error.
  EXPECT_THROW(MakeFolderBelow(dir.Str() + "/missing", "y"), EInOutError);
}

}  // namespace
}  // namespace pixlette
