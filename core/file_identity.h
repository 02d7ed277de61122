// What tells one state of a file from another without reading it: its inode,
// size and times. A file that is replaced (renamed over) has another inode; a
// file written in place has another change time, which nobody can set back.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "core/disk_interface.h"

namespace pixlette {

struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool operator==(const FileTime&) const = default;
  auto operator<=>(const FileTime&) const = default;
};

struct FileIdentity {
  uint64_t inode = 0;
  int64_t size = 0;
  FileTime mtime;
  FileTime ctime;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& status);

// The identity of the regular file open as fd, looked at before it is read,
// for a record that must never call a later state of the file the one that
// was read. The file system stamps a change with its clock's current tick,
// so a second change within the tick of the last one would leave the same
// change time: while the file's change time is still the current tick, this
// waits for the tick to pass (a few milliseconds at most) and looks again.
// nullopt when the file cannot be looked at, is not a regular file, or its
// change time stays ahead of this machine's clock (a file server whose clock
// runs ahead): then no state can be vouched for.
std::optional<FileIdentity> SettledIdentity(int fd, DiskInterface& disk = RealDisk());

}  // namespace pixlette
