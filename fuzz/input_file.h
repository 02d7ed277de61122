// The input of a fuzz target as a file of its own, for the targets whose code
// reads a path as the batch gives it one: each input is written to the same
// file of a folder of this process, in memory where the system has such a
// folder.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"

namespace pixlette::fuzz {

class InputFile {
 public:
  // name: the file's name in the folder ("original.jpg" for a load that goes
  // by the name).
  explicit InputFile(const char* name) {
    std::string pattern = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    pattern += "/pixlette-fuzz-XXXXXX";
    Check(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    folder_ = pattern;
    path_ = folder_ + "/" + name;
  }
  ~InputFile() {
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The input written to the file; its path.
  const std::string& Write(const uint8_t* data, size_t size) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "cannot write the input file");
    for (size_t done = 0; done < size;) {
      const ssize_t put = write(fd, data + done, size - done);
      Check(put > 0, "cannot write the input file");
      done += static_cast<size_t>(put);
    }
    close(fd);
    return path_;
  }

  // A path beside the input that nothing writes.
  std::string Beside(const char* name) const { return folder_ + "/" + name; }

 private:
  std::string folder_;
  std::string path_;
};

}  // namespace pixlette::fuzz
