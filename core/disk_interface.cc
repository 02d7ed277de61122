/*
 * Hands each file operation straight to its system call, without retries, so short counts, EINTR
 * and errno reach the caller unchanged.
 */
#include "core/disk_interface.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace pixlette {

int SystemDisk::Open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
// mkostemp writes the chosen name over the pattern's trailing "XXXXXX", so pattern must be a
// writable buffer.
int SystemDisk::MakeTemporary(char* pattern) { return ::mkostemp(pattern, O_CLOEXEC); }
ssize_t SystemDisk::Read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t SystemDisk::Write(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}
int SystemDisk::Status(int fd, struct stat* status) { return ::fstat(fd, status); }
int SystemDisk::ChangeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int SystemDisk::ChangeOwner(int fd, uid_t owner, gid_t group) {
  return ::fchown(fd, owner, group);
}
int SystemDisk::Truncate(int fd, off_t length) { return ::ftruncate(fd, length); }
off_t SystemDisk::Seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int SystemDisk::Sync(int fd) { return ::fsync(fd); }
int SystemDisk::Close(int fd) { return ::close(fd); }
// An existing target is replaced in one step; a move to another file system fails with EXDEV.
int SystemDisk::Rename(const char* from, const char* to) { return ::rename(from, to); }
int SystemDisk::Lock(int fd, int command, struct flock* lock) {
  return ::fcntl(fd, command, lock);
}
int SystemDisk::MakeDirectory(const char* path, mode_t mode) { return ::mkdir(path, mode); }

// The object is built on the first call, once even if several threads arrive together, so static
// initializers elsewhere can use it.
DiskInterface& RealDisk() {
  static SystemDisk disk;
  return disk;
}

}  // namespace pixlette
