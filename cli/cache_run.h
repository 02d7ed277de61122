// pixlette-batch --thumbnail-cache: each original's thumbnail put into the
// cache that file managers share, where they find it as if they had made it.
#pragma once

#include <vector>

#include "cli/options.h"
#include "cli/originals.h"
#include "cli/report.h"

namespace pixlette::cli {

// Makes the cache entry of each original that has none current, on --jobs
// threads, and tells the reporter what became of each. An original whose
// current entry is there is up to date; one that the cache records as
// failed before, as it is now, is skipped; an original inside the cache
// folder is left out. A picture that cannot be read as one gets its failure
// entry, and a file that cannot be opened or read fails without one (a
// later run tries it again). Raises RunError, before any picture is read,
// when the cache folder cannot be told or made, or cannot be written.
void FillThumbnailCache(std::vector<Original> originals, const Options& options,
                        Reporter& reporter);

}  // namespace pixlette::cli
