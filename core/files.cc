#include "core/files.h"

#include <cerrno>
#include <cstdio>

namespace pixlette {

EDiskError::EDiskError(Step step, int errno_value)
    : EInOutError(EInOutError::FromErrno(errno_value)), step_(step), errno_(errno_value) {}

int FileDescriptor::Close(DiskInterface& disk) {
  const int result = disk.Close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : errno;
}

bool WriteAll(DiskInterface& disk, int fd, const void* data, size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = disk.Write(fd, next, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    next += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

namespace {

template <class Bytes>
int ReadInto(DiskInterface& disk, int fd, Bytes& bytes) {
  // One read for a regular file (the byte beyond its size finds the end);
  // the buffer doubles for a file that grows or tells no size.
  struct stat status {};
  const size_t expected = disk.Status(fd, &status) == 0 && S_ISREG(status.st_mode)
                              ? static_cast<size_t>(status.st_size) + 1
                              : size_t{65536};
  size_t filled = bytes.size();
  bytes.resize(filled + expected);
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = disk.Read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      bytes.resize(filled);
      return error;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  bytes.resize(filled);
  return 0;
}

template <class Bytes>
Bytes ReadWhole(DiskInterface& disk, const std::string& path, int extra_flags, FileKinds kinds,
                struct stat* status) {
  FileDescriptor file(disk.Open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags, 0));
  struct stat info {};
  if (file.Get() < 0 || disk.Status(file.Get(), &info) != 0) {
    throw EDiskError(EDiskError::Step::kOpen, errno);
  }
  if (S_ISDIR(info.st_mode)) throw EDiskError(EDiskError::Step::kOpen, EISDIR);
  if (kinds == FileKinds::kRegularOnly && !S_ISREG(info.st_mode)) {
    throw EDiskError(EDiskError::Step::kOpen, EINVAL);
  }
  if (status) *status = info;
  Bytes bytes;
  if (const int error = ReadInto(disk, file.Get(), bytes); error != 0) {
    throw EDiskError(EDiskError::Step::kRead, error);
  }
  return bytes;
}

// The process's umask, read without changing it: umask() can only be read by
// setting it, which would race with other threads creating files. Linux
// reports it in /proc/self/status.
std::optional<mode_t> CurrentUmask() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return std::nullopt;
  std::optional<mode_t> mask;
  char line[256];
  while (!mask && std::fgets(line, sizeof line, status)) {
    unsigned value = 0;
    if (std::sscanf(line, "Umask: %o", &value) == 1) mask = static_cast<mode_t>(value);
  }
  std::fclose(status);
  return mask;
}

// The pattern of the temporary file beside path: hidden, and short enough
// for any name that fits.
std::string TemporaryPattern(const std::string& path) {
  constexpr size_t kNameMax = 255;
  constexpr std::string_view kSuffix = ".XXXXXX";
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name[0] != '.') name.insert(0, 1, '.');
  return folder + name.substr(0, kNameMax - kSuffix.size()) + std::string(kSuffix);
}

[[noreturn]] void Fail(EDiskError::Step step, int error) { throw EDiskError(step, error); }

// Writes the bytes over the file in place, for a folder that takes no new file.
void WriteInPlace(DiskInterface& disk, const std::string& path, std::string_view bytes,
                  const ReplaceOptions& options) {
  using Step = EDiskError::Step;
  if (options.in_place == ReplaceOptions::InPlace::kOpenFile) {
    const int fd = options.in_place_fd;
    if (disk.Truncate(fd, 0) != 0 || disk.Seek(fd, 0, SEEK_SET) != 0) Fail(Step::kWrite, errno);
    if (!WriteAll(disk, fd, bytes.data(), bytes.size())) Fail(Step::kWrite, errno);
    return;
  }
  // Never through a symbolic link, as the rename of a replace never writes
  // through one.
  FileDescriptor file(disk.Open(path.c_str(),
                                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                                options.mode));
  if (file.Get() < 0) Fail(Step::kCreate, errno);
  if (!WriteAll(disk, file.Get(), bytes.data(), bytes.size())) Fail(Step::kWrite, errno);
  if (const int error = file.Close(disk); error != 0) Fail(Step::kWrite, error);
}

}  // namespace

int ReadToEnd(DiskInterface& disk, int fd, std::string& bytes) {
  return ReadInto(disk, fd, bytes);
}

int ReadToEnd(DiskInterface& disk, int fd, std::vector<uint8_t>& bytes) {
  return ReadInto(disk, fd, bytes);
}

std::string ReadWholeFile(DiskInterface& disk, const std::string& path, int extra_flags,
                          FileKinds kinds, struct stat* status) {
  return ReadWhole<std::string>(disk, path, extra_flags, kinds, status);
}

std::vector<uint8_t> ReadWholeFileBytes(DiskInterface& disk, const std::string& path,
                                        int extra_flags, FileKinds kinds) {
  return ReadWhole<std::vector<uint8_t>>(disk, path, extra_flags, kinds, nullptr);
}

mode_t NewFileMode() { return 0666 & ~CurrentUmask().value_or(022); }

void ReplaceFile(DiskInterface& disk, const std::string& path, std::string_view bytes,
                 const ReplaceOptions& options) {
  using Step = EDiskError::Step;
  std::string pattern = TemporaryPattern(path);
  const int fd = disk.MakeTemporary(pattern.data());
  if (fd < 0) {
    // A folder the user may not write can still hold a file the user may.
    // Other failures (a full disk) keep the old file.
    const int error = errno;
    if ((error != EACCES && error != EPERM) ||
        options.in_place == ReplaceOptions::InPlace::kNever) {
      Fail(Step::kCreate, error);
    }
    WriteInPlace(disk, path, bytes, options);
    return;
  }
  TemporaryFile temporary(pattern);
  FileDescriptor file(fd);
  if (options.owner) {
    [[maybe_unused]] const int refused =
        disk.ChangeOwner(fd, options.owner->first, options.owner->second);
  }
  if (disk.ChangeMode(fd, options.mode) != 0 && !options.mode_may_fail) Fail(Step::kCreate, errno);
  if (!WriteAll(disk, fd, bytes.data(), bytes.size())) Fail(Step::kWrite, errno);
  if (options.sync && disk.Sync(fd) != 0) Fail(Step::kWrite, errno);
  if (const int error = file.Close(disk); error != 0) Fail(Step::kWrite, error);
  if (disk.Rename(temporary.Path().c_str(), path.c_str()) != 0) Fail(Step::kCreate, errno);
  temporary.Keep();
}

bool LockWholeFile(DiskInterface& disk, int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int command = F_OFD_SETLKW;
  for (;;) {
    if (disk.Lock(fd, command, &lock) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EINVAL && command == F_OFD_SETLKW) {
      command = F_SETLKW;  // a system without open-file-description locks
      continue;
    }
    if (errno == ENOLCK) return false;
    Fail(EDiskError::Step::kLock, errno);
  }
}

void MakeFolder(const std::string& path, mode_t mode, DiskInterface& disk) {
  if (disk.MakeDirectory(path.c_str(), mode) == 0) return;
  const int error = errno;
  // A folder that is there but that this user may not write, such as /home,
  // can still hold the user's own.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    RaiseInOutError(ENOTDIR);
  }
  RaiseInOutError(error);
}

}  // namespace pixlette
