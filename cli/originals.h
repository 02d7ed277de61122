// The originals of a pixlette-batch run: the *.JPG files of ORIGINALS, of
// the tree below it with --recursive, or the paths of the --files-from list.
#pragma once

#include <string>
#include <string_view>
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

// Whether the original (or the listing's failure) of this key, its path
// relative to ORIGINALS, is in the run's share (--shard K/N): by a hash of
// its bytes that is the same on every machine and in every version, so that
// N runs over the same tree take every original exactly once between them.
bool InShare(const Options& options, std::string_view key);

// The originals, in the order they are listed. Raises RunError when
// ORIGINALS or the --files-from list cannot be read at all; a folder below
// ORIGINALS or a listed path that cannot be taken goes to the reporter and
// the rest is listed. A picture of a format the run was not asked for (a
// HEIC file without --all-formats) goes to the reporter as skipped. The
// originals of other shares are listed too (ThumbnailsToMake needs them to
// tell thumbnails from originals); the listing's failures of other shares
// are not told.
std::vector<Original> ListOriginals(const Options& options, Reporter& reporter);

}  // namespace pixlette::cli
