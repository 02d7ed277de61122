#include "collection/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/folder_listing.h"
#include "core/files.h"

namespace pixlette {
namespace {

// Subfolders are opened relative to their parent's descriptor, never through
// a path joined again, and never through a link.
constexpr int kSubfolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// While the walk is below a folder it keeps that folder's descriptor for the
// next subfolder, but on a deep tree only those of the first levels and of
// every kKeptEvery-th level after them: one in between is opened again from
// the nearest kept one, so the walk holds about kKeptAll + depth / kKeptEvery
// descriptors at most, and opens at most kKeptEvery folders to get one back.
constexpr size_t kKeptAll = 32;
constexpr size_t kKeptEvery = 16;

bool Kept(size_t depth) { return depth < kKeptAll || depth % kKeptEvery == 0; }

struct FolderId {
  dev_t device;
  ino_t inode;
  auto operator<=>(const FolderId&) const = default;
};

FolderId IdOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// A folder on the way down from the root whose subfolders are being walked.
struct Folder {
  std::string path;  // relative to the root
  std::string name;  // in its parent
  FolderId id;
  std::optional<FileDescriptor> fd;  // none while walking below it, unless kept
  std::vector<std::string> subfolders;
  size_t next = 0;  // the subfolder to walk next
};

std::string JoinRelative(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + '/' + name;
}

class Walker {
 public:
  Walker(const std::string& mask, const std::vector<std::string>& skip) : mask_(mask) {
    for (const std::string& path : skip) {
      struct stat info;
      if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) skipped_.insert(IdOf(info));
    }
  }

  TreeWalk Walk(const std::string& root) {
    // The root is what the caller named, a link to a folder included.
    FileDescriptor fd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info;
    if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0) {
      Report("", errno);
      return std::move(walk_);
    }
    const FolderId id = IdOf(info);
    entered_.insert(id);
    std::vector<std::string> subfolders = List(fd.Get(), "");
    if (!subfolders.empty())
      stack_.push_back(Folder{"", "", id, std::move(fd), std::move(subfolders)});
    while (!stack_.empty()) {
      Folder& parent = stack_.back();
      if (parent.next == parent.subfolders.size()) {
        stack_.pop_back();
      } else if (parent.fd || Reopen()) {
        const std::string& name = parent.subfolders[parent.next++];
        EnterSubfolder(parent, name);
      }
    }
    return std::move(walk_);
  }

 private:
  void Report(const std::string& folder, int error) { walk_.errors.push_back({folder, error}); }

  void EnterSubfolder(Folder& parent, const std::string& name) {
    const std::string path = JoinRelative(parent.path, name);
    FileDescriptor fd(openat(parent.fd->Get(), name.c_str(), kSubfolderFlags));
    struct stat info;
    if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0) return Report(path, errno);
    const FolderId id = IdOf(info);
    if (skipped_.count(id) != 0 || !entered_.insert(id).second) return;
    std::vector<std::string> subfolders = List(fd.Get(), path);
    if (subfolders.empty()) return;
    if (!Kept(stack_.size() - 1)) parent.fd.reset();  // the stack's index is the depth
    stack_.push_back(Folder{path, name, id, std::move(fd), std::move(subfolders)});
  }

  // Adds the entries of the folder open as fd to the files and answers its
  // subfolders; a folder that cannot be read is reported and has none.
  std::vector<std::string> List(int fd, const std::string& path) {
    std::vector<std::string> entries, subfolders;
    // fdopendir takes over the descriptor it is given; fd stays for openat.
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      Report(path, errno);
      return {};
    }
    std::unique_ptr<DIR, DirCloser> dir(fdopendir(copy));
    if (!dir) {
      const int error = errno;
      close(copy);
      Report(path, error);
      return {};
    }
    if (const int error = ListOpenFolder(dir.get(), mask_, entries, &subfolders)) {
      Report(path, error);
      return {};
    }
    for (std::string& entry : entries) walk_.files.push_back(JoinRelative(path, entry));
    return subfolders;
  }

  // Gets the descriptor of the deepest folder on the stack back, from the
  // nearest one above it that kept its own, checking that each folder on
  // the way is still the one walked. When one is not, it is reported and
  // the walk leaves it and everything below it; returns false then.
  bool Reopen() {
    size_t from = stack_.size() - 1;
    while (!stack_[from].fd) --from;  // the root's is always kept
    std::optional<FileDescriptor> fd;
    for (size_t i = from + 1; i < stack_.size(); ++i) {
      const int at = fd ? fd->Get() : stack_[from].fd->Get();
      FileDescriptor next(openat(at, stack_[i].name.c_str(), kSubfolderFlags));
      struct stat info;
      int error = 0;
      if (next.Get() < 0 || fstat(next.Get(), &info) != 0) {
        error = errno;
      } else if (IdOf(info) != stack_[i].id) {
        error = ENOENT;  // moved away, another folder now in its place
      }
      if (error != 0) {
        Report(stack_[i].path, error);
        while (stack_.size() > i) stack_.pop_back();
        return false;
      }
      fd.emplace(std::move(next));
    }
    stack_.back().fd.emplace(std::move(*fd));
    return true;
  }

  const std::string& mask_;
  std::set<FolderId> skipped_;
  std::set<FolderId> entered_;
  std::vector<Folder> stack_;
  TreeWalk walk_;
};

}  // namespace

TreeWalk WalkTree(const std::string& root, const std::string& mask,
                  const std::vector<std::string>& skip) {
  return Walker(mask, skip).Walk(root);
}

}  // namespace pixlette
