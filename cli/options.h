// pixlette-batch's command line: its options, their checks, and the
// settings set that fills what the command line leaves open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "desktop/thumbnail_cache.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette::cli {

inline constexpr const char* kProgram = "pixlette-batch";

// The text of --help, in the user's language.
std::string UsageText();

// The largest thumbnail width and height pixlette-batch makes (the window's
// fields stop at 400 x 300, its preview's size).
inline constexpr int32_t kMaxSide = 8192;

// The most shares --shard splits the originals into.
inline constexpr int64_t kMaxShards = 1000000;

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

// pixlette-batch draws smooth, upright thumbnails of every format it reads
// unless told otherwise; the window's drawing (--window, and a --set whose
// options menu has nothing checked) is nearest neighbour, colours and
// orientation as stored, *.JPG only.
inline constexpr DrawOptions kSmoothDrawing{Resample::kLanczos, true, false};

struct Options {
  Action action = Action::kMakeThumbnails;
  std::string prefix = "tny";
  // Every thumbnail's box (--width, --height), --quality, --format,
  // --metadata, --auto-orient and drawing (--resample, --to-srgb, --crop,
  // --smooth, --background).
  ThumbnailSettings thumbnail{128, 128, 80, true, kSmoothDrawing};
  int jobs = 1;
  bool quiet = false;
  bool verbose = false;  // also what of each original's metadata was left out
  bool all_formats = true;  // every picture Pixlette reads, not only *.JPG
  // --shard K/N: only the originals whose share is K of N.
  int64_t shard_index = 0;
  int64_t shard_count = 1;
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

// Reads the command line (argv[0] is the program; getopt may put the
// operands of argv after the options). Raises UsageError, in the user's
// language, for a command line that cannot be run. Starts getopt afresh on
// every call, so that it can be called more than once in a process; not
// from two threads at once.
Options ParseArguments(int argc, char** argv);

// The long options the parser knows, "--prefix" and so on, in no order.
std::vector<std::string> LongOptionNames();

// The names of the settings sets in the settings file, in the file's order.
// A settings file that is not there is a usage error.
std::vector<std::string> SettingsSetNames(const std::string& settings_file);

}  // namespace pixlette::cli
