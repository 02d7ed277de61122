#include "core/file_identity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/files.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

// Whatever is done to a file after its identity was taken, even at once and
// with its size and modification time put back, gives it another identity.
TEST(FileIdentity, AChangeRightAfterTheLookIsAlwaysSeen) {
  const test::TempDir dir;
  const std::string path = dir.Path() / "IMG.JPG";
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    test::WriteFile(path, "original");
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.Get(), 0);
    const std::optional<FileIdentity> read = SettledIdentity(file.Get());
    ASSERT_TRUE(read);
    struct stat before {};
    ASSERT_EQ(::fstat(file.Get(), &before), 0);
    EXPECT_EQ(IdentityOf(before), *read);

    test::WriteFile(path, "ORIGINAL");
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ASSERT_EQ(after.st_ino, before.st_ino);
    EXPECT_NE(IdentityOf(after), *read);
  }
}

TEST(FileIdentity, OnlyARegularFileHasOne) {
  const test::TempDir dir;
  FileDescriptor folder(::open(dir.Str().c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(SettledIdentity(folder.Get()));
  EXPECT_FALSE(SettledIdentity(-1));
}

}  // namespace
}  // namespace pixlette
