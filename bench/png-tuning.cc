// bench/desktop-bench.sh's trial of the PNG encoder's tunings: each
// photograph drawn once as its large thumbnail-cache entry is drawn
// (256 pixels a side, an alpha sample a pixel), then every entry encoded with
// each zlib level and row filter, the best of five rounds of the encoder's
// processor time and the bytes of all the files.
//
//   png_tuning PHOTO...
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "desktop/desktop_thumbnail.h"
#include "formats/picture_file.h"
#include "formats/png_encoder.h"

namespace {

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pixlette;
  std::vector<RgbImage> entries;
  for (int i = 1; i < argc; ++i) {
    const PictureFile picture =
        PictureFile::Load(argv[i], RealDisk(), nullptr, PictureReading::kByContent);
    entries.push_back(DrawDesktopThumbnail(picture, 256));
  }
  const char* const kFilters[] = {"libpng's choice", "none", "sub", "up", "average", "Paeth"};
  std::printf("| zlib level | row filter | encode, %zu entries | bytes |\n|---|---|---|---|\n",
              entries.size());
  const PngTuning defaults;
  for (const int level : {1, 2, 3, 6}) {
    for (int filter = -1; filter <= 4; ++filter) {
      PngTuning tuning;
      tuning.compression = level;
      tuning.filter = filter;
      tuning.always_alpha = true;
      size_t bytes = 0;
      double best = 1e300;
      for (int round = 0; round < 5; ++round) {
        const double start = ProcessorSeconds();
        bytes = 0;
        for (const RgbImage& entry : entries) bytes += EncodePng(entry, {}, {}, tuning).size();
        best = std::min(best, ProcessorSeconds() - start);
      }
      const bool chosen = level == defaults.compression && filter == defaults.filter;
      std::printf("| %d | %s%s | %.1f ms | %zu |\n", level, kFilters[filter + 1],
                  chosen ? " (the default)" : "", best * 1e3, bytes);
    }
  }
}
