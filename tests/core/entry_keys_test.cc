#include "batch/entry_keys.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;

// Every spelling of one entry has one key; every other entry, and every text
// that names no entry, has a key of its own.
TEST(EntryKeys, OneEntryOneKeyHoweverItsFolderIsSpelt) {
  const test::TempDir tmp;
  tmp.MakeDir("org");
  tmp.MakeDir("nail");
  tmp.Write("file", "not a folder");
  fs::create_directory_symlink(tmp.Path() / "org", tmp.Path() / "alias");
  test::CurrentDirGuard guard;
  fs::current_path(tmp.Path());
  const std::string t = tmp.Str();
  EntryKeys keys;
  const std::string a = keys.Of(t + "/org/a.JPG");
  for (const std::string& same :
       {t + "/org//a.JPG", t + "/org/./a.JPG", t + "//org/a.JPG", t + "/alias/a.JPG",
        t + "/nail/../org/a.JPG", std::string("org/a.JPG"), std::string("./org/a.JPG")}) {
    EXPECT_EQ(keys.Of(same), a) << same;
  }
  // Names that are no entry of a folder, and folders that are none, keep
  // their text: two of them are one only when spelt alike.
  const std::vector<std::string> apart = {
      a,
      keys.Of(t + "/org/b.JPG"),
      keys.Of(t + "/org/A.JPG"),
      keys.Of(t + "/nail/a.JPG"),
      keys.Of(t + "/org/"),
      keys.Of(t + "/org/."),
      keys.Of(t + "/org/.."),
      keys.Of(t + "/file/a.JPG"),
      keys.Of(t + "/file//a.JPG"),
      keys.Of(t + "/missing/a.JPG"),
      keys.Of(""),
      keys.Of("."),
  };
  for (size_t i = 0; i < apart.size(); ++i) {
    for (size_t j = i + 1; j < apart.size(); ++j) EXPECT_NE(apart[i], apart[j]) << i << " " << j;
  }
  EXPECT_EQ(keys.Of(t + "/org/."), keys.Of(t + "/org/."));
  // The root folder is a folder like any other.
  EXPECT_EQ(keys.Of("/tmp"), keys.Of("//tmp"));
  EXPECT_EQ(keys.Of("/tmp"), keys.Of("/./tmp"));
}

TEST(EntryKeys, AlongFollowsEveryLinkAndGivesUpOnALoop) {
  const test::TempDir tmp;
  tmp.MakeDir("org");
  tmp.Write("org/a.JPG", "");
  fs::create_symlink("a.JPG", tmp.Path() / "org/one");
  fs::create_symlink(tmp.Path() / "org/one", tmp.Path() / "two");
  fs::create_symlink("loop", tmp.Path() / "loop");
  const std::string t = tmp.Str();
  EntryKeys keys;
  EXPECT_EQ(keys.Along(t + "/two"),
            (std::vector<std::string>{keys.Of(t + "/two"), keys.Of(t + "/org/one"),
                                      keys.Of(t + "/org/a.JPG")}));
  EXPECT_EQ(keys.Along(t + "/org/a.JPG"), std::vector<std::string>{keys.Of(t + "/org/a.JPG")});
  EXPECT_EQ(keys.Along(t + "/missing"), std::vector<std::string>{keys.Of(t + "/missing")});
  EXPECT_FALSE(keys.Along(t + "/loop"));
}

}  // namespace
}  // namespace pixlette
