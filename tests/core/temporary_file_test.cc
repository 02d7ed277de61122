#include "core/temporary_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::NamesIn;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(TemporaryFile, NamesOfItsOwnKindAndNoOther) {
  struct Case {
    const char* name;
    bool temporary;
  };
  const Case cases[] = {
      {".tnyIMG.JPG.pixlette-tmp.aZ09xY", true},
      {"..pixlette-batch.pixlette-tmp.AAAAAA", true},
      {".x.pixlette-tmp.abcdef", true},
      {".tnyIMG.JPG.Ab12Cd", false},               // rsync's, and this program's of old
      {".pixlette-batch.Ab12Cd", false},           // the record's of old
      {"tnyIMG.JPG.pixlette-tmp.aZ09xY", false},  // not hidden
      {".tnyIMG.JPG.pixlette-tmp.aZ09x", false},  // five random characters
      {".tnyIMG.JPG.pixlette-tmp.aZ0_xY", false},
      {".tnyIMG.JPG.pixlette-tmp.aZ09xYZ", false},
      {".pixlette-tmp.aZ09xY", false},  // nothing before the mark
      {".tnyIMG.JPG.pixlette_tmp.aZ09xY", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << c.name;
}

// Made beside its target, under a name of its own kind even for the longest
// name a folder takes; removed unless renamed into place.
TEST(TemporaryFile, LivesBesideItsTargetUntilRenamedOrDropped) {
  const TempDir dir;
  for (const std::string& name : {std::string("tnyIMG.JPG"), std::string(255, 'n')}) {
    SCOPED_TRACE(name.size());
    const std::string target = (dir.Path() / name).string();
    {
      HeldTemporaryFile file;
      ASSERT_EQ(file.Create(target), 0);
      const std::string made = fs::path(file.Path()).filename().string();
      EXPECT_TRUE(IsTemporaryName(made)) << made;
      EXPECT_LE(made.size(), 255u);
      EXPECT_EQ(fs::path(file.Path()).parent_path(), dir.Path());
      ASSERT_EQ(::write(file.Fd(), "bytes", 5), 5);
      EXPECT_EQ(file.Flush(), 0);
      EXPECT_EQ(file.RenameIntoPlace(target), 0);
      EXPECT_EQ(file.Close(), 0);
    }
    EXPECT_EQ(ReadFile(target), "bytes");
    {
      HeldTemporaryFile dropped;
      ASSERT_EQ(dropped.Create(target), 0);
    }
    EXPECT_EQ(NamesIn(dir.Path()), std::set<std::string>{name});
    fs::remove(target);
  }
  HeldTemporaryFile none;
  EXPECT_EQ(none.Create((dir.Path() / "missing" / "tnyIMG.JPG").string()), ENOENT);
}

// The cleaner removes what a dead writer left, and nothing of a writer that
// still runs, in this process or another, nor anything else of the folder.
TEST(TemporaryFile, TheCleanerRemovesOnlyFilesWhoseWriterIsGone) {
  const TempDir dir;
  const std::string target = (dir.Path() / "tnyIMG.JPG").string();
  WriteFile(dir.Path() / "IMG.JPG", "an original");
  WriteFile(dir.Path() / ".tnyIMG.JPG.Ab12Cd", "rsync's temporary file");
  ASSERT_EQ(::mkfifo((dir.Path() / ".f.pixlette-tmp.FIFO00").c_str(), 0600), 0);
  fs::create_directory(dir.Path() / ".d.pixlette-tmp.DIR000");
  const std::set<std::string> others = NamesIn(dir.Path());

  HeldTemporaryFile mine;
  ASSERT_EQ(mine.Create(target), 0);

  // Another process's file, its writer alive until killed.
  int made[2];
  ASSERT_EQ(::pipe(made), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    HeldTemporaryFile theirs;
    if (theirs.Create(target) != 0) ::_exit(1);
    const std::string path = theirs.Path() + "\n";
    if (::write(made[1], path.data(), path.size()) != static_cast<ssize_t>(path.size())) _exit(1);
    for (;;) ::pause();
  }
  ::close(made[1]);
  std::string theirs;
  char c;
  while (::read(made[0], &c, 1) == 1 && c != '\n') theirs += c;
  ::close(made[0]);
  ASSERT_FALSE(theirs.empty());

  // A file that a writer left unlocked when it died.
  const fs::path left = dir.Path() / ".tnyOLD.JPG.pixlette-tmp.qwerty";
  WriteFile(left, "half a thumbnail");

  EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.Str()), 1u);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(mine.Path()));
  EXPECT_TRUE(fs::exists(theirs));

  ::kill(writer, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(writer, &status, 0), writer);
  EXPECT_EQ(RemoveAbandonedTemporaryFiles(dir.Str()), 1u);
  EXPECT_FALSE(fs::exists(theirs));
  EXPECT_TRUE(fs::exists(mine.Path()));

  std::set<std::string> expected = others;
  expected.insert(fs::path(mine.Path()).filename().string());
  EXPECT_EQ(NamesIn(dir.Path()), expected);
  EXPECT_EQ(RemoveAbandonedTemporaryFiles((dir.Path() / "missing").string()), 0u);
}

}  // namespace
}  // namespace pixlette
