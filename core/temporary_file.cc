#include "core/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "core/files.h"

namespace pixlette {
namespace {

// The random part mkostemp puts in place of its six X.
constexpr size_t kRandomLength = 6;
constexpr size_t kNameMax = 255;

bool IsRandomCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes a lock of the kind on the whole file without waiting: 0 or an errno
// (EAGAIN or EACCES while another opening of the file holds a lock that
// excludes it).
int TryLock(DiskInterface& disk, int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return disk.Lock(fd, F_OFD_SETLK, &lock) == 0 ? 0 : errno;
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
  const size_t tail = kTemporaryMark.size() + kRandomLength;
  if (name.size() <= tail || name[0] != '.') return false;
  const std::string_view random = name.substr(name.size() - kRandomLength);
  for (const char c : random) {
    if (!IsRandomCharacter(c)) return false;
  }
  return name.substr(name.size() - tail, kTemporaryMark.size()) == kTemporaryMark;
}

HeldTemporaryFile::~HeldTemporaryFile() { Close(); }

HeldTemporaryFile::HeldTemporaryFile(HeldTemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, std::string())),
      fd_(std::exchange(other.fd_, -1)),
      disk_(other.disk_) {}

HeldTemporaryFile& HeldTemporaryFile::operator=(HeldTemporaryFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::exchange(other.path_, std::string());
    fd_ = std::exchange(other.fd_, -1);
    disk_ = other.disk_;
  }
  return *this;
}

int HeldTemporaryFile::Create(const std::string& target_path, DiskInterface& disk) {
  Close();
  disk_ = &disk;
  const size_t slash = target_path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target_path : target_path.substr(slash + 1);
  // Short enough for any name that fits, and hidden.
  const std::string stem = name.substr(0, kNameMax - 1 - kTemporaryMark.size() - kRandomLength);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string pattern = folder + "." + stem + std::string(kTemporaryMark) + "XXXXXX";
    const int fd = disk.MakeTemporary(pattern.data());
    if (fd < 0) return errno;
    // Between its making and this lock a cleaner may have taken the file for
    // one whose writer died: then it holds a lock now, or has removed the
    // file already, and a new file is made. Where the file system keeps no
    // locks (ENOLCK), no cleaner can take one either.
    const int locked = TryLock(disk, fd, F_WRLCK);
    struct stat opened {};
    struct stat named {};
    if (locked != EAGAIN && locked != EACCES && disk.Status(fd, &opened) == 0 &&
        ::stat(pattern.c_str(), &named) == 0 && SameFile(opened, named)) {
      path_ = std::move(pattern);
      fd_ = fd;
      return 0;
    }
    disk.Close(fd);
  }
  return EEXIST;
}

int HeldTemporaryFile::Flush() {
  // Closing a second descriptor of the same opening flushes like a close,
  // while the first keeps the opening, and with it the lock, alive.
  const int duplicate = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return errno;
  return disk_->Close(duplicate) == 0 ? 0 : errno;
}

int HeldTemporaryFile::RenameIntoPlace(const std::string& target_path) {
  if (disk_->Rename(path_.c_str(), target_path.c_str()) != 0) return errno;
  path_.clear();
  return 0;
}

int HeldTemporaryFile::Close() {
  // Removed while still locked, so that no cleaner ever meets it unlocked.
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
  if (fd_ < 0) return 0;
  const int result = disk_->Close(std::exchange(fd_, -1));
  return result == 0 ? 0 : errno;
}

size_t RemoveAbandonedTemporaryFiles(const std::string& folder, DiskInterface& disk) {
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return 0;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (IsTemporaryName(entry->d_name)) candidates.emplace_back(entry->d_name);
  }
  const int folder_fd = ::dirfd(dir.get());
  size_t removed = 0;
  for (const std::string& name : candidates) {
    FileDescriptor file(
        ::openat(folder_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened {};
    if (file.Get() < 0 || ::fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    // A live writer holds its lock: this one fails. Held from here to the
    // removal, it keeps a writer that has just made the file from taking it
    // up (that writer sees its file gone and makes another).
    if (TryLock(disk, file.Get(), F_RDLCK) != 0) continue;
    // The name may have been renamed into place meanwhile, and a new file
    // made under it: only the very file locked goes.
    struct stat named {};
    if (::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameFile(opened, named)) {
      continue;
    }
    if (::unlinkat(folder_fd, name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace pixlette
