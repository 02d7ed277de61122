// pixlette-batch run to its end on the test's arguments, its output
// captured in files or read from a pseudo-terminal, in English unless the
// test gives it another locale.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/core/test_support.h"

namespace pixlette::test {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Where the binary's standard output and error go.
enum class Output {
  kFiles,             // both captured in files
  kTerminal,          // stderr a terminal of 60 columns
  kBothTerminal,      // stdout and stderr the same terminal
  kStdoutFull,        // stdout /dev/full, a full disk
  kStderrFull,        // stderr /dev/full
  kStdoutClosedPipe,  // stdout a pipe nobody reads
};

// The child's exit status when it could not give up root's power over
// permission bits.
inline constexpr int kCannotCountPermissions = 125;

// Runs the binary with args. as_user: run without root's power to read and
// write whatever the permission bits say, so that they count for root too.
// environment: variables set ("NAME=value") or unset ("NAME") for the run.
inline Result RunBatchBinary(const std::vector<std::string>& args, Output output = Output::kFiles,
                      bool as_user = false, const std::vector<std::string>& environment = {}) {
  const bool on_terminal = output == Output::kTerminal || output == Output::kBothTerminal;
  TempDir capture;
  const std::string out_path = output == Output::kStdoutFull ? "/dev/full" : capture.Str() + "/out";
  const std::string err_path = output == Output::kStderrFull ? "/dev/full" : capture.Str() + "/err";
  int closed_pipe[2] = {-1, -1};
  if (output == Output::kStdoutClosedPipe) {
    if (pipe(closed_pipe) != 0) {
      ADD_FAILURE() << "pipe failed";
      return {};
    }
    close(closed_pipe[0]);  // nobody reads
  }
  int master = -1;
  int slave = -1;
  if (on_terminal) {
    struct winsize size {};
    size.ws_col = 60;
    size.ws_row = 24;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return {};
    }
  }
  std::vector<char*> argv;
  std::string binary = PIXLETTE_BATCH_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = closed_pipe[1] >= 0                ? closed_pipe[1]
                    : output == Output::kBothTerminal ? slave
                                                      : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        on_terminal ? slave : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (master >= 0) close(master);
    std::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    for (const std::string& variable : environment) {
      const size_t equals = variable.find('=');
      if (equals == std::string::npos) {
        unsetenv(variable.c_str());
      } else {
        setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
      }
    }
    // Root keeps after exec only what its bounding set allows.
    if (as_user && geteuid() == 0 &&
        (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
      _exit(kCannotCountPermissions);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (closed_pipe[1] >= 0) close(closed_pipe[1]);
  Result result;
  if (on_terminal) {
    close(slave);
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        result.err.append(buffer, n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child has closed its side
      }
    }
    close(master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (output != Output::kStdoutFull && output != Output::kStdoutClosedPipe &&
      output != Output::kBothTerminal) {
    result.out = ReadFile(out_path);
  }
  if (!on_terminal && output != Output::kStderrFull) result.err = ReadFile(err_path);
  return result;
}

}  // namespace pixlette::test
