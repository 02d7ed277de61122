// A pixlette-batch process for the command-line tests that need one running:
// to signal it, to run it beside others, to wait for it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/core/test_support.h"

namespace pixlette::test {

// A pixlette-batch process started with args, its output captured in files.
class Batch {
 public:
  explicit Batch(const std::vector<std::string>& args) {
    std::vector<std::string> copies(args);
    std::string binary = PIXLETTE_BATCH_BINARY;
    std::vector<char*> argv{binary.data()};
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = Out(), err = Err();
    pid_ = ::fork();
    if (pid_ == 0) {
      const int i = ::open("/dev/null", O_RDONLY);
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT, 0600);
      if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) {
        ::_exit(127);
      }
      // As a terminal's user starts it: SIGINT and SIGTERM not ignored.
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Batch() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  void Signal(int signal) const { ::kill(pid_, signal); }

  // The exit status, or 128 + the signal that killed it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string Output() const { return ReadFile(Out()); }
  std::string Errors() const { return ReadFile(Err()); }

 private:
  std::string Out() const { return capture_.Str() + "/out"; }
  std::string Err() const { return capture_.Str() + "/err"; }

  TempDir capture_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

struct Finished {
  int status;
  std::string out;
  std::string err;
};

inline Finished RunToEnd(const std::vector<std::string>& args) {
  Batch batch(args);
  const int status = batch.Wait();
  return {status, batch.Output(), batch.Errors()};
}

}  // namespace pixlette::test
