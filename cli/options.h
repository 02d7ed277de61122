// pixlette-batch's command line: its options, their checks, and the
// settings set that fills what the command line leaves open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "desktop/thumbnail_cache.h"
#include "thumbnail/smooth_draw.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette::cli {

inline constexpr const char* kProgram = "pixlette-batch";

// The text of --help.
extern const char* const kUsage;

enum class Action {
  kMakeThumbnails,
  kListSets,  // --list-sets
  kHelp,      // --help: nothing else on the command line counts
  kVersion,   // --version: likewise
};

// The most threads --jobs starts. Each holds a photo's bytes and a decoder
// whose memory limit is the physical memory shared among the threads, and
// past a few threads a processor nothing runs faster: a count in the
// thousands would only starve every decoder of memory.
inline constexpr int kMaxJobs = 256;

struct Options {
  Action action = Action::kMakeThumbnails;
  std::string prefix = "tny";
  int quality = 80;
  OutputFormat format = OutputFormat::kJpeg;  // --format
  int32_t width = 128;
  int32_t height = 128;
  int jobs = 1;
  bool quiet = false;
  bool verbose = false;  // also what of each original's metadata was left out
  MetadataPolicy metadata = MetadataPolicy::kNone;
  bool auto_orient = false;
  DrawOptions draw;       // --resample, --to-srgb, --crop, --smooth, --background
  bool all_formats = false;  // every picture Pixlette reads, not only *.JPG
  size_t max_memory = 0;  // 0: the default for the number of jobs
  std::string originals;
  std::string dest;
  std::string settings_file;  // where --set and --list-sets read
  bool recursive = false;
  bool update = false;
  std::optional<std::string> files_from;  // "-": standard input
  bool null_separated = false;
  bool report_json = false;
  // --thumbnail-cache: the thumbnails go into the file managers' shared
  // cache at this size, drawn as they draw them, instead of into DEST.
  std::optional<CacheSize> thumbnail_cache;
};

// Takes a notice told while the command line is read: a width or height out
// of its range, replaced by its bound.
using NoticeSink = std::function<void(const std::string& notice)>;

// Reads the command line (argv[0] is the program; getopt may put the
// operands of argv after the options). Raises UsageError for a command line
// that cannot be run; notices go to `notice` as they are met, before any
// later usage error. Starts getopt afresh on every call, so that it can be
// called more than once in a process; not from two threads at once.
Options ParseArguments(int argc, char** argv, const NoticeSink& notice);

// The long options the parser knows, "--prefix" and so on, in no order.
std::vector<std::string> LongOptionNames();

// The names of the settings sets in the settings file, in the file's order.
// A settings file that is not there is a usage error.
std::vector<std::string> SettingsSetNames(const std::string& settings_file);

}  // namespace pixlette::cli
