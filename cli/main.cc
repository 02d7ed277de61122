// pixlette-batch: the thumbnails of a whole folder of originals, as the
// window's batch writes them with every original selected, without a window.
//
// Exit status: 0 when every file succeeded (a file that vanished or holds no
// picture is skipped, as the window skips it, and is no failure), 1 when any
// file failed, ORIGINALS could not be listed, DEST cannot take the thumbnails
// or the output could not be written, 2 for a usage error.
#include <fcntl.h>
#include <getopt.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "browse/file_list.h"
#include "cli/progress.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/paths.h"
#include "settings/ini_file.h"
#include "settings/settings_set.h"
#include "thumbnail/batch.h"
#include "thumbnail/geometry.h"
#include "thumbnail/picture.h"

namespace pixlette::cli {
namespace {

constexpr const char* kProgram = "pixlette-batch";
constexpr const char* kMask = "*.JPG";  // the originals list's mask
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "Usage: pixlette-batch [OPTION]... ORIGINALS [DEST]\n"
    "  or:  pixlette-batch --set NAME [OPTION]... [ORIGINALS [DEST]]\n"
    "  or:  pixlette-batch --list-sets\n"
    "Write a JPEG thumbnail of every *.JPG file of the folder ORIGINALS into the\n"
    "folder DEST (default: ORIGINALS), named by the prefix and the original's name.\n"
    "The thumbnails are the very files the Pixlette window writes for the same values.\n"
    "\n"
    "      --prefix TEXT  file-name prefix of the thumbnails (default: tny; may be empty)\n"
    "      --quality N    JPEG quality, brought into 1..100 (default: 80)\n"
    "      --width N      maximum thumbnail width, 1..400 (default: 128)\n"
    "      --height N     maximum thumbnail height, 1..300 (default: 128)\n"
    "      --auto-orient  turn each thumbnail upright as the photo's EXIF orientation\n"
    "                     says (the window does not; without it the thumbnails are\n"
    "                     stored the way the originals are)\n"
    "  -j, --jobs N       thumbnails made in parallel (default: number of processors)\n"
    "      --max-memory SIZE  most memory the decoder of one picture may take, in\n"
    "                     bytes or with K, M, G or T (default: 1G, or the physical\n"
    "                     memory shared among the jobs where that is less)\n"
    "      --set NAME     take the folders, prefix, quality, width and height from the\n"
    "                     window's settings set NAME; options and operands given win\n"
    "      --list-sets    list the names of the settings sets, one a line, and exit\n"
    "      --settings-file FILE  read the settings sets from FILE instead of the\n"
    "                     window's settings file (Pixlette.ini)\n"
    "  -q, --quiet        no progress display and no summary; failures are still reported\n"
    "  -h, --help         show this help and exit\n"
    "  -V, --version      show the version and exit\n"
    "\n"
    "A width or height out of its range is reported and replaced by its upper bound.\n"
    "DEST must be a folder the thumbnails can be written into; it is checked before\n"
    "any picture is read. An original is never overwritten: a thumbnail whose path\n"
    "names its original fails. A picture that needs more memory than --max-memory\n"
    "fails like any unreadable picture.\n"
    "\n"
    "Exit status: 0 when every thumbnail was written (files that vanished or hold no\n"
    "picture are skipped), 1 when any file failed, ORIGINALS cannot be listed, DEST\n"
    "cannot take the thumbnails or the output could not be written, 2 for a usage\n"
    "error (a settings file or set that is not there included).\n"
    "\n"
    "The window's settings file is Pixlette.ini beside the programs, or in the user's\n"
    "configuration folder (~/.config/Pixlette) where the programs' folder cannot be\n"
    "written. pixlette-batch only reads it.\n";

struct Options {
  std::string prefix = "tny";
  int quality = 80;
  int32_t width = 128;
  int32_t height = 128;
  int jobs = 1;
  bool quiet = false;
  bool auto_orient = false;
  size_t max_memory = 0;  // 0: the default for the number of jobs
  std::string originals;
  std::string dest;
  bool list_sets = false;
  std::string settings_file;  // where --set and --list-sets read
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

// A size in bytes: decimal digits, then optionally K, M, G or T (either
// case) for that many KiB, MiB, GiB or TiB. nullopt for anything else, for 0
// and for a size past what the system can count.
std::optional<size_t> ReadByteSize(const std::string& text) {
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0 || digits > 19 || text.size() > digits + 1) return std::nullopt;
  int shift = 0;
  if (text.size() > digits) {
    static constexpr std::string_view kUnits = "KMGT";
    const size_t unit = kUnits.find(static_cast<char>(std::toupper(text[digits])));
    if (unit == std::string_view::npos) return std::nullopt;
    shift = 10 * static_cast<int>(unit + 1);
  }
  const unsigned long long value = std::stoull(text.substr(0, digits));
  if (value == 0 || value > (ULLONG_MAX >> shift) || (value << shift) > SIZE_MAX)
    return std::nullopt;
  return static_cast<size_t>(value << shift);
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

// The window's settings file: beside the program, or in the user's
// configuration folder for an installed copy, as the window finds it.
std::string WindowSettingsFile(const char* argv0) {
  std::string executable(PATH_MAX, '\0');
  const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
  executable = length > 0 ? executable.substr(0, static_cast<size_t>(length)) : argv0;
  return SettingsFilePath(ProgramDirOf(executable));
}

// The settings file that --set and --list-sets read; one that is not there is
// a usage error, where the window would quietly find no sets.
TIniFile OpenSettingsFile(const std::string& file) {
  if (!IsRegularFile(file)) throw UsageError("no settings file " + file);
  return TIniFile(file);
}

// What the command line says, before a settings set fills the gaps.
struct CommandLine {
  std::optional<std::string> prefix, quality, width, height;
  std::optional<std::string> set_name, settings_file;
  std::vector<std::string> operands;
};

// Fills what the command line leaves open from the settings set, as the
// window's fields would hold it after loading the set. A folder given on the
// command line takes the destination with it, as in the window.
void ApplySettingsSet(CommandLine& line, const std::string& file) {
  const TIniFile ini = OpenSettingsFile(file);
  if (!HasSettingsSet(ini, *line.set_name)) {
    throw UsageError("no settings set '" + *line.set_name + "' in " + file);
  }
  SettingsSetValues set = ReadSettingsSet(ini, *line.set_name);
  for (auto [given, stored] :
       {std::pair{&line.prefix, &set.prefix}, std::pair{&line.quality, &set.quality},
        std::pair{&line.width, &set.size_x}, std::pair{&line.height, &set.size_y}}) {
    if (!*given) *given = *stored;
  }
  if (line.operands.empty() && set.originals) {
    line.operands.push_back(*set.originals);
    if (set.thumbnails) line.operands.push_back(*set.thumbnails);
  }
}

// Parses the command line; nullopt when --help or --version has been answered.
std::optional<Options> ParseArguments(int argc, char** argv) {
  static const option kLong[] = {
      {"prefix", required_argument, nullptr, 'p'},
      {"quality", required_argument, nullptr, 'Q'},
      {"width", required_argument, nullptr, 'W'},
      {"height", required_argument, nullptr, 'H'},
      {"auto-orient", no_argument, nullptr, 'O'},  // long only
      {"jobs", required_argument, nullptr, 'j'},
      {"max-memory", required_argument, nullptr, 'M'},  // long only
      {"set", required_argument, nullptr, 'S'},
      {"list-sets", no_argument, nullptr, 'L'},
      {"settings-file", required_argument, nullptr, 'F'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  options.jobs = ProcessorCount();
  CommandLine line;
  opterr = 0;  // the messages below say it in this program's words
  for (;;) {
    const int c = getopt_long(argc, argv, ":j:qhV", kLong, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'p':
        line.prefix = optarg;
        break;
      case 'Q':
        line.quality = optarg;
        break;
      case 'W':
        line.width = optarg;
        break;
      case 'H':
        line.height = optarg;
        break;
      case 'O':
        options.auto_orient = true;
        break;
      case 'j': {
        const int32_t jobs = ReadInteger(optarg);
        if (jobs < 1) throw UsageError(std::string("--jobs needs 1 or more, not '") + optarg + "'");
        options.jobs = jobs;
        break;
      }
      case 'M': {
        const std::optional<size_t> size = ReadByteSize(optarg);
        if (!size) {
          throw UsageError(std::string("--max-memory needs a size such as 512M or 2G, not '") +
                           optarg + "'");
        }
        options.max_memory = *size;
        break;
      }
      case 'S':
        line.set_name = optarg;
        break;
      case 'L':
        options.list_sets = true;
        break;
      case 'F':
        line.settings_file = optarg;
        break;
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
  line.operands.assign(argv + optind, argv + argc);
  options.settings_file = line.settings_file ? *line.settings_file : WindowSettingsFile(argv[0]);
  if (options.list_sets) {
    if (line.set_name || !line.operands.empty()) {
      throw UsageError("--list-sets takes no set and no folders");
    }
    return options;
  }
  if (line.set_name) ApplySettingsSet(line, options.settings_file);

  if (line.prefix) options.prefix = *line.prefix;
  // Clamped like the spin edit, which takes any number and keeps 1..100.
  if (line.quality) options.quality = std::clamp(ReadInteger(*line.quality), 1, 100);
  // Width before height, as the window converts them.
  if (line.width) options.width = ReadSize(*line.width, &CheckSizeX);
  if (line.height) options.height = ReadSize(*line.height, &CheckSizeY);
  const std::vector<std::string>& operands = line.operands;
  if (operands.empty()) throw UsageError("missing ORIGINALS");
  if (operands.size() > 2) throw UsageError("too many operands: '" + operands[2] + "'");
  options.originals = operands[0];
  options.dest = operands.size() == 2 ? operands[1] : options.originals;
  // An empty text would name the root folder once a name is joined to it.
  if (operands.size() == 2 && options.dest.empty()) throw UsageError("DEST is empty");
  return options;
}

// --list-sets: the names of the settings sets, one a line.
int ListSets(const Options& options) {
  for (const std::string& name : OpenSettingsFile(options.settings_file).ReadSections()) {
    std::printf("%s\n", EscapeControls(name).c_str());
  }
  return 0;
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

// Why DEST cannot take this run's thumbnails, as an errno value: it is not
// there, not a folder, or not writable. Checked once before any picture is
// decoded, so that a wrong DEST gives one message and not one failure for
// every photo. A folder that takes no new file still does when every
// thumbnail is there already and may be written: the save replaces those in
// place.
std::optional<int> DestinationError(const Options& options, const std::vector<std::string>& names) {
  struct stat folder {};
  if (stat(options.dest.c_str(), &folder) != 0) return errno;
  if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
  if (faccessat(AT_FDCWD, options.dest.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
  const int refused = errno;
  for (const std::string& name : names) {
    const std::string path = ThumbnailPath(options.dest, options.prefix, name);
    struct stat file {};
    if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
        faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      return refused;
    }
  }
  return std::nullopt;
}

int Run(const Options& options) {
  std::vector<std::string> names;
  try {
    names = ListFolder(options.originals, kMask);
  } catch (const Exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, EscapeControls(options.originals).c_str(),
                 e.what());
    return kExitFailed;
  }
  if (const std::optional<int> error = DestinationError(options, names)) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, EscapeControls(options.dest).c_str(),
                 EInOutError::FromErrno(*error).what());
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
        jobs, {options.width, options.height, options.quality, options.auto_orient}, options.jobs,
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
  using namespace pixlette::cli;
  std::setlocale(LC_CTYPE, "");  // for the progress line's character widths
  // A reader that went away is an output error (EPIPE), not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) return Finish(0);
    if (options->list_sets) return Finish(ListSets(*options));
    pixlette::SetDecoderMemoryLimit(options->max_memory != 0
                                        ? options->max_memory
                                        : pixlette::DefaultDecoderMemoryLimit(options->jobs));
    return Finish(Run(*options));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 EscapeControls(e.Message()).c_str(), kProgram);
    return Finish(kExitUsage);
  }
}
