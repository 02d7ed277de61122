// Runs the thumbnail pipeline of one batch over the files given: load, decode
// and sample into the fitted size, encode, save. Prints the wall time and the
// peak resident memory, so that a script can set them beside djpeg's.
//
// usage: codec_bench [--no-skip] [--box WxH] [--quality Q] OUTDIR FILE...
//        codec_bench --verify FILE...
// --verify checks, untimed, that the row-skipping decode gives every file's
// thumbnails byte for byte as a decode of every row does, at several boxes.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/errors.h"
#include "formats/jpeg_codec.h"
#include "formats/jpeg_encoder.h"
#include "formats/picture_file.h"
#include "thumbnail/geometry.h"
#include "thumbnail/thumbnail_file.h"

namespace {

// Compares the skipping decode with the full one for each file and box.
int Verify(int count, char** files) {
  using namespace pixlette;
  const int boxes[][2] = {{128, 128}, {400, 300}, {64, 48}, {300, 8}, {7, 300}};
  int mismatches = 0;
  for (int f = 0; f < count; ++f) {
    const PictureFile picture = PictureFile::Load(files[f]);
    for (const auto& box : boxes) {
      const auto [tw, th] = FitToBox(box[0], box[1], picture.Width(), picture.Height());
      const auto fast = jpeg::DecodeStretched(picture.Data(), tw, th);
      const auto full = jpeg::DecodeStretched(picture.Data(), tw, th, jpeg::RowSkipping::kNever);
      if (fast.pixels != full.pixels) {
        std::printf("MISMATCH %s at %dx%d\n", files[f], tw, th);
        ++mismatches;
      }
    }
  }
  std::printf("verified %d files x %zu boxes: %d mismatches\n", count, std::size(boxes),
              mismatches);
  return mismatches == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pixlette;
  if (argc > 1 && !std::strcmp(argv[1], "--verify")) return Verify(argc - 2, argv + 2);
  bool skip = true;
  int mw = 128, mh = 128, quality = 80;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--no-skip")) {
      skip = false;
    } else if (!std::strcmp(argv[i], "--box") && i + 1 < argc) {
      std::sscanf(argv[++i], "%dx%d", &mw, &mh);
    } else if (!std::strcmp(argv[i], "--quality") && i + 1 < argc) {
      quality = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc - i < 2) {
    std::fprintf(stderr,
                 "usage: codec_bench [--no-skip] [--box WxH] [--quality Q] OUTDIR FILE...\n");
    return 2;
  }
  const std::string out_dir = argv[i++];
  const auto start = std::chrono::steady_clock::now();
  int failures = 0;
  for (; i < argc; ++i) {
    const std::string path = argv[i];
    try {
      const PictureFile picture = PictureFile::Load(path);
      if (picture.Width() == 0 || picture.Height() == 0) continue;
      const auto [tw, th] = FitToBox(mw, mh, picture.Width(), picture.Height());
      const RgbImage image =
          skip ? DecodeStretched(picture, tw, th)
               : jpeg::DecodeStretched(picture.Data(), tw, th, jpeg::RowSkipping::kNever);
      const std::string name = path.substr(path.rfind('/') + 1);
      SaveThumbnailFile(out_dir + "/tny" + name, EncodeJpeg(image, quality));
    } catch (const Exception& e) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), e.Message().c_str());
      ++failures;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("pipeline %.3f s, peak RSS %.1f MiB\n", seconds, usage.ru_maxrss / 1024.0);
  return failures == 0 ? 0 : 1;
}
