// pixlette-batch: the thumbnails of a whole folder of originals, as the
// window's batch writes them with every original selected, without a window.
//
// Exit status: 0 when every file succeeded (a file that vanished or holds no
// picture is skipped, as the window skips it, and is no failure), 1 when any
// file failed or ORIGINALS could not be listed, 2 for a usage error.
#include <getopt.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "browse/file_list.h"
#include "cli/progress.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/paths.h"
#include "thumbnail/batch.h"
#include "thumbnail/geometry.h"

namespace pixlette::cli {
namespace {

constexpr const char* kProgram = "pixlette-batch";
constexpr const char* kMask = "*.JPG";  // the originals list's mask
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: pixlette-batch [OPTION]... ORIGINALS [DEST]\n"
    "Write a JPEG thumbnail of every *.JPG file of the folder ORIGINALS into the\n"
    "folder DEST (default: ORIGINALS), named by the prefix and the original's name.\n"
    "The thumbnails are the very files the Pixlette window writes for the same values.\n"
    "\n"
    "      --prefix TEXT  file-name prefix of the thumbnails (default: tny; may be empty)\n"
    "      --quality N    JPEG quality, brought into 1..100 (default: 80)\n"
    "      --width N      maximum thumbnail width, 1..400 (default: 128)\n"
    "      --height N     maximum thumbnail height, 1..300 (default: 128)\n"
    "  -j, --jobs N       thumbnails made in parallel (default: number of processors)\n"
    "  -q, --quiet        no progress display and no summary; failures are still reported\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "A width or height out of its range is reported and replaced by its upper bound.\n"
    "An original is never overwritten: a thumbnail whose path names its original fails.\n"
    "\n"
    "Exit status: 0 when every thumbnail was written (files that vanished or hold no\n"
    "picture are skipped), 1 when any file failed or ORIGINALS cannot be listed,\n"
    "2 for a usage error.\n";

struct Options {
  std::string prefix = "tny";
  int quality = 80;
  int32_t width = 128;
  int32_t height = 128;
  int jobs = 1;
  bool quiet = false;
  std::string originals;
  std::string dest;
};

class UsageError {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// A number the way the window's fields read one; the conversion error is a
// usage error here.
int32_t ReadInteger(const std::string& text) {
  try {
    return StrToInt(text);
  } catch (const EConvertError& e) {
    throw UsageError(e.Message());
  }
}

// The size fields' checks: a value out of range is told, then replaced by the
// bound, as the field's reset does.
int32_t ReadSize(const std::string& text,
                 std::optional<SizeFieldReset> (*check)(const std::string&)) {
  std::optional<SizeFieldReset> reset;
  try {
    reset = check(text);
  } catch (const EConvertError& e) {
    throw UsageError(e.Message());
  }
  if (!reset) return StrToInt(text);
  std::fprintf(stderr, "%s: %s\n", kProgram, reset->notice.c_str());
  return reset->value;
}

// Parses the command line; nullopt when --help or --version has been answered.
std::optional<Options> ParseArguments(int argc, char** argv) {
  static const option kLong[] = {
      {"prefix", required_argument, nullptr, 'p'},
      {"quality", required_argument, nullptr, 'Q'},
      {"width", required_argument, nullptr, 'W'},
      {"height", required_argument, nullptr, 'H'},
      {"jobs", required_argument, nullptr, 'j'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  options.jobs = ProcessorCount();
  std::optional<std::string> width_text, height_text;
  opterr = 0;  // the messages below say it in this program's words
  for (;;) {
    const int c = getopt_long(argc, argv, ":j:qhV", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'p':
        options.prefix = optarg;
        break;
      case 'Q':
        // Clamped like the spin edit, which takes any number and keeps 1..100.
        options.quality = std::clamp(ReadInteger(optarg), 1, 100);
        break;
      case 'W':
        width_text = optarg;
        break;
      case 'H':
        height_text = optarg;
        break;
      case 'j': {
        const int32_t jobs = ReadInteger(optarg);
        if (jobs < 1) throw UsageError(std::string("--jobs needs 1 or more, not '") + optarg + "'");
        options.jobs = jobs;
        break;
      }
      case 'q':
        options.quiet = true;
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return std::nullopt;
      case 'V':
        std::printf("Pixlette %s\n", PIXLETTE_VERSION);
        return std::nullopt;
      case ':':
        // getopt has moved the option to just before optind.
        throw UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        throw UsageError(
            "unknown option '" +
            (optopt ? std::string{'-', static_cast<char>(optopt)} : std::string(argv[optind - 1])) +
            "'");
    }
  }
  // Width before height, as the window converts them.
  if (width_text) options.width = ReadSize(*width_text, &CheckSizeX);
  if (height_text) options.height = ReadSize(*height_text, &CheckSizeY);
  const int operands = argc - optind;
  if (operands < 1) throw UsageError("missing ORIGINALS");
  if (operands > 2) throw UsageError(std::string("too many operands: '") + argv[optind + 2] + "'");
  options.originals = argv[optind];
  options.dest = operands == 2 ? argv[optind + 1] : options.originals;
  return options;
}

// The message of a file's failure.
std::string FailureMessage(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();  // out of memory
  } catch (...) {
    return kExternalExceptionMessage;
  }
}

int Run(const Options& options) {
  std::vector<std::string> names;
  try {
    names = ListFolder(options.originals, kMask);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, options.originals.c_str(), e.what());
    return kExitFailed;
  }

  std::vector<ThumbnailJob> jobs;
  jobs.reserve(names.size());
  for (const std::string& name : names) {
    jobs.push_back(
        {JoinPath(options.originals, name), ThumbnailPath(options.dest, options.prefix, name)});
  }
  size_t written = 0, skipped = 0, failed = 0;
  {
    Progress progress(stderr, names.size(), !options.quiet && isatty(STDERR_FILENO));
    // Every failure stays with its file; the others go on.
    RunThumbnailJobs(
        jobs, {options.width, options.height, options.quality}, options.jobs,
        [&](size_t job, const JobResult& result) {
          progress.Started(names[job]);
          if (result.error) {
            ++failed;
            progress.Report(jobs[job].source_path + ": " + FailureMessage(result.error));
          } else if (result.outcome == ThumbnailOutcome::kWritten) {
            ++written;
          } else {
            ++skipped;
          }
          progress.Finished();
        });
  }  // the progress line cleared

  if (!options.quiet) {
    std::printf("%zu thumbnail%s written", written, written == 1 ? "" : "s");
    if (skipped) std::printf(", %zu skipped", skipped);
    std::printf(", %zu failed\n", failed);
  }
  return failed ? kExitFailed : 0;
}

}  // namespace
}  // namespace pixlette::cli

int main(int argc, char** argv) {
  using namespace pixlette::cli;
  std::setlocale(LC_CTYPE, "");  // for the progress line's character widths
  try {
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) return std::fflush(stdout) == 0 ? 0 : kExitFailed;
    return Run(*options);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 e.Message().c_str(), kProgram);
    return kExitUsage;
  }
}
