// Small helpers shared by the tests: temporary folders and file contents.
#pragma once

#include <linux/capability.h>
#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace pixlette::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::string Str() const { return path_.string(); }
  // Writes a file below the folder (creating its parents) and returns its path.
  std::filesystem::path Write(const std::string& relative, const std::string& content = "") const;
  std::filesystem::path MakeDir(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& content);

// Path of a fixture in tests/data.
std::filesystem::path DataFile(const std::string& name);

// The names in a folder, hidden ones included: what a run or a failed save
// left there.
std::set<std::string> NamesIn(const std::filesystem::path& folder);

// Every entry of a folder by name, with its bytes; kNotAFile for anything
// that is not a regular file (or a link to one).
inline constexpr char kNotAFile[] = "<not a file>";
std::map<std::string, std::string> FilesIn(const std::filesystem::path& folder);

// The paths of the temporary files (core/temporary_file.h's names) in a
// folder: none may stay once a writer is done or dead and cleaned up after.
std::vector<std::string> TemporaryFilesIn(const std::filesystem::path& folder);

// Keeps the process's current folder and puts it back when destroyed.
class CurrentDirGuard {
 public:
  CurrentDirGuard();
  ~CurrentDirGuard();

 private:
  std::filesystem::path saved_;
};

// Takes away from this thread, for its lifetime, the root user's power to
// read and write whatever the permission bits say, so that they count as for
// any user; does nothing for other users. Works() is false where the system
// does not let root give the power up.
class PermissionsCount {
 public:
  PermissionsCount();
  ~PermissionsCount();
  PermissionsCount(const PermissionsCount&) = delete;
  PermissionsCount& operator=(const PermissionsCount&) = delete;
  bool Works() const { return works_; }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool works_ = false;
  bool dropped_ = false;
};

// Stands in for a full disk, for its lifetime: a write past `bytes` into any
// file answers EFBIG (SIGXFSZ being ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = nullptr;
};

}  // namespace pixlette::test
