// pixlette-batch: the thumbnails of a whole folder of originals, as the
// window's batch writes them with every original selected, without a window.
//
// Exit status: 0 when every file succeeded (a file that vanished or holds no
// picture is skipped, as the window skips it, and is no failure), 1 when any
// file failed, ORIGINALS could not be listed, DEST cannot take the thumbnails,
// the output could not be written or anything else ended the run (one line
// on standard error says what), 2 for a usage error.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/errors.h"
#include "cli/options.h"
#include "cli/originals.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/run.h"
#include "cli/stop_signals.h"
#include "collection/json_report.h"

namespace pixlette::cli {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void TellNotice(const std::string& notice) {
  std::fprintf(stderr, "%s: %s\n", kProgram, notice.c_str());
}

// One line for whatever ended the run.
void TellFailure(const std::exception_ptr& error) noexcept {
  try {
    std::fprintf(stderr, "%s: %s\n", kProgram, EscapeControls(FailureMessage(error)).c_str());
  } catch (...) {
    // No memory even for the line's text: the exception's own, as it stands.
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: %s\n", kProgram, kExternalExceptionMessage);
    }
  }
}

// The originals listed, their thumbnails made, and what became of them told.
int Run(const Options& options) {
  Reporter reporter(options);
  MakeThumbnails(ListOriginals(options, reporter), options, reporter);
  reporter.Summary();
  if (StopRequested()) {
    const int signal = StopSignal();
    TellNotice(std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    return 128 + signal;
  }
  return reporter.AnyFailure() ? kExitFailed : 0;
}

int Main(int argc, char** argv) {
  try {
    const Options options = ParseArguments(argc, argv, TellNotice);
    switch (options.action) {
      case Action::kHelp:
        std::fputs(kUsage, stdout);
        return 0;
      case Action::kVersion:
        std::printf("Pixlette %s\n", PIXLETTE_VERSION);
        return 0;
      case Action::kListSets:
        for (const std::string& name : SettingsSetNames(options.settings_file)) {
          std::printf("%s\n", EscapeControls(name).c_str());
        }
        return 0;
      case Action::kMakeThumbnails:
        break;
    }
    return Run(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 EscapeControls(e.Message()).c_str(), kProgram);
    return kExitUsage;
  } catch (...) {
    // RunError, and whatever else ends the run: never an abort.
    TellFailure(std::current_exception());
    return kExitFailed;
  }
}

// The exit status once the output is done: a report, summary or help text
// that could not be written (a full disk, a closed pipe) fails the run.
int Finish(int status) {
  const bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  const bool err_failed = std::fflush(stderr) != 0 || std::ferror(stderr);
  return status == 0 && (out_failed || err_failed) ? kExitFailed : status;
}

}  // namespace
}  // namespace pixlette::cli

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");  // for the progress line's character widths
  // A reader that went away is an output error (EPIPE), not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  pixlette::cli::HandleStopSignals();
  return pixlette::cli::Finish(pixlette::cli::Main(argc, argv));
}
