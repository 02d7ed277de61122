#include "collection/tree_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/folder_listing.h"
#include "tests/core/test_support.h"

namespace pixlette {

// Shows an errno by name, so that a failure says which error came.
static void PrintTo(const TreeWalkError& e, std::ostream* out) {
  *out << "{\"" << e.folder << "\", " << strerrorname_np(e.error) << "}";
}

namespace {

namespace fs = std::filesystem;
using test::PermissionsCount;
using test::TempDir;
using Names = std::vector<std::string>;
using Errors = std::vector<TreeWalkError>;

void Symlink(const std::string& target, const fs::path& at) {
  ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0) << at << ": " << std::strerror(errno);
}

// A small collection with every kind of name the listing rules tell apart.
class TreeWalkTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* file : {"b.JPG", "A.JPG", "a.JPG", "_x.JPG", "c.jpg", "d.JPEG", "e.txt",
                             ".hidden.JPG", "a/zz.JPG", "a/1.JPG", "a/deeper/2.JPG", "Z/z.JPG",
                             "X.JPG/y.JPG", ".git/x.JPG", "a/.cache/x.JPG"}) {
      dir_.Write(file);
    }
    dir_.MakeDir("empty");
  }
  std::string At(const std::string& relative) const { return (dir_.Path() / relative).string(); }

  TempDir dir_;
};

// The root's files before its subfolders, each subfolder's files before its
// own subfolders; names folded to upper case for the order ("_" after the
// letters); hidden files and folders, other extensions and a folder named
// like a picture left out.
TEST_F(TreeWalkTest, ListsEachFoldersFilesThenItsSubfoldersInNameOrder) {
  const TreeWalk walk = WalkTree(dir_.Str(), "*.JPG");
  EXPECT_EQ(walk.files, (Names{"A.JPG", "a.JPG", "b.JPG", "c.jpg", "_x.JPG", "a/1.JPG", "a/zz.JPG",
                               "a/deeper/2.JPG", "X.JPG/y.JPG", "Z/z.JPG"}));
  EXPECT_EQ(walk.errors, Errors{});
}

// Whatever the mask, every folder contributes exactly ListFolder's entries,
// in its order and side by side; a name matching two patterns stands twice.
TEST_F(TreeWalkTest, EachFolderGivesWhatListFolderGives) {
  for (const char* mask : {"*.JPG", "*.jpg;*.J*", "*", "?.*"}) {
    SCOPED_TRACE(mask);
    const TreeWalk walk = WalkTree(dir_.Str() + "/", mask);
    ASSERT_EQ(walk.errors, Errors{});
    Names expected;
    for (const char* folder : {"", "a", "a/deeper", "empty", "X.JPG", "Z"}) {
      for (const std::string& name : ListFolder(At(folder), mask)) {
        expected.push_back(*folder ? std::string(folder) + "/" + name : name);
      }
    }
    EXPECT_EQ(walk.files, expected);
  }
}

// Links to folders are never entered, so neither a link back up nor a loop
// of links walks anything twice; links to pictures are listed as files.
TEST_F(TreeWalkTest, FollowsLinksToFilesButNotToFolders) {
  TempDir outside;
  outside.Write("out.JPG");
  Symlink(At("a"), dir_.Path() / "link_to_a");
  Symlink(outside.Str(), dir_.Path() / "link_out");
  Symlink(".", dir_.Path() / "a/up");
  Symlink("loop2.JPG", dir_.Path() / "loop1.JPG");
  Symlink("loop1.JPG", dir_.Path() / "loop2.JPG");
  Symlink("a/1.JPG", dir_.Path() / "linked.JPG");
  Symlink("missing.JPG", dir_.Path() / "dangling.JPG");
  Symlink("a", dir_.Path() / "dir.JPG");

  const TreeWalk walk = WalkTree(dir_.Str(), "*.JPG");
  EXPECT_EQ(walk.files, (Names{"A.JPG", "a.JPG", "b.JPG", "c.jpg", "linked.JPG", "_x.JPG",
                               "a/1.JPG", "a/zz.JPG", "a/deeper/2.JPG", "X.JPG/y.JPG", "Z/z.JPG"}));
  EXPECT_EQ(walk.errors, Errors{});
}

// The root may itself be a link to a folder, as ListFolder takes it.
TEST_F(TreeWalkTest, RootThroughALinkIsWalked) {
  TempDir other;
  Symlink(At("a"), other.Path() / "photos");
  EXPECT_EQ(WalkTree((other.Path() / "photos").string(), "*.JPG").files,
            (Names{"1.JPG", "zz.JPG", "deeper/2.JPG"}));
}

// The destination inside the originals is left out however its path is
// written; the root itself is walked even when named among the skipped.
TEST_F(TreeWalkTest, SkipsTheFoldersGivenByAnyPathToThem) {
  dir_.Write("thumbs/t_A.JPG");
  dir_.Write("a/thumbs/t_1.JPG");
  TempDir other;
  Symlink(At("thumbs"), other.Path() / "dest");
  const Names all = WalkTree(dir_.Str(), "*.JPG").files;
  ASSERT_NE(std::find(all.begin(), all.end(), "thumbs/t_A.JPG"), all.end());

  const struct {
    std::vector<std::string> skip;
    Names left_out;
  } cases[] = {
      {{At("thumbs") + "/"}, {"thumbs/t_A.JPG"}},
      {{dir_.Str() + "//a/./thumbs"}, {"a/thumbs/t_1.JPG"}},
      {{(other.Path() / "dest").string(), At("a/deeper/../thumbs")},
       {"thumbs/t_A.JPG", "a/thumbs/t_1.JPG"}},
      {{At("no such folder"), At("A.JPG"), ""}, {}},
      {{dir_.Str(), At("a")}, {"a/1.JPG", "a/zz.JPG", "a/deeper/2.JPG", "a/thumbs/t_1.JPG"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.skip));
    Names expected;
    std::copy_if(all.begin(), all.end(), std::back_inserter(expected), [&](const std::string& f) {
      return std::find(c.left_out.begin(), c.left_out.end(), f) == c.left_out.end();
    });
    const TreeWalk walk = WalkTree(dir_.Str(), "*.JPG", c.skip);
    EXPECT_EQ(walk.files, expected);
    EXPECT_EQ(walk.errors, Errors{});
  }
}

// A folder that cannot be opened or read is reported by its path below the
// root, and everything else is still listed. One that may be read but not
// entered gives its files (as ListFolder does) but not its subfolders.
TEST_F(TreeWalkTest, ReportsFoldersThatCannotBeReadAndWalksTheRest) {
  PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  dir_.Write("a/none/n.JPG");
  dir_.Write("a/noread/n.JPG");
  dir_.Write("a/noenter/e.JPG");
  dir_.Write("a/noenter/sub/s.JPG");
  fs::permissions(At("a/none"), fs::perms::none);
  fs::permissions(At("a/noread"), fs::perms::owner_write | fs::perms::owner_exec);
  fs::permissions(At("a/noenter"), fs::perms::owner_read);

  const TreeWalk walk = WalkTree(dir_.Str(), "*.JPG");
  EXPECT_EQ(walk.files, (Names{"A.JPG", "a.JPG", "b.JPG", "c.jpg", "_x.JPG", "a/1.JPG", "a/zz.JPG",
                               "a/deeper/2.JPG", "a/noenter/e.JPG", "X.JPG/y.JPG", "Z/z.JPG"}));
  EXPECT_EQ(walk.errors,
            (Errors{{"a/noenter/sub", EACCES}, {"a/none", EACCES}, {"a/noread", EACCES}}));

  fs::permissions(dir_.Path(), fs::perms::owner_write | fs::perms::owner_exec);
  const TreeWalk unreadable_root = WalkTree(dir_.Str(), "*.JPG");
  EXPECT_EQ(unreadable_root.files, Names{});
  EXPECT_EQ(unreadable_root.errors, (Errors{{"", EACCES}}));
}

TEST_F(TreeWalkTest, ARootThatIsNoFolderIsReported) {
  const struct {
    std::string root;
    int error;
  } cases[] = {
      {At("missing"), ENOENT},
      {At("a.JPG"), ENOTDIR},
      {At("a.JPG/"), ENOTDIR},
      {"", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    const TreeWalk walk = WalkTree(c.root, "*.JPG");
    EXPECT_EQ(walk.files, Names{});
    EXPECT_EQ(walk.errors, (Errors{{"", c.error}}));
  }
}

TEST(TreeWalk, KeepsTheFileSystemsBytesInNames) {
  TempDir dir;
  const std::string folder = "f\xE9\nx";  // Latin-1, not UTF-8, and a line break
  for (const std::string& file : {std::string("new\nline.JPG"), std::string("\x82\xA0.JPG"),
                                  folder + "/\xFF\xFE.jpg", folder + "/\xE5\x86\x99.JPG"}) {
    dir.Write(file);
  }
  const TreeWalk walk = WalkTree(dir.Str(), "*.JPG");
  EXPECT_EQ(walk.files, (Names{"new\nline.JPG", "\x82\xA0.JPG", folder + "/\xE5\x86\x99.JPG",
                               folder + "/\xFF\xFE.jpg"}));
  EXPECT_EQ(walk.errors, Errors{});
}

// Lowers the process's limit on descriptors, for its lifetime, so that just
// `spare` more can be opened (new ones take the lowest free numbers).
class DescriptorLimit {
 public:
  explicit DescriptorLimit(int spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    int fd = 0;
    for (int free = 0; free < spare; ++fd) free += fcntl(fd, F_GETFD) == -1;
    rlimit limit = saved_;
    limit.rlim_cur = static_cast<rlim_t>(fd);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

// A tree far deeper than the descriptors the walk may hold: a chain of
// folders "a", each also holding a picture and a folder "b" that is walked
// only after everything below its sibling "a".
TEST(TreeWalk, WalksATreeDeeperThanItsDescriptorsReach) {
  constexpr int kDepth = 160;
  TempDir dir;
  Names down, up;
  std::string path;
  for (int depth = 0; depth <= kDepth; ++depth) {
    down.push_back(path + "p.JPG");
    if (depth < kDepth) up.insert(up.begin(), path + "b/q.JPG");
    path += "a/";
  }
  fs::create_directories(dir.Path() / path);
  path.clear();
  for (int depth = 0; depth <= kDepth; ++depth) {
    dir.Write(path + "p.JPG");
    if (depth < kDepth) dir.Write(path + "b/q.JPG");
    path += "a/";
  }
  Names expected = down;
  expected.insert(expected.end(), up.begin(), up.end());

  const DescriptorLimit limit(64);
  const TreeWalk walk = WalkTree(dir.Str(), "*.JPG");
  EXPECT_EQ(walk.errors, Errors{});
  EXPECT_EQ(walk.files, expected);
}

// Bind mounts make one folder appear at several places, even above itself;
// each is entered once. Needs a mount namespace of its own, in a child.
TEST(TreeWalk, EntersABindMountedFolderOnce) {
  TempDir dir;
  dir.Write("1.JPG");
  dir.Write("sub/2.JPG");
  dir.MakeDir("sub/loop");
  dir.MakeDir("twin");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipe_fds[0]);
    alarm(30);  // a walk that loops ends here
    const std::string root = dir.Str();
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(root.c_str(), (root + "/sub/loop").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount((root + "/sub").c_str(), (root + "/twin").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      _exit(77);
    }
    const TreeWalk walk = WalkTree(root, "*.JPG");
    std::string out;
    for (const std::string& file : walk.files) out += file + '\0';
    out += std::to_string(walk.errors.size());
    const bool written = write(pipe_fds[1], out.data(), out.size()) == ssize_t(out.size());
    _exit(written ? 0 : 1);
  }
  close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace here";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(out, std::string("1.JPG\0sub/2.JPG\0"
                             "0",
                             17));
}

}  // namespace
}  // namespace pixlette
