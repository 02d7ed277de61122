// The program's one way to files and folders on disk: reading a whole file,
// replacing one whole (a temporary file beside it, renamed over it), making a
// folder, locking a file. Every system call of these goes through a
// DiskInterface, so that tests can make the disk fail on purpose (a full
// disk, an I/O error, a refusal, a file system without locks, a short write);
// RealDisk(), the system itself, is what every caller gets unless told
// otherwise.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/disk_interface.h"
#include "core/errors.h"

namespace pixlette {

// A step of the file code failed. Its message is that of the I/O error for
// the errno, and it is reported as that I/O error; the callers that have a
// message of their own for the step raise that instead.
class EDiskError : public EInOutError {
 public:
  enum class Step {
    kOpen,    // opening the file, or looking at what was opened
    kRead,    // reading it
    kCreate,  // making the new file, giving it its mode, or renaming it into place
    kWrite,   // writing, syncing or closing it
    kLock,    // locking it
  };
  EDiskError(Step step, int errno_value);
  Step FailedStep() const noexcept { return step_; }
  int Errno() const noexcept { return errno_; }
  // Reported as the I/O error it is.
  const char* Name() const noexcept override { return "EInOutError"; }

 private:
  Step step_;
  int errno_;
};

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  int Get() const { return fd_; }
  // Closes now and answers close's errno (0 when it succeeded): a write that
  // the file system defers can fail only here.
  int Close(DiskInterface& disk = RealDisk());

 private:
  int fd_;
};

// Closes a folder opened for reading, for a std::unique_ptr<DIR, DirCloser>.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Removes a temporary file unless it was put in place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

// Writes all `size` bytes, going on after an interrupt or a short write.
// False when a write fails, errno telling why (EIO for one that takes
// nothing).
bool WriteAll(DiskInterface& disk, int fd, const void* data, size_t size);

// Reads what is left of an open file and appends it to bytes; 0, or the
// errno of a read that failed. The file's size, when known, is read in one go.
int ReadToEnd(DiskInterface& disk, int fd, std::string& bytes);
int ReadToEnd(DiskInterface& disk, int fd, std::vector<uint8_t>& bytes);

// What a whole-file read takes for a file.
enum class FileKinds {
  kAllButFolders,  // anything that opens, but a folder
  kRegularOnly,    // a regular file (or a link to one)
};

// Opens the file at path (O_RDONLY | O_CLOEXEC | extra_flags) and reads it
// whole. Raises EDiskError: kOpen when it cannot be opened or looked at, and
// for a kind it does not take (EISDIR for a folder, EINVAL for the rest);
// kRead when a read fails. status, when given, gets what fstat said.
std::string ReadWholeFile(DiskInterface& disk, const std::string& path, int extra_flags,
                          FileKinds kinds, struct stat* status = nullptr);
std::vector<uint8_t> ReadWholeFileBytes(DiskInterface& disk, const std::string& path,
                                        int extra_flags, FileKinds kinds);

// The mode a plain create would give a new file: 0666 less the process's
// umask (read without changing it), or 0644 where the umask cannot be read.
mode_t NewFileMode();

// How ReplaceFile makes the file that takes the old one's place.
struct ReplaceOptions {
  mode_t mode = 0;  // the permission bits it gets
  // A refused mode (a file system without modes) does not stop the replace.
  bool mode_may_fail = false;
  // The owner and group it is given where the process may; a refusal is
  // passed over.
  std::optional<std::pair<uid_t, gid_t>> owner;
  // The bytes reach the disk before the rename, so that a crash cannot leave
  // an empty file in place of the old one.
  bool sync = false;
  // Where the folder takes no new file (EACCES, EPERM), the file is written
  // in place instead: kNever raises; kOpenPath opens the path (created with
  // mode when missing, truncated, never through a symbolic link); kOpenFile
  // rewrites in_place_fd, an open descriptor of the file.
  enum class InPlace { kNever, kOpenPath, kOpenFile } in_place = InPlace::kNever;
  int in_place_fd = -1;
};

// Replaces the file at path with one holding bytes: written into a temporary
// file beside it (hidden, in the same folder, so the rename stays on one file
// system), which is renamed over the path only when complete. A failure
// leaves the old file as it was and no temporary file behind; in place, a
// write that fails part-way leaves the file short. Raises EDiskError: kCreate
// when the temporary file cannot be made or given its mode, when the rename
// fails, or when the file cannot be opened in place; kWrite when a write, the
// sync or the close fails.
void ReplaceFile(DiskInterface& disk, const std::string& path, std::string_view bytes,
                 const ReplaceOptions& options);

// Waits for a write lock on the whole open file: an open-file-description
// lock, which belongs to this opening of the file and not to the whole
// process, or a classic POSIX lock where the system has none of those.
// Returns false, holding no lock, where the file system keeps no locks
// (ENOLCK: an NFS mount without a lock service). Raises EDiskError kLock for
// any other failure.
bool LockWholeFile(DiskInterface& disk, int fd);

// Makes the folder at path (mode as the umask leaves it), unless a folder or
// a link to one is there already. Raises EInOutError when it cannot be made:
// ENOTDIR's for anything else in its place.
void MakeFolder(const std::string& path, mode_t mode, DiskInterface& disk = RealDisk());

}  // namespace pixlette
