#include "browse/file_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::CurrentDirGuard;
using test::PermissionsCount;
using test::TempDir;
using Names = std::vector<std::string>;

// ---------------------------------------------------------------- FileList

using Selection = FileList::Selection;

// Makes count empty files name0000.JPG ... quickly.
void MakeManyFiles(const fs::path& folder, int count) {
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%05d.JPG", i);
    const int fd = open((folder / name).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
  }
}

// A root with Photos/{a.jpg, b.JPG, c.jpeg, notes.txt, sub/}, Other/z.JPG and
// file.JPG; the current folder is the root, and so are the start folder and
// each new list's folder.
class FileListTest : public testing::Test {
 protected:
  FileListTest() {
    for (const char* name : {"Photos/a.jpg", "Photos/b.JPG", "Photos/c.jpeg", "Photos/notes.txt",
                             "Other/z.JPG", "file.JPG"}) {
      dir_.Write(name);
    }
    dir_.MakeDir("Photos/sub");
    root_ = fs::canonical(dir_.Path()).string();
    fs::current_path(root_);
    CaptureStartFolder();
  }

  // A list whose window exists, counting its on_changed calls.
  FileList MakeList(Selection selection) {
    FileList list(selection);
    list.on_changed = [this] { ++changes_; };
    list.SetWindowCreated();
    changes_ = 0;
    return list;
  }

  std::string At(const std::string& relative) const {
    return relative.empty() ? root_ : root_ + "/" + relative;
  }

  // The text with "@" standing for the root folder.
  std::string Text(const std::string& text) const {
    std::string out;
    for (char c : text) out += c == '@' ? root_ : std::string(1, c);
    return out;
  }

  CurrentDirGuard guard_;
  TempDir dir_;
  std::string root_;
  int changes_ = 0;
};

struct ChangeCase {
  const char* text;  // "@" is the root folder
  Selection selection;
  const char* folder;  // relative to the root
  const char* mask;
  Names entries;
  int focused;
  const char* focused_path;  // relative to the root, "" for none
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
  *out << c.text << (c.selection == Selection::kSingle ? " (single)" : " (extended)");
}

class ChangePathTest : public FileListTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangePathTest, ShowsWhatTheTextNames) {
  const ChangeCase& c = GetParam();
  FileList list = MakeList(c.selection);
  ASSERT_EQ(list.Folder(), root_);
  list.ChangePath(Text(c.text));
  EXPECT_EQ(list.Folder(), At(c.folder));
  EXPECT_EQ(list.Mask(), c.mask);
  EXPECT_EQ(list.Names(), c.entries);
  EXPECT_EQ(list.FocusedIndex(), c.focused);
  EXPECT_EQ(list.FocusedFilePath(), *c.focused_path ? At(c.focused_path) : "");
  EXPECT_EQ(fs::current_path().string(), At(c.folder));
  EXPECT_EQ(changes_, 1);
}

const Names kPhotos = {"a.jpg", "b.JPG"};

INSTANTIATE_TEST_SUITE_P(
    Texts, ChangePathTest,
    testing::Values(
        ChangeCase{"@/Photos", Selection::kSingle, "Photos", "*.JPG", kPhotos, -1, ""},
        ChangeCase{"@/Photos/", Selection::kSingle, "Photos", "*.JPG", kPhotos, -1, ""},
        ChangeCase{"Photos", Selection::kSingle, "Photos", "*.JPG", kPhotos, -1, ""},
        ChangeCase{"Photos/sub/..", Selection::kSingle, "Photos", "*.JPG", kPhotos, -1, ""},
        ChangeCase{"@/Photos/sub", Selection::kSingle, "Photos/sub", "*.JPG", {}, -1, ""},
        ChangeCase{"@/Photos/*.jpeg", Selection::kSingle, "Photos", "*.jpeg", {"c.jpeg"}, -1, ""},
        ChangeCase{"@/Photos/?.*",
                   Selection::kSingle,
                   "Photos",
                   "?.*",
                   {"a.jpg", "b.JPG", "c.jpeg"},
                   -1,
                   ""},
        // A file name: focused and, in the single list, selected, so the mask stays.
        ChangeCase{"@/Photos/b.JPG", Selection::kSingle, "Photos", "*.JPG", kPhotos, 1,
                   "Photos/b.JPG"},
        // Not selected in the extended list: the list narrows to that name.
        ChangeCase{"@/Photos/b.JPG", Selection::kExtended, "Photos", "b.JPG", {"b.JPG"}, 0, ""},
        // A file the mask leaves out: shown alone, then focused and selected.
        ChangeCase{"Photos/notes.txt",
                   Selection::kSingle,
                   "Photos",
                   "notes.txt",
                   {"notes.txt"},
                   0,
                   "Photos/notes.txt"}));

TEST_F(FileListTest, RootFolderKeepsItsOneSlash) {
  FileList list = MakeList(Selection::kSingle);
  list.ChangePath("/");
  EXPECT_EQ(list.Folder(), "/");
  EXPECT_EQ(fs::current_path(), "/");
}

struct FailCase {
  const char* text;  // "@" is the root folder
  int code;
  const char* message;
};

void PrintTo(const FailCase& c, std::ostream* out) { *out << c.text; }

class ChangePathFailureTest : public FileListTest, public testing::WithParamInterface<FailCase> {};

TEST_P(ChangePathFailureTest, LeavesListAndCurrentFolderAsTheyWere) {
  const FailCase& c = GetParam();
  FileList list = MakeList(Selection::kSingle);
  list.ChangePath(At("Photos/a.jpg"));
  fs::current_path(At("Other"));  // as the other list may have left it
  changes_ = 0;
  try {
    list.ChangePath(Text(c.text));
    FAIL() << "no error for " << c.text;
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), c.code);
    EXPECT_EQ(e.Message(), c.message);
  }
  EXPECT_EQ(list.Folder(), At("Photos"));
  EXPECT_EQ(list.Mask(), "*.JPG");
  EXPECT_EQ(list.Names(), kPhotos);
  EXPECT_EQ(list.FocusedFilePath(), At("Photos/a.jpg"));
  EXPECT_EQ(fs::current_path().string(), At("Other"));
  EXPECT_EQ(changes_, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ChangePathFailureTest,
    testing::Values(FailCase{"@/P", 2, "ファイルが見つかりません"},
                    FailCase{"@/Photos/nothing.jpg", 2, "ファイルが見つかりません"},
                    FailCase{"@/missing/*.JPG", 2, "ファイルが見つかりません"},
                    FailCase{"nothing", 2, "ファイルが見つかりません"},  // in the root
                    FailCase{"z.JPG", 2, "ファイルが見つかりません"},    // in Other, not the root
                    FailCase{"@/file.JPG/", 3, "不正なファイル名です"},
                    FailCase{"@/file.JPG/x.JPG", 3, "不正なファイル名です"}));

TEST_F(FileListTest, RelativeTextsAreTakenBelowTheStartFolder) {
  const struct {
    const char* text;
    const char* path;  // "@" is the root folder
  } cases[] = {
      {"", ""},
      {"Photos", "@/Photos"},
      {"Photos/*.jpeg", "@/Photos/*.jpeg"},
      {"./Photos/../Other", "@/./Photos/../Other"},
      {"/", "/"},
      {"/tmp/x", "/tmp/x"},
  };
  fs::current_path(At("Other"));  // wherever a list has moved it since
  for (const auto& c : cases) EXPECT_EQ(ResolveFolderText(c.text), Text(c.path)) << c.text;
  EXPECT_EQ(StartFolder(), root_);

  // Started in the root folder: one "/" between it and the text.
  fs::current_path("/");
  CaptureStartFolder();
  EXPECT_EQ(ResolveFolderText("tmp"), "/tmp");
}

// Each reading moves the current folder into the list's folder; a relative
// text still names the folder below the start folder, in the other list too.
TEST_F(FileListTest, RelativeTextNamesTheSameFolderInBothListsAndLater) {
  FileList originals = MakeList(Selection::kExtended);
  FileList thumbnails = MakeList(Selection::kSingle);
  for (FileList* list : {&originals, &thumbnails}) {
    list->ChangePath("Photos");
    EXPECT_EQ(list->Folder(), At("Photos"));
    EXPECT_EQ(list->Names(), kPhotos);
  }
  EXPECT_EQ(fs::current_path().string(), At("Photos"));
  thumbnails.ChangePath("Other/z.JPG");
  EXPECT_EQ(thumbnails.FocusedFilePath(), At("Other/z.JPG"));
  originals.ChangePath("Photos/*.jpeg");
  EXPECT_EQ(originals.Names(), Names{"c.jpeg"});
  // The focused entry given relatively is the focused path: nothing is done.
  changes_ = 0;
  thumbnails.ChangePath("Other/z.JPG");
  EXPECT_EQ(changes_, 0);
}

TEST_F(FileListTest, EmptyTextAndTheFocusedPathDoNothing) {
  FileList list = MakeList(Selection::kSingle);
  list.ChangePath(At("Photos/a.jpg"));
  fs::current_path(root_);
  changes_ = 0;
  for (const std::string& text : {std::string(), At("Photos/a.jpg")}) {
    list.ChangePath(text);
    EXPECT_EQ(list.FocusedFilePath(), At("Photos/a.jpg"));
    EXPECT_EQ(fs::current_path().string(), root_);
  }
  EXPECT_EQ(changes_, 0);
  // Names differing in case are different files here: no short cut for them.
  EXPECT_THROW(list.ChangePath(At("PHOTOS/A.JPG")), EInOutError);
}

TEST_F(FileListTest, SameFolderAndMaskAreNotReadAgain) {
  FileList list = MakeList(Selection::kExtended);
  list.ChangePath(At("Photos"));
  list.SetSelected(1, true);
  fs::current_path(root_);
  changes_ = 0;
  for (const char* text : {"@/Photos/", "@/Photos/sub/..", "Photos", "@/Photos/*.JPG"}) {
    list.ChangePath(Text(text));
    EXPECT_TRUE(list.Selected(1)) << text;
    // Nothing was read, so the current folder went back to where it was.
    EXPECT_EQ(fs::current_path().string(), root_) << text;
  }
  EXPECT_EQ(changes_, 0);
  // Folders differing in case are different folders here.
  dir_.Write("photos/x.JPG");
  list.ChangePath(At("photos"));
  EXPECT_EQ(list.Names(), Names{"x.JPG"});
}

TEST_F(FileListTest, MaskStaysForLaterFolders) {
  FileList list = MakeList(Selection::kSingle);
  list.ChangePath(At("Photos/*.jpeg"));
  list.ChangePath(At("Other"));
  EXPECT_EQ(list.Mask(), "*.jpeg");
  EXPECT_EQ(list.Names(), Names{});
  list.ChangePath(At("Other/*.jpg;*.JPG"));
  EXPECT_EQ(list.Names(), (Names{"z.JPG", "z.JPG"}));
}

TEST_F(FileListTest, FileNameMatchedWithoutRegardToCaseAndExactNameFirst) {
  dir_.Write("Photos/B.jpg");
  FileList list = MakeList(Selection::kSingle);
  list.ChangePath(At("Photos/B.jpg"));
  EXPECT_EQ(list.FocusedFilePath(), At("Photos/B.jpg"));
  list.ChangePath(At("Photos/b.JPG"));
  EXPECT_EQ(list.FocusedFilePath(), At("Photos/b.JPG"));
}

TEST_F(FileListTest, NameThatIsNotUtf8KeepsItsBytes) {
  const std::string name = "\x8E\xCA\x90\x5E.JPG";  // Shift-JIS
  dir_.Write("Photos/" + name);
  FileList list = MakeList(Selection::kSingle);
  list.ChangePath(At("Photos/" + name));
  EXPECT_EQ(list.Name(list.FocusedIndex()), name);
  EXPECT_EQ(list.FocusedFilePath(), At("Photos/" + name));
  EXPECT_TRUE(fs::is_regular_file(list.FocusedFilePath()));
}

TEST_F(FileListTest, FolderWithoutPermissionGivesAccessDenied) {
  PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  const fs::path cannot_list = dir_.MakeDir("cannot_list");    // may enter, not read
  const fs::path cannot_enter = dir_.MakeDir("cannot_enter");  // may read, not enter
  dir_.Write("cannot_list/a.JPG");
  fs::permissions(cannot_list, fs::perms::owner_write | fs::perms::owner_exec);
  fs::permissions(cannot_enter, fs::perms::owner_read);
  FileList list = MakeList(Selection::kSingle);
  list.ChangePath(At("Photos"));
  fs::current_path(At("Other"));
  for (const fs::path& folder : {cannot_list, cannot_enter}) {
    try {
      list.ChangePath(folder.string());
      ADD_FAILURE() << "no error for " << folder;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), 5) << folder;
    }
    EXPECT_EQ(list.Folder(), At("Photos"));
    EXPECT_EQ(list.Names(), kPhotos);
    EXPECT_EQ(fs::current_path().string(), At("Other"));
  }
  // Reading the list's own folder again fails the same way and keeps the entries.
  fs::permissions(At("Photos"), fs::perms::owner_write | fs::perms::owner_exec);
  EXPECT_THROW(list.Reread(), EInOutError);
  EXPECT_EQ(list.Names(), kPhotos);
}

TEST_F(FileListTest, RereadWaitsForTheWindowThenReadsAfresh) {
  FileList list(Selection::kExtended);
  EXPECT_EQ(list.Folder(), root_);
  list.Reread();
  EXPECT_EQ(list.Count(), 0);
  list.SetWindowCreated();
  EXPECT_EQ(list.Names(), Names{"file.JPG"});

  list.ChangePath(At("Photos"));
  list.SetSelected(0, true);
  list.SetFocusedIndex(0);
  dir_.Write("Photos/0.JPG");
  fs::current_path(root_);
  int changes = 0;
  list.on_changed = [&] { ++changes; };
  list.Reread();
  EXPECT_EQ(list.Names(), (Names{"0.JPG", "a.jpg", "b.JPG"}));
  EXPECT_EQ(list.FocusedIndex(), -1);
  for (int i = 0; i < list.Count(); ++i) EXPECT_FALSE(list.Selected(i));
  EXPECT_EQ(fs::current_path().string(), At("Photos"));
  EXPECT_EQ(changes, 1);

  fs::current_path(root_);
  fs::remove_all(At("Photos"));
  try {
    list.Reread();
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.ErrorCode(), 2);
  }
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(changes, 1);
}

TEST_F(FileListTest, FocusedFilePathNeedsASelectedFocusedEntry) {
  FileList list = MakeList(Selection::kExtended);
  EXPECT_EQ(list.FocusedFilePath(), "");  // nothing focused
  list.SetFocusedIndex(0);
  EXPECT_EQ(list.FocusedFilePath(), "");  // focused, not selected
  list.SetSelected(0, true);
  EXPECT_EQ(list.FocusedFilePath(), At("file.JPG"));
  list.ChangePath(At("Other"));
  EXPECT_EQ(list.FocusedFilePath(), "");  // a new reading selects nothing
  list.ChangePath(At("Photos/*.gif"));
  EXPECT_EQ(list.FocusedFilePath(), "");  // no entries

  FileList single = MakeList(Selection::kSingle);
  single.SetSelected(0, true);
  EXPECT_EQ(single.FocusedIndex(), 0);
  single.SetFocusedIndex(-1);
  EXPECT_FALSE(single.Selected(0));
  EXPECT_THROW(single.SetFocusedIndex(single.Count()), std::out_of_range);
}

// The view's current row moves without selecting (a list entered by Tab
// makes its first row current): focus alone selects nothing, in either list.
TEST_F(FileListTest, FocusAloneSelectsNothing) {
  const struct {
    Selection selection;
    bool first_stays_selected;  // after the focus moves on to the second
  } cases[] = {{Selection::kExtended, true}, {Selection::kSingle, false}};
  for (const auto& c : cases) {
    const bool single = c.selection == Selection::kSingle;
    FileList list = MakeList(c.selection);
    list.ChangePath(At("Photos"));
    list.SetFocusedIndex(0);
    EXPECT_FALSE(list.Selected(0)) << single;
    EXPECT_EQ(list.FocusedFilePath(), "") << single;
    list.SetSelected(0, true);
    EXPECT_EQ(list.FocusedFilePath(), At("Photos/a.jpg")) << single;
    list.SetFocusedIndex(0);  // the same entry again keeps its selection
    EXPECT_TRUE(list.Selected(0)) << single;
    list.SetFocusedIndex(1);
    EXPECT_EQ(list.Selected(0), c.first_stays_selected) << single;
    EXPECT_FALSE(list.Selected(1)) << single;
    EXPECT_EQ(list.FocusedFilePath(), "") << single;
    list.SetSelected(0, true);
    EXPECT_EQ(list.FocusedIndex(), single ? 0 : 1) << single;
    EXPECT_EQ(list.FocusedFilePath(), single ? At("Photos/a.jpg") : "") << single;
  }
}

// Records the order of the hooks.
std::string Hooks(FileList& list, const std::string& text, int* count_at_begin = nullptr) {
  std::string calls;
  list.on_long_read_begin = [&] {
    calls += "<";
    if (count_at_begin) *count_at_begin = list.Count();
  };
  list.on_long_read_end = [&] { calls += ">"; };
  list.on_changed = [&] { calls += "c"; };
  list.ChangePath(text);
  list.on_long_read_begin = list.on_long_read_end = list.on_changed = nullptr;
  return calls;
}

TEST_F(FileListTest, LongReadHooksFrameAReadingOfMoreThanAHundredEntries) {
  MakeManyFiles(At("hundred"), 100);
  MakeManyFiles(At("hundred_one"), 101);
  FileList list = MakeList(Selection::kSingle);
  EXPECT_EQ(Hooks(list, At("hundred")), "c");
  int count_at_begin = -1;
  EXPECT_EQ(Hooks(list, At("hundred_one"), &count_at_begin), "<>c");
  EXPECT_EQ(count_at_begin, 100);  // during the reading: the old entries still show
  EXPECT_EQ(list.Count(), 101);
}

TEST_F(FileListTest, FileGoneBeforeItIsFocusedIsAnInvalidFileName) {
  MakeManyFiles(At("many"), 101);
  FileList list = MakeList(Selection::kSingle);
  const std::string text = At("many/f00050.JPG");
  list.on_long_read_begin = [&] { fs::remove(text); };
  try {
    list.ChangePath(text);
    FAIL();
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "不正なファイル名 - " + text);
  }
  EXPECT_EQ(list.Folder(), At("many"));  // the new folder already shows
}

TEST_F(FileListTest, TwentyThousandFiles) {
  MakeManyFiles(At("big"), 20000);
  FileList list = MakeList(Selection::kExtended);
  // The folder, then the one name alone: a short reading, one change in all.
  EXPECT_EQ(Hooks(list, At("big/f19999.JPG")), "<>c");
  EXPECT_EQ(list.Names(), Names{"f19999.JPG"});
  list.ChangePath(At("big/*.JPG"));
  ASSERT_EQ(list.Count(), 20000);
  EXPECT_EQ(list.Name(0), "f00000.JPG");
  EXPECT_EQ(list.Name(19999), "f19999.JPG");
}

}  // namespace
}  // namespace pixlette

namespace pixlette {
namespace {

// The options menu's fourth item changes the mask without losing what the
// user selected; a mask set before the window exists is read with it.
TEST_F(FileListTest, SetMaskReadsAgainKeepingTheSelectionByName) {
  FileList list = MakeList(Selection::kExtended);
  list.ChangePath(At("Photos"));
  ASSERT_EQ(list.Names(), (Names{"a.jpg", "b.JPG"}));
  list.SetSelected(1, true);
  list.SetFocusedIndex(1);
  changes_ = 0;
  list.SetMask("*.JPG;*.TXT");
  EXPECT_EQ(list.Names(), (Names{"a.jpg", "b.JPG", "notes.txt"}));
  EXPECT_EQ(list.FocusedFilePath(), At("Photos/b.JPG"));
  EXPECT_FALSE(list.Selected(0));
  EXPECT_FALSE(list.Selected(2));
  EXPECT_EQ(changes_, 1);
  list.SetMask("*.JPG;*.TXT");  // the same mask reads nothing
  EXPECT_EQ(changes_, 1);
  list.SetMask("*.txt");
  EXPECT_EQ(list.Names(), Names{"notes.txt"});
  EXPECT_EQ(list.FocusedIndex(), -1);

  fs::current_path(root_);  // a new list starts on the current folder
  FileList unread(Selection::kExtended);
  unread.SetMask("*.jpeg");
  EXPECT_EQ(unread.Count(), 0);
  unread.ChangePath(At("Photos"));
  EXPECT_EQ(unread.Names(), Names{"c.jpeg"});

  // A folder that has gone keeps the entries and the mask for the next read.
  FileList gone = MakeList(Selection::kExtended);
  gone.ChangePath(At("Other"));
  fs::remove_all(At("Other"));
  EXPECT_THROW(gone.SetMask("*.txt"), EInOutError);
  EXPECT_EQ(gone.Names(), Names{"z.JPG"});
  EXPECT_EQ(gone.Mask(), "*.txt");
}

TEST_F(FileListTest, SelectNamesSelectsExactlyThoseAndFocusesTheFirstListed) {
  FileList list = MakeList(Selection::kExtended);
  list.ChangePath(At("Photos/*.*"));
  ASSERT_EQ(list.Names(), (Names{"a.jpg", "b.JPG", "c.jpeg", "notes.txt"}));
  list.SetSelected(0, true);
  changes_ = 0;
  EXPECT_EQ(list.SelectNames({"notes.txt", "b.JPG", "B.jpg", "gone.JPG"}), 2);
  EXPECT_EQ(changes_, 1);
  const std::vector<bool> expected = {false, true, false, true};
  for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Selected(i), expected[i]) << i;
  EXPECT_EQ(list.FocusedFilePath(), At("Photos/b.JPG"));
  EXPECT_EQ(list.SelectNames({}), 0);
  EXPECT_EQ(list.FocusedIndex(), -1);
}

}  // namespace
}  // namespace pixlette
