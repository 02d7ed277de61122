// A disk that fails on purpose: the system's own, except for the calls a
// test tells to fail. For the file code's callers to show what a user sees
// when the disk is full, breaks, refuses or keeps no locks.
#pragma once

#include <cerrno>
#include <cstddef>
#include <deque>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "core/disk_interface.h"
#include "core/errors.h"

namespace pixlette::test {

class FaultyDisk : public SystemDisk {
 public:
  enum class Call { kOpen, kMakeTemporary, kRead, kWrite, kClose, kSync, kRename, kLock };

  // The call fails with error_value `times` times (for ever when times < 0),
  // after `skip` calls that succeed. Faults of one call follow each other in
  // the order they were asked for.
  void Fail(Call call, int error_value, int times = -1, int skip = 0) {
    faults_[call].push_back({error_value, times, skip});
  }
  // Every write takes at most this many bytes, as a pipe or a signal may cut
  // a write short.
  void ShortWrites(size_t most) { most_per_write_ = most; }

  // The lock commands asked for, in order (F_OFD_SETLKW, F_SETLKW).
  std::vector<int> lock_commands;
  // How many temporary files were asked for.
  int temporaries = 0;

  int Open(const char* path, int flags, mode_t mode) override {
    return Faulted(Call::kOpen) ? -1 : SystemDisk::Open(path, flags, mode);
  }
  int MakeTemporary(char* pattern) override {
    ++temporaries;
    return Faulted(Call::kMakeTemporary) ? -1 : SystemDisk::MakeTemporary(pattern);
  }
  ssize_t Read(int fd, void* buffer, size_t size) override {
    return Faulted(Call::kRead) ? -1 : SystemDisk::Read(fd, buffer, size);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (Faulted(Call::kWrite)) return -1;
    return SystemDisk::Write(fd, data, most_per_write_ && size > most_per_write_ ? most_per_write_ : size);
  }
  int Close(int fd) override {
    // The descriptor is closed whatever close answers, as the system does.
    const int result = SystemDisk::Close(fd);
    return Faulted(Call::kClose) ? -1 : result;
  }
  int Sync(int fd) override { return Faulted(Call::kSync) ? -1 : SystemDisk::Sync(fd); }
  int Rename(const char* from, const char* to) override {
    return Faulted(Call::kRename) ? -1 : SystemDisk::Rename(from, to);
  }
  int Lock(int fd, int command, struct flock* lock) override {
    lock_commands.push_back(command);
    return Faulted(Call::kLock) ? -1 : SystemDisk::Lock(fd, command, lock);
  }

 private:
  struct Fault {
    int error_value = 0;
    int times = 0;
    int skip = 0;
  };

  bool Faulted(Call call) {
    std::deque<Fault>& queue = faults_[call];
    while (!queue.empty() && queue.front().times == 0) queue.pop_front();
    if (queue.empty()) return false;
    Fault& fault = queue.front();
    if (fault.skip > 0) {
      --fault.skip;
      return false;
    }
    if (fault.times > 0) --fault.times;
    errno = fault.error_value;
    return true;
  }

  std::map<Call, std::deque<Fault>> faults_;
  size_t most_per_write_ = 0;
};

// The message of what was thrown; "" for nothing.
inline std::string FailureOf(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (...) {
    return "not an Exception";
  }
}

}  // namespace pixlette::test
