// A pixlette-batch run: the thumbnails of every original, made on
// --jobs threads, each failure told and the rest going on.
#pragma once

#include "cli/options.h"

namespace pixlette::cli {

// Makes the thumbnails and tells what became of each original. True when
// nothing failed. Raises RunError when ORIGINALS or the --files-from list
// cannot be read, or DEST cannot take the thumbnails (checked before any
// picture is read).
bool MakeThumbnails(const Options& options);

}  // namespace pixlette::cli
