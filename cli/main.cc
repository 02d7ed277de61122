// pixlette-batch: the thumbnails of a whole folder of originals, as the
// window's batch writes them with every original selected, without a window.
//
// Exit status: 0 when every file succeeded (a file that vanished or holds no
// picture is skipped, as the window skips it, and is no failure), 1 when any
// file failed, ORIGINALS could not be listed, DEST cannot take the thumbnails
// or the output could not be written, 2 for a usage error.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "browse/file_list.h"
#include "cli/progress.h"
#include "collection/json_report.h"
#include "collection/path_list.h"
#include "collection/tree_walk.h"
#include "collection/update_record.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/paths.h"
#include "core/temporary_file.h"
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
// The most threads --jobs starts. Each holds a photo's bytes and a decoder
// whose memory limit is the physical memory shared among the threads, and
// past a few threads a processor nothing runs faster: a count in the
// thousands would only starve every decoder of memory.
constexpr int kMaxJobs = 256;

// Set by SIGINT and SIGTERM: no further photo is started. Lock-free, so that
// the handler may set it.
std::atomic<bool> stop_requested{false};
volatile sig_atomic_t stop_signal = 0;
static_assert(std::atomic<bool>::is_always_lock_free);

void RequestStop(int signal) {
  stop_signal = signal;
  stop_requested.store(true);
}

// The first SIGINT or SIGTERM lets the run end cleanly: the photos under way
// are finished and recorded, their temporary files gone. The handler is then
// reset, so that a second one ends the process at once; what that leaves
// behind, the next run into the folder removes.
// A signal ignored from the start stays ignored, as the shell ignores SIGINT
// for a command it runs in the background and nohup for what it starts.
void HandleStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

constexpr const char* kUsage =
    "Usage: pixlette-batch [OPTION]... ORIGINALS [DEST]\n"
    "  or:  pixlette-batch --files-from FILE [OPTION]... ORIGINALS [DEST]\n"
    "  or:  pixlette-batch --set NAME [OPTION]... [ORIGINALS [DEST]]\n"
    "  or:  pixlette-batch --list-sets\n"
    "Write a JPEG thumbnail of every *.JPG file of the folder ORIGINALS into the\n"
    "folder DEST (default: ORIGINALS), named by the prefix and the original's name.\n"
    "The thumbnails are the very files the Pixlette window writes for the same values.\n"
    "\n"
    "      --prefix TEXT  file-name prefix of the thumbnails (default: tny; may be empty;\n"
    "                     no '/')\n"
    "      --quality N    JPEG quality, brought into 1..100 (default: 80)\n"
    "      --width N      maximum thumbnail width, 1..400 (default: 128)\n"
    "      --height N     maximum thumbnail height, 1..300 (default: 128)\n"
    "      --auto-orient  turn each thumbnail upright as the photo's EXIF orientation\n"
    "                     says (the window does not; without it the thumbnails are\n"
    "                     stored the way the originals are)\n"
    "  -r, --recursive    also every folder below ORIGINALS, each thumbnail in the same\n"
    "                     relative folder below DEST (made as needed); hidden folders,\n"
    "                     links to folders and DEST itself are not entered\n"
    "      --files-from FILE  the originals are the paths listed in FILE, one a line\n"
    "                     ('-': standard input), instead of a folder's *.JPG files;\n"
    "                     each must lie below ORIGINALS and keeps its relative folder\n"
    "                     below DEST\n"
    "  -0, --null         the --files-from list's paths end with a NUL byte, not a\n"
    "                     line break (as find -print0 writes them)\n"
    "  -u, --update       skip each original whose thumbnail is not older than it and\n"
    "                     was made by an earlier --update run with the same width,\n"
    "                     height, quality and --auto-orient (kept in a hidden file\n"
    "                     .pixlette-batch in each thumbnail folder)\n"
    "      --report json  one JSON object a line on standard output for each original:\n"
    "                     what became of it (the summary goes to standard error)\n"
    "  -j, --jobs N       thumbnails made in parallel (default: number of processors;\n"
    "                     at most 256, and no more than there are photos)\n"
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
    "fails like any unreadable picture. A folder below ORIGINALS that cannot be read\n"
    "is reported and the rest goes on. A listed path that is missing, a folder or not\n"
    "below ORIGINALS fails; listed paths inside DEST, where DEST lies inside\n"
    "ORIGINALS, are left out, as --recursive leaves DEST out.\n"
    "\n"
    "Exit status: 0 when every thumbnail was written or up to date (files that\n"
    "vanished or hold no picture are skipped), 1 when any file failed, ORIGINALS,\n"
    "a folder below it or the --files-from list cannot be read, DEST cannot take the\n"
    "thumbnails, a --update record cannot be written or the output could not be\n"
    "written, 2 for a usage error (a settings file or set that is not there\n"
    "included), 130 or 143 when stopped by SIGINT or SIGTERM (no further photo\n"
    "is started; those under way are finished and recorded).\n"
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
  bool recursive = false;
  bool update = false;
  std::optional<std::string> files_from;  // "-": standard input
  bool null_separated = false;
  bool report_json = false;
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
      {"recursive", no_argument, nullptr, 'r'},
      {"files-from", required_argument, nullptr, 'f'},  // long only
      {"null", no_argument, nullptr, '0'},
      {"update", no_argument, nullptr, 'u'},
      {"report", required_argument, nullptr, 'R'},  // long only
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
    const int c = getopt_long(argc, argv, ":j:r0uqhV", kLong, nullptr);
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
      case 'r':
        options.recursive = true;
        break;
      case 'f':
        options.files_from = optarg;
        break;
      case '0':
        options.null_separated = true;
        break;
      case 'u':
        options.update = true;
        break;
      case 'R':
        if (std::string_view(optarg) != "json") {
          throw UsageError(std::string("--report knows only 'json', not '") + optarg + "'");
        }
        options.report_json = true;
        break;
      case 'j': {
        const int32_t jobs = ReadInteger(optarg);
        if (jobs < 1) throw UsageError(std::string("--jobs needs 1 or more, not '") + optarg + "'");
        options.jobs = std::min<int32_t>(jobs, kMaxJobs);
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
  if (options.null_separated && !options.files_from) throw UsageError("--null needs --files-from");
  if (options.recursive && options.files_from) {
    throw UsageError("--recursive and --files-from do not go together");
  }
  if (options.files_from && options.files_from->empty()) throw UsageError("--files-from is empty");
  if (line.set_name) ApplySettingsSet(line, options.settings_file);

  if (line.prefix) options.prefix = *line.prefix;
  // A "/" would put thumbnails, and an --update record, outside DEST.
  if (options.prefix.find('/') != std::string::npos) {
    throw UsageError("the prefix may not hold '/': '" + options.prefix + "'");
  }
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

// One original of the run: the path it is read from, and where it lies below
// ORIGINALS, which is where its thumbnail lies below DEST.
struct Original {
  std::string source;
  std::string relative;
};

// What the run tells as it goes: the progress line and the failures on
// standard error, and with --report json a line for each original on
// standard output, handed on at once so that another program can follow.
class Reporter {
 public:
  explicit Reporter(const Options& options) : options_(options) {}

  // A failure outside any job: a folder that cannot be read, a listed path
  // that cannot be taken. The run ends with exit status 1.
  void ListingFailed(const std::string& path, const std::exception_ptr& error) {
    ++failed_;
    Tell(path, FailureMessage(error), nullptr);
    if (options_.report_json) {
      ReportEntry entry;
      entry.path = path;
      entry.status = ReportStatus::kFailed;
      entry.error = error;
      Json(entry);
    }
  }

  void UpToDate(const std::string& source, const std::string& output) {
    ++up_to_date_;
    if (options_.report_json) Json({source, output, ReportStatus::kUpToDate});
  }

  // A job that failed before it could start (its thumbnail's folder could
  // not be made), or one the engine has finished.
  void Finished(const ThumbnailJob& job, const JobResult& result, Progress* progress) {
    if (result.error) {
      ++failed_;
      Tell(job.source_path, FailureMessage(result.error), progress);
    } else if (result.outcome == ThumbnailOutcome::kWritten) {
      ++written_;
    } else {
      ++skipped_;
    }
    if (options_.report_json) Json(ReportEntryOf(job, result));
  }

  // The folders whose --update record could not be written.
  void RecordFailed(const std::string& record, int error) {
    ++record_failures_;
    Tell(record, EInOutError::FromErrno(error).Message(), nullptr);
  }

  bool AnyFailure() const { return failed_ != 0 || record_failures_ != 0; }

  // The summary: on standard output, or beside the progress on standard
  // error when standard output carries the report.
  void Summary() const {
    if (options_.quiet) return;
    std::FILE* out = options_.report_json ? stderr : stdout;
    std::fprintf(out, "%zu thumbnail%s written", written_, written_ == 1 ? "" : "s");
    if (up_to_date_) std::fprintf(out, ", %zu up to date", up_to_date_);
    if (skipped_) std::fprintf(out, ", %zu skipped", skipped_);
    std::fprintf(out, ", %zu failed\n", failed_);
  }

 private:
  static void Tell(const std::string& path, const std::string& message, Progress* progress) {
    const std::string line = path + ": " + message;
    if (progress) {
      progress->Report(line);
    } else {
      std::fprintf(stderr, "%s\n", EscapeControls(line).c_str());
    }
  }

  static void Json(const ReportEntry& entry) {
    const std::string line = ReportLine(entry) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

  const Options& options_;
  size_t written_ = 0, up_to_date_ = 0, skipped_ = 0, failed_ = 0, record_failures_ = 0;
};

// Prints the program's message for a failure that ends the run.
void Fatal(const std::string& path, const std::string& message) {
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, EscapeControls(path).c_str(), message.c_str());
}

// The originals of the list --files-from names, each checked for a place
// below ORIGINALS. nullopt when the list cannot be read.
std::optional<std::vector<Original>> ListedOriginals(const Options& options, Reporter& reporter) {
  const bool from_stdin = *options.files_from == "-";
  const int fd =
      from_stdin ? STDIN_FILENO : open(options.files_from->c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<ListedPath> listed;
  try {
    if (fd < 0) RaiseInOutError(errno);
    listed = ReadPathList(fd, options.null_separated);
    if (!from_stdin) close(fd);
  } catch (const Exception& e) {
    if (fd >= 0 && !from_stdin) close(fd);
    Fatal(*options.files_from, e.Message());
    return std::nullopt;
  }
  const FolderPlacement originals(options.originals);
  const FolderPlacement dest(options.dest);
  // Thumbnails a run wrote into a DEST inside ORIGINALS are no originals,
  // though a listing of ORIGINALS holds them.
  const bool dest_inside = dest.Inside(originals);
  std::vector<Original> result;
  result.reserve(listed.size());
  // Each original once, however often or however spelt the list names it:
  // by its place below ORIGINALS, which is also its thumbnail's below DEST.
  std::unordered_set<std::string> placed;
  for (const ListedPath& entry : listed) {
    const std::string& path = entry.path;
    std::optional<std::string> relative = originals.RelativePath(path);
    if (!relative) {
      reporter.ListingFailed(path,
                             std::make_exception_ptr(ENotBelowOriginals(path, options.originals)));
      continue;
    }
    if (dest_inside && dest.RelativePath(path)) continue;
    if (placed.contains(*relative)) continue;
    struct stat file;
    if (stat(path.c_str(), &file) != 0) {
      reporter.ListingFailed(path, std::make_exception_ptr(EInOutError::FromErrno(errno)));
      continue;
    }
    if (S_ISDIR(file.st_mode)) {
      reporter.ListingFailed(
          path, std::make_exception_ptr(EFOpenError("ファイル " + path + " は開けません")));
      continue;
    }
    // A pipe or a device would be read without end, or not at all.
    if (!S_ISREG(file.st_mode)) {
      reporter.ListingFailed(path, std::make_exception_ptr(EFOpenError(
                                       "ファイル " + path + " は通常のファイルではありません")));
      continue;
    }
    placed.insert(*relative);
    result.push_back({path, std::move(*relative)});
  }
  return result;
}

// The originals of ORIGINALS, or of the tree below it with --recursive, or of
// the --files-from list. nullopt when ORIGINALS or the list cannot be read at
// all (reported); a folder below ORIGINALS or a listed path that cannot be
// taken is reported and the rest goes on.
std::optional<std::vector<Original>> ListOriginals(const Options& options, Reporter& reporter) {
  if (options.files_from) return ListedOriginals(options, reporter);
  std::vector<Original> originals;
  if (options.recursive) {
    TreeWalk walk = WalkTree(options.originals, kMask, {options.dest});
    for (const TreeWalkError& error : walk.errors) {
      if (error.folder.empty()) {
        Fatal(options.originals, EInOutError::FromErrno(error.error).Message());
        return std::nullopt;
      }
      reporter.ListingFailed(JoinPath(options.originals, error.folder),
                             std::make_exception_ptr(EInOutError::FromErrno(error.error)));
    }
    originals.reserve(walk.files.size());
    for (std::string& relative : walk.files) {
      originals.push_back({JoinPath(options.originals, relative), std::move(relative)});
    }
    return originals;
  }
  try {
    for (std::string& name : ListFolder(options.originals, kMask)) {
      originals.push_back({JoinPath(options.originals, name), std::move(name)});
    }
  } catch (const Exception& e) {
    Fatal(options.originals, e.what());
    return std::nullopt;
  }
  return originals;
}

// Why DEST cannot take this run's thumbnails, as an errno value: it is not
// there, not a folder, or not writable. Checked once before any picture is
// decoded, so that a wrong DEST gives one message and not one failure for
// every photo. A folder that takes no new file still does when every
// thumbnail is there already and may be written: the save replaces those in
// place.
std::optional<int> DestinationError(const Options& options, const std::vector<ThumbnailJob>& jobs) {
  struct stat folder {};
  if (stat(options.dest.c_str(), &folder) != 0) return errno;
  if (!S_ISDIR(folder.st_mode)) return ENOTDIR;
  if (faccessat(AT_FDCWD, options.dest.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return std::nullopt;
  const int refused = errno;
  for (const ThumbnailJob& job : jobs) {
    struct stat file {};
    if (stat(job.output_path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
        faccessat(AT_FDCWD, job.output_path.c_str(), W_OK, AT_EACCESS) != 0) {
      return refused;
    }
  }
  return std::nullopt;
}

// What names a folder entry whatever the spelling of its folder's path: the
// folder's device and inode, and the name; the path's text where the folder
// cannot be looked at.
class EntryKeys {
 public:
  std::string Of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    auto [known, fresh] = folders_.try_emplace(folder);
    if (fresh) {
      struct stat status {};
      if (stat(folder.c_str(), &status) == 0) {
        known->second = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino) + "/";
      }
    }
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return known->second.empty() ? "path:" + path : known->second + name;
  }

 private:
  std::map<std::string, std::string> folders_;
};

int Run(const Options& options) {
  Reporter reporter(options);
  const std::optional<std::vector<Original>> originals = ListOriginals(options, reporter);
  if (!originals) return kExitFailed;

  const ThumbnailSettings settings{options.width, options.height, options.quality,
                                   options.auto_orient};
  std::optional<UpdateRecords> records;
  if (options.update) records.emplace(settings);
  // The thumbnails of this run's originals, by entry key; made when first
  // needed, as only a name that starts with the prefix can be one of them.
  std::optional<std::set<std::string>> outputs;
  EntryKeys keys;
  const auto is_output_of_another = [&](const Original& original, const std::string& output) {
    const std::string_view name = std::string_view(original.source).substr(
        original.source.rfind('/') == std::string::npos ? 0 : original.source.rfind('/') + 1);
    if (!name.starts_with(options.prefix)) return false;
    if (!outputs) {
      outputs.emplace();
      for (const Original& each : *originals) {
        outputs->insert(keys.Of(PlacedThumbnailPath(options.dest, options.prefix, each.relative)));
      }
    }
    const std::string key = keys.Of(original.source);
    return outputs->contains(key) && key != keys.Of(output);
  };
  std::vector<ThumbnailJob> jobs;
  std::vector<std::string> names;  // as the progress line shows them
  jobs.reserve(originals->size());
  for (const Original& original : *originals) {
    // A thumbnail that an earlier --update run wrote beside its original is
    // no original: a run that took it for one would add a thumbnail of a
    // thumbnail every time. Nor is a file that this run's thumbnail of
    // another original replaces.
    if (records && records->IsRecordedThumbnail(original.source)) continue;
    std::string output = PlacedThumbnailPath(options.dest, options.prefix, original.relative);
    if (records && is_output_of_another(original, output)) continue;
    if (records && records->UpToDate(original.source, output)) {
      reporter.UpToDate(original.source, output);
      continue;
    }
    jobs.push_back({original.source, std::move(output)});
    names.push_back(original.relative);
  }
  if (const std::optional<int> error = DestinationError(options, jobs)) {
    Fatal(options.dest, EInOutError::FromErrno(*error).Message());
    return kExitFailed;
  }

  {
    Progress progress(stderr, jobs.size(), !options.quiet && isatty(STDERR_FILENO));
    // The folders below DEST, made before the run; the jobs of a folder that
    // cannot be made fail with its error and are not run.
    std::map<std::string, std::exception_ptr> folder_errors;
    std::set<std::string> cleaned;
    std::vector<ThumbnailJob> runnable;
    std::vector<size_t> runnable_index;
    for (size_t i = 0; i < jobs.size(); ++i) {
      const std::string folder = RelativeFolder(names[i]);
      if (!folder.empty() && !folder_errors.count(folder)) {
        std::exception_ptr error;
        try {
          MakeFolderBelow(options.dest, folder);
        } catch (...) {
          error = std::current_exception();
        }
        folder_errors.emplace(folder, error);
      }
      if (const std::exception_ptr& error = folder.empty() ? nullptr : folder_errors[folder]) {
        JobResult result;
        result.error = error;
        progress.Started(names[i]);
        reporter.Finished(jobs[i], result, &progress);
        progress.Finished();
        continue;
      }
      // What an earlier run that died left in a folder this run writes into.
      const std::string& output = jobs[i].output_path;
      const std::string output_folder = output.substr(0, output.rfind('/') + 1);
      if (cleaned.insert(output_folder).second) RemoveAbandonedTemporaryFiles(output_folder);
      runnable.push_back(jobs[i]);
      runnable_index.push_back(i);
    }
    // No more workers than photos, and each decoder's share of the memory
    // taken from the workers that run.
    const int workers =
        static_cast<int>(std::max<size_t>(1, std::min<size_t>(options.jobs, runnable.size())));
    SetDecoderMemoryLimit(options.max_memory != 0 ? options.max_memory
                                                  : DefaultDecoderMemoryLimit(workers));
    RunControl control;
    control.stop = &stop_requested;
    if (records) {
      control.place = [&](const ThumbnailJob& job, const std::optional<FileIdentity>& original,
                          StagedFile& staged) {
        records->Commit(job.output_path, original, staged);
      };
    }
    // Every failure stays with its file; the others go on.
    RunThumbnailJobs(
        runnable, settings, workers,
        [&](size_t job, const JobResult& result) {
          progress.Started(names[runnable_index[job]]);
          reporter.Finished(runnable[job], result, &progress);
          progress.Finished();
        },
        control);
  }  // the progress line cleared

  if (records) {
    for (const auto& [record, error] : records->Finish()) reporter.RecordFailed(record, error);
  }
  reporter.Summary();
  if (stop_requested.load()) {
    std::fprintf(stderr, "%s: stopped by %s\n", kProgram,
                 stop_signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + stop_signal;
  }
  return reporter.AnyFailure() ? kExitFailed : 0;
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
  HandleStopSignals();
  try {
    const std::optional<Options> options = ParseArguments(argc, argv);
    if (!options) return Finish(0);
    if (options->list_sets) return Finish(ListSets(*options));
    return Finish(Run(*options));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                 EscapeControls(e.Message()).c_str(), kProgram);
    return Finish(kExitUsage);
  }
}
