// The system calls that the file code (core/files.h) makes, behind an
// interface that tests replace to make the disk fail on purpose, as ninja's
// tests replace its DiskInterface.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace pixlette {

// The system calls the file code makes. Each does what the call it stands
// for does and answers as it does: -1 with errno set on failure.
class DiskInterface {
 public:
  virtual ~DiskInterface() = default;
  virtual int Open(const char* path, int flags, mode_t mode) = 0;      // open
  virtual int MakeTemporary(char* pattern) = 0;                        // mkostemp, O_CLOEXEC
  virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;         // read
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;    // write
  virtual int Status(int fd, struct stat* status) = 0;                 // fstat
  virtual int ChangeMode(int fd, mode_t mode) = 0;                     // fchmod
  virtual int ChangeOwner(int fd, uid_t owner, gid_t group) = 0;       // fchown
  virtual int Truncate(int fd, off_t length) = 0;                      // ftruncate
  virtual off_t Seek(int fd, off_t offset, int whence) = 0;            // lseek
  virtual int Sync(int fd) = 0;                                        // fsync
  virtual int Close(int fd) = 0;                                       // close
  virtual int Rename(const char* from, const char* to) = 0;            // rename
  virtual int Lock(int fd, int command, struct flock* lock) = 0;       // fcntl, a lock command
  virtual int MakeDirectory(const char* path, mode_t mode) = 0;        // mkdir
};

// The system itself. Tests derive from it to fail chosen calls.
class SystemDisk : public DiskInterface {
 public:
  int Open(const char* path, int flags, mode_t mode) override;
  int MakeTemporary(char* pattern) override;
  ssize_t Read(int fd, void* buffer, size_t size) override;
  ssize_t Write(int fd, const void* data, size_t size) override;
  int Status(int fd, struct stat* status) override;
  int ChangeMode(int fd, mode_t mode) override;
  int ChangeOwner(int fd, uid_t owner, gid_t group) override;
  int Truncate(int fd, off_t length) override;
  off_t Seek(int fd, off_t offset, int whence) override;
  int Sync(int fd) override;
  int Close(int fd) override;
  int Rename(const char* from, const char* to) override;
  int Lock(int fd, int command, struct flock* lock) override;
  int MakeDirectory(const char* path, mode_t mode) override;
};

// The one SystemDisk of the process.
DiskInterface& RealDisk();

}  // namespace pixlette
