// Temporary files beside the file they will replace, made so that a run that
// dies (killed, a power cut) leaves nothing that stays for good.
//
// Each temporary file has a name of its own kind, "." + the target's name +
// kTemporaryMark + six random characters, and its writer holds a lock on it
// (an open-file-description lock, which the kernel and an NFS server drop
// when the writer dies) for the file's whole life. A cleaner that can take a
// lock on such a file therefore knows that its writer is gone, on this
// machine or on any other that shares the folder, and removes it.
#pragma once

#include <string>
#include <string_view>

#include "core/disk_interface.h"

namespace pixlette {

inline constexpr std::string_view kTemporaryMark = ".pixlette-tmp.";

// True for a name that HeldTemporaryFile makes.
bool IsTemporaryName(std::string_view name);

class HeldTemporaryFile {
 public:
  HeldTemporaryFile() = default;
  ~HeldTemporaryFile();  // removes the file unless it was renamed into place
  HeldTemporaryFile(HeldTemporaryFile&& other) noexcept;
  HeldTemporaryFile& operator=(HeldTemporaryFile&& other) noexcept;
  HeldTemporaryFile(const HeldTemporaryFile&) = delete;
  HeldTemporaryFile& operator=(const HeldTemporaryFile&) = delete;

  // Makes a new, empty temporary file (mode 0600) beside target_path, opened
  // for writing and locked. 0, or the errno of the failure. Every later call
  // goes through the same disk.
  int Create(const std::string& target_path, DiskInterface& disk = RealDisk());

  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }

  // Hands the data written so far to the file system and answers the error
  // of a write it had deferred (an NFS client writes at close): 0 or an
  // errno. The file stays open and locked.
  int Flush();

  // Renames the file over target_path (the path given to Create). 0 or an
  // errno; after a failure the file is still removed on destruction.
  int RenameIntoPlace(const std::string& target_path);

  // Closes the file, giving up the lock; a write that the file system
  // deferred can fail here: 0 or its errno. A file not yet renamed is removed
  // first, so that no unlocked temporary file ever exists.
  int Close();

 private:
  std::string path_;  // empty once renamed or removed
  int fd_ = -1;
  DiskInterface* disk_ = &RealDisk();
};

// Removes from the folder ("" for the current one) every temporary file
// whose writer is gone; those whose writer still runs, on any machine, stay.
// Where the file system keeps no locks, nothing can be told and nothing is
// removed. Best effort: a file that cannot be looked at or removed stays.
// Returns the number removed.
size_t RemoveAbandonedTemporaryFiles(const std::string& folder, DiskInterface& disk = RealDisk());

}  // namespace pixlette
