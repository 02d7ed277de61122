#include "core/file_identity.h"

#include <time.h>

#include <chrono>
#include <thread>

namespace pixlette {
namespace {

// How long a change time may stay ahead of the clock before the file is
// taken as stamped by another machine's clock: long enough for any tick of
// this machine's coarse clock (1 to 10 ms), short enough not to hold up a run.
constexpr auto kLongestTick = std::chrono::milliseconds(20);

FileTime CoarseNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return {now.tv_sec, now.tv_nsec};
}

}  // namespace

FileIdentity IdentityOf(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_ino),
          static_cast<int64_t>(status.st_size),
          {status.st_mtim.tv_sec, status.st_mtim.tv_nsec},
          {status.st_ctim.tv_sec, status.st_ctim.tv_nsec}};
}

std::optional<FileIdentity> SettledIdentity(int fd, DiskInterface& disk) {
  const auto give_up = std::chrono::steady_clock::now() + kLongestTick;
  for (;;) {
    // The clock is read before the file: a change after this reading gets
    // this tick or a later one as its change time.
    const FileTime now = CoarseNow();
    struct stat status {};
    if (disk.Status(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const FileIdentity identity = IdentityOf(status);
    if (identity.ctime < now) return identity;
    if (std::chrono::steady_clock::now() >= give_up) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace pixlette
