// The originals of a pixlette-batch run: the *.JPG files of ORIGINALS, of
// the tree below it with --recursive, or the paths of the --files-from list.
#pragma once

#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/report.h"

namespace pixlette::cli {

// One original: the path it is read from, and where it lies below
// ORIGINALS, which is where its thumbnail lies below DEST.
struct Original {
  std::string source;
  std::string relative;
};

// The originals, in the order they are listed. Raises RunError when
// ORIGINALS or the --files-from list cannot be read at all; a folder below
// ORIGINALS or a listed path that cannot be taken goes to the reporter and
// the rest is listed.
std::vector<Original> ListOriginals(const Options& options, Reporter& reporter);

}  // namespace pixlette::cli
