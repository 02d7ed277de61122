// The file code with the disk made to fail on purpose: every failure is
// raised with the step and errno that met it, an earlier file stays as it
// was, and no temporary file is left behind.
#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/core/faulty_disk.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::FaultyDisk;
using test::ReadFile;
using test::TempDir;
using Call = FaultyDisk::Call;
using Step = EDiskError::Step;

// What a replace or read raised: its step and errno, or nothing.
struct Raised {
  // Stays empty when nothing was raised. The defaulted comparison covers both fields, so an empty
  // Raised equals only the result of an action that ran to its end.
  std::optional<Step> step;
  int errno_value = 0;
  bool operator==(const Raised&) const = default;
};

// Runs the action and turns an EDiskError into a value that a table row can hold. An exception of
// another type passes through and fails the test, so a wrong kind of error is not mistaken for
// success.
template <typename Action>
Raised RaisedBy(Action action) {
  try {
    action();
  } catch (const EDiskError& e) {
    return {e.FailedStep(), e.Errno()};
  }
  return {};
}

// googletest finds this by argument-dependent lookup and prints both sides of a failed EXPECT_EQ
// with it. The empty step has to be handled first, since dereferencing an empty optional is
// undefined.
std::ostream& operator<<(std::ostream& out, const Raised& raised) {
  if (!raised.step) return out << "nothing raised";
  return out << "step " << static_cast<int>(*raised.step) << ", errno " << raised.errno_value;
}

// Leaves every option but the mode at its default; the tests then switch on what they need, such
// as sync or in_place.
ReplaceOptions WithMode(mode_t mode) {
  ReplaceOptions options;
  options.mode = mode;
  return options;
}

// The call made to fail and the step reported are listed apart because they do not map one to one:
// failed closes and syncs are raised as kWrite, a failed rename as kCreate.
struct Fault {
  const char* what;
  Call call;
  int error_value;
  Raised raised;
};

// Each fault of a replace, over an earlier file and over none.
TEST(ReplaceFile, AFailureKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
  const Fault faults[] = {
      {"a full disk", Call::kWrite, ENOSPC, {Step::kWrite, ENOSPC}},
      {"an I/O error", Call::kWrite, EIO, {Step::kWrite, EIO}},
      {"a deferred write error", Call::kClose, EIO, {Step::kWrite, EIO}},
      {"a failed sync", Call::kSync, EIO, {Step::kWrite, EIO}},
      {"no room for a new file", Call::kMakeTemporary, ENOSPC, {Step::kCreate, ENOSPC}},
      {"a refused rename", Call::kRename, EACCES, {Step::kCreate, EACCES}},
      {"a folder that takes no new file", Call::kMakeTemporary, EACCES, {Step::kCreate, EACCES}},
  };
  for (const Fault& fault : faults) {
    for (const bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(fault.what) + (earlier ? ", over an earlier file" : ""));
      // A fresh folder for each pass, so that the names found below can come from this replace
      // alone.
      const TempDir dir;
      const fs::path path = dir.Path() / "file";
      if (earlier) test::WriteFile(path, "earlier");
      FaultyDisk disk;
      disk.Fail(fault.call, fault.error_value);
      ReplaceOptions options = WithMode(0644);
      // Asked for so that the row with the failing sync has a sync to fail; the other rows run
      // with it too.
      options.sync = true;
      EXPECT_EQ(RaisedBy([&] { ReplaceFile(disk, path, "new bytes", options); }), fault.raised);
      // One comparison covers two faults: a temporary file left behind, and a target that appeared
      // although the replace failed.
      EXPECT_EQ(test::NamesIn(dir.Path()),
                earlier ? std::set<std::string>{"file"} : std::set<std::string>{});
      if (earlier) {
        // The name alone would still be there if the file had been cut short or half overwritten,
        // so its contents are compared too.
        EXPECT_EQ(ReadFile(path), "earlier");
      }
    }
  }
}

TEST(ReplaceFile, ShortWritesGoOnUntilEveryByteIsWritten) {
  const TempDir dir;
  const fs::path path = dir.Write("file", "earlier");
  std::string bytes;
  // Gives 10 * 2 + 90 * 3 + 900 * 4 = 3890 bytes. Counting numbers make a skipped or repeated
  // piece show in the comparison, and 3890 is no multiple of 7: 555 pieces of 7 leave a last one
  // of 5.
  for (int i = 0; i < 1000; ++i) bytes += std::to_string(i) + ",";
  FaultyDisk disk;
  disk.ShortWrites(7);
  ReplaceFile(disk, path, bytes, WithMode(0640));
  EXPECT_EQ(ReadFile(path), bytes);
  EXPECT_EQ(test::NamesIn(dir.Path()), std::set<std::string>{"file"});
  struct stat status {};
  ASSERT_EQ(::stat(path.c_str(), &status), 0);
  // st_mode holds the file type as well, so only the permission bits are compared.
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  // A write that takes nothing at all is an I/O error, not a loop.
  class NothingTaken : public FaultyDisk {
   public:
    // Zero is not an error return and sets no errno, so the EIO expected below has to come from
    // the replacing code itself.
    ssize_t Write(int, const void*, size_t) override { return 0; }
  } stuck;
  EXPECT_EQ(RaisedBy([&] { ReplaceFile(stuck, path, "other", WithMode(0640)); }),
            (Raised{Step::kWrite, EIO}));
  // Still the text of the first replace: the one that got stuck did not reach the path.
  EXPECT_EQ(ReadFile(path), bytes);
}

// Where the folder takes no new file, a replace that may write in place
// does, into the path or into the descriptor it was given.
TEST(ReplaceFile, InPlaceWhereTheFolderTakesNoNewFile) {
  for (const auto in_place : {ReplaceOptions::InPlace::kOpenPath, ReplaceOptions::InPlace::kOpenFile}) {
    SCOPED_TRACE(static_cast<int>(in_place));
    const TempDir dir;
    // Longer than the 8 bytes written over it, so a write in place that forgot to truncate would
    // leave a tail of the old text.
    const fs::path path = dir.Write("file", "a much longer earlier text");
    // Has to be writable, as the kOpenFile pass writes through this very descriptor. It stays
    // owned here; the options only carry its number.
    FileDescriptor open_file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(open_file.Get(), 0);
    FaultyDisk disk;
    disk.Fail(Call::kMakeTemporary, EPERM);
    ReplaceOptions options = WithMode(0600);
    options.in_place = in_place;
    options.in_place_fd = open_file.Get();
    ReplaceFile(disk, path, "in place", options);
    EXPECT_EQ(ReadFile(path), "in place");

    // Written in place, a full disk leaves the file short: there is no
    // other copy to keep.
    disk.Fail(Call::kWrite, ENOSPC);
    EXPECT_EQ(RaisedBy([&] { ReplaceFile(disk, path, "again", options); }),
              (Raised{Step::kWrite, ENOSPC}));
    // Empty, not "in place": the old text was already truncated when the write failed. A replace
    // by way of a temporary file would have kept it.
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(test::NamesIn(dir.Path()), std::set<std::string>{"file"});
  }
}

TEST(ReplaceFile, TheTemporaryFileIsHiddenBesideThePath) {
  const TempDir dir;
  class Watching : public SystemDisk {
   public:
    int MakeTemporary(char* pattern) override {
      // Recorded before the call is passed on, because the buffer is not const and may come back
      // with the X's filled in, as mkstemp does.
      patterns.push_back(pattern);
      return SystemDisk::MakeTemporary(pattern);
    }
    std::vector<std::string> patterns;
  } disk;
  // 255 bytes is the longest file name common Linux file systems take, so the dot and suffix do
  // not fit around it whole.
  const std::string long_name(255, 'n');
  for (const std::string& name : {std::string("photo.jpg"), std::string(".record"), long_name}) {
    ReplaceFile(disk, dir.Str() + "/" + name, "x", WithMode(0644));
  }
  const std::string folder = dir.Str() + "/";
  // A dot is put in front only where the name has none, so ".record" does not get a second. The
  // long name is cut to 247 bytes: 1 + 247 + 7 for ".XXXXXX" is 255 again.
  EXPECT_EQ(disk.patterns, (std::vector<std::string>{
                               folder + ".photo.jpg.XXXXXX", folder + ".record.XXXXXX",
                               folder + "." + std::string(248 - 1, 'n') + ".XXXXXX"}));
}

TEST(ReadWholeFile, RaisesTheStepThatFailed) {
  const TempDir dir;
  const fs::path path = dir.Write("file", "contents");
  const fs::path folder = dir.MakeDir("folder");
  const struct {
    const char* what;
    fs::path path;
    FileKinds kinds;
    // Empty where the real path brings about the outcome by itself; error_value is then unused. A
    // path of a kind not taken counts as a failed open, not a failed read.
    std::optional<Call> call;
    int error_value;
    Raised raised;
  } cases[] = {
      {"read", path, FileKinds::kRegularOnly, std::nullopt, 0, {}},
      {"missing", dir.Path() / "missing", FileKinds::kAllButFolders, std::nullopt, 0,
       {Step::kOpen, ENOENT}},
      {"refused", path, FileKinds::kAllButFolders, Call::kOpen, EACCES, {Step::kOpen, EACCES}},
      {"an I/O error", path, FileKinds::kAllButFolders, Call::kRead, EIO, {Step::kRead, EIO}},
      {"a folder", folder, FileKinds::kAllButFolders, std::nullopt, 0, {Step::kOpen, EISDIR}},
      {"a device", "/dev/null", FileKinds::kRegularOnly, std::nullopt, 0, {Step::kOpen, EINVAL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FaultyDisk disk;
    if (c.call) disk.Fail(*c.call, c.error_value);
    std::string read;
    EXPECT_EQ(RaisedBy([&] { read = ReadWholeFile(disk, c.path, 0, c.kinds); }), c.raised);
    // The assignment does not happen when the read raises, so the string must still be empty then.
    EXPECT_EQ(read, c.raised.step ? "" : "contents");
  }
  // A device that is no folder is read where any kind is taken.
  EXPECT_EQ(ReadWholeFile(RealDisk(), "/dev/null", 0, FileKinds::kAllButFolders), "");
}

TEST(LockWholeFile, FallsBackToClassicLocksAndGoesOnWithoutLocks) {
  const TempDir dir;
  const fs::path path = dir.Write("record", "");
  struct Failure {
    int error_value;
    int times;
  };
  // The rows fix how each errno is treated. EINTR repeats the same command, EINVAL moves from
  // F_OFD_SETLKW to F_SETLKW, and ENOLCK gives false without raising. Anything else is raised, and
  // so is EINVAL from F_SETLKW, as there is nothing further to fall back on.
  const struct {
    const char* what;
    std::vector<Failure> failures;  // of the lock calls, in turn
    bool locked;
    std::vector<int> commands;
    Raised raised;
  } cases[] = {
      {"open-file-description locks", {}, true, {F_OFD_SETLKW}, {}},
      {"a system without them", {{EINVAL, 1}}, true, {F_OFD_SETLKW, F_SETLKW}, {}},
      {"interrupted", {{EINTR, 2}}, true, {F_OFD_SETLKW, F_OFD_SETLKW, F_OFD_SETLKW}, {}},
      {"no lock service", {{ENOLCK, -1}}, false, {F_OFD_SETLKW}, {}},
      {"no lock service for classic locks",
       {{EINVAL, 1}, {ENOLCK, -1}},
       false,
       {F_OFD_SETLKW, F_SETLKW},
       {}},
      {"a classic lock that is refused", {{EINVAL, 1}, {EINVAL, -1}}, false,
       {F_OFD_SETLKW, F_SETLKW}, {Step::kLock, EINVAL}},
      {"a failure", {{EDEADLK, -1}}, false, {F_OFD_SETLKW}, {Step::kLock, EDEADLK}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opened afresh: closing gives up the lock taken before, which a
    // classic lock of this process would otherwise wait for.
    const FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(file.Get(), 0);
    FaultyDisk disk;
    for (const Failure& failure : c.failures) disk.Fail(Call::kLock, failure.error_value, failure.times);
    // Keeps this value when LockWholeFile raises, which is why the raising rows expect false.
    bool locked = false;
    EXPECT_EQ(RaisedBy([&] { locked = LockWholeFile(disk, file.Get()); }), c.raised);
    EXPECT_EQ(locked, c.locked);
    // Failed calls are recorded too: {EINTR, 2} means two failures and then a success, so three
    // commands.
    EXPECT_EQ(disk.lock_commands, c.commands);
  }
}

TEST(MakeFolder, MakesItOnceAndReportsWhatStandsInItsWay) {
  const TempDir dir;
  MakeFolder(dir.Str() + "/new", 0755);
  MakeFolder(dir.Str() + "/new", 0755);  // there already: nothing to do
  EXPECT_TRUE(fs::is_directory(dir.Path() / "new"));
  dir.Write("file", "");
  try {
    MakeFolder(dir.Str() + "/file", 0755);
    ADD_FAILURE() << "a file in the way was not reported";
  } catch (const EInOutError& e) {
    // mkdir reports EEXIST for whatever stands in the way, so MakeFolder has to tell a file from a
    // folder to arrive at ENOTDIR.
    EXPECT_EQ(e.Message(), EInOutError::FromErrno(ENOTDIR).Message());
  }
  class FullDisk : public SystemDisk {
    int MakeDirectory(const char*, mode_t) override {
      // Follows the convention of mkdir: the reason in errno, then -1.
      errno = ENOSPC;
      return -1;
    }
  } full;
  try {
    MakeFolder(dir.Str() + "/other", 0755, full);
    ADD_FAILURE() << "a full disk was not reported";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "ディスクがいっぱいです");
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "other"));
}

}  // namespace
}  // namespace pixlette
