// pixlette-batch: the thumbnails of a whole folder of originals, without a
// window. The exit statuses are those of cli/errors.h.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "cli/errors.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/originals.h"
#include "cli/progress.h"
#include "cli/report.h"
#include "cli/run.h"
#include "cli/stop_signals.h"

namespace pixlette::cli {
namespace {

// One line for whatever ended the run.
void TellFailure(const std::exception_ptr& error) noexcept {
  try {
    std::fprintf(stderr, "%s: %s\n", kProgram, EscapeControls(Say(error)).c_str());
  } catch (...) {
    // No memory even for the line's text: the exception's own, as it stands.
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    } catch (...) {
      std::fprintf(stderr, "%s: %s\n", kProgram, "?");
    }
  }
}

// The originals listed, their thumbnails made, and what became of them told.
int Run(const Options& options) {
  Reporter reporter(options);
  try {
    MakeThumbnails(ListOriginals(options, reporter), options, reporter);
  } catch (...) {
    // The run could not go on: what was done is still summed up.
    reporter.RunFailed(std::current_exception());
  }
  if (StopSignal() != 0) {
    const int signal = StopSignal();
    reporter.Notice(signal == SIGINT ? _("stopped by SIGINT") : _("stopped by SIGTERM"));
  }
  const int status = StopSignal() != 0 ? 128 + StopSignal()
                     : reporter.CannotGoOn() ? kExitCannotGoOn
                     : reporter.AnyFailure() ? kExitFilesFailed
                                             : kExitDone;
  reporter.Summary(status);
  return status;
}

int Main(int argc, char** argv) {
  try {
    const Options options = ParseArguments(argc, argv);
    switch (options.action) {
      case Action::kHelp:
        std::fputs(UsageText().c_str(), stdout);
        return kExitDone;
      case Action::kVersion:
        std::printf("Pixlette %s\n", PIXLETTE_VERSION);
        return kExitDone;
      case Action::kListSets:
        for (const std::string& name : SettingsSetNames(options.settings_file)) {
          std::printf("%s\n", EscapeControls(name).c_str());
        }
        return kExitDone;
      case Action::kMakeThumbnails:
        break;
    }
    return Run(options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\n%s\n", kProgram, EscapeControls(e.Message()).c_str(),
                 Format(_("Try '%s --help' for more information."), {kProgram}).c_str());
    return kExitUsage;
  } catch (...) {
    // Whatever else ends the program before a run: never an abort.
    TellFailure(std::current_exception());
    return kExitCannotGoOn;
  }
}

// The exit status once the output is done: a report, summary or help text
// that could not be written (a full disk, a closed pipe) is a run that could
// not keep what it made.
int Finish(int status) {
  const bool out_failed = std::fflush(stdout) != 0 || std::ferror(stdout);
  const bool err_failed = std::fflush(stderr) != 0 || std::ferror(stderr);
  const bool lost = out_failed || err_failed;
  return lost && (status == kExitDone || status == kExitFilesFailed) ? kExitCannotGoOn : status;
}

}  // namespace
}  // namespace pixlette::cli

int main(int argc, char** argv) {
  pixlette::cli::SetUpMessages();
  // A reader that went away is an output error (EPIPE), not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  pixlette::cli::HandleStopSignals();
  return pixlette::cli::Finish(pixlette::cli::Main(argc, argv));
}
