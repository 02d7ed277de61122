// The failures that end pixlette-batch as a whole, rather than one original,
// and the exit statuses of a run.
#pragma once

#include <string>

#include "core/errors.h"

namespace pixlette::cli {

// Every thumbnail was written or up to date.
inline constexpr int kExitDone = 0;
// Some files failed and the rest were made: trying again will not mend them.
inline constexpr int kExitFilesFailed = 1;
// The command line cannot be run.
inline constexpr int kExitUsage = 2;
// The run could not go on, or could not keep what it made: ORIGINALS or the
// --files-from list cannot be read, DEST cannot take the thumbnails, the
// disk is full, an --update record or the output cannot be written, memory
// ran out. A later try may succeed. sysexits.h's EX_TEMPFAIL, which mail
// systems and schedulers know as "try again later".
inline constexpr int kExitCannotGoOn = 75;

// A command line that cannot be run: an unknown option, a value that is not
// a number, a settings file or set that is not there. The message is in the
// user's language.
class UsageError : public Exception {
 public:
  using Exception::Exception;
  PIXLETTE_EXCEPTION_NAME(UsageError)
};

// A path the whole run depends on cannot be used: ORIGINALS or the
// --files-from list cannot be read, DEST cannot take the thumbnails. The
// message names the path, in the user's language: "DEST: the reason".
class RunError : public Exception {
 public:
  RunError(const std::string& path, const std::string& reason) : Exception(path + ": " + reason) {}
  PIXLETTE_EXCEPTION_NAME(RunError)
};

}  // namespace pixlette::cli
