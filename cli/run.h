// A pixlette-batch run: the thumbnails of the originals, made on --jobs
// threads, each failure told and the rest going on.
#pragma once

#include <vector>

#include "cli/options.h"
#include "cli/originals.h"
#include "cli/report.h"

namespace pixlette::cli {

// Makes the thumbnails of the originals and tells the reporter what became of
// each, and of the --update records. Raises RunError, before any picture is
// read, when DEST cannot take the thumbnails.
void MakeThumbnails(std::vector<Original> originals, const Options& options, Reporter& reporter);

}  // namespace pixlette::cli
