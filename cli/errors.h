// The two failures that end pixlette-batch as a whole, rather than one
// original: main turns the first into the usage message and exit status 2,
// the second (like any other exception) into one line and exit status 1.
#pragma once

#include <string>

#include "core/errors.h"

namespace pixlette::cli {

// A command line that cannot be run: an unknown option, a value that is not
// a number, a settings file or set that is not there.
class UsageError : public Exception {
 public:
  using Exception::Exception;
  PIXLETTE_EXCEPTION_NAME(UsageError)
};

// A path the whole run depends on cannot be used: ORIGINALS or the
// --files-from list cannot be read, DEST cannot take the thumbnails. The
// message names the path: "DEST: the reason".
class RunError : public Exception {
 public:
  RunError(const std::string& path, const std::string& reason) : Exception(path + ": " + reason) {}
  PIXLETTE_EXCEPTION_NAME(RunError)
};

}  // namespace pixlette::cli
