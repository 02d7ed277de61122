// How long a click in a file list takes to show a photograph in the preview:
// the load, the fit into 128 x 128, the thumbnail's decode and sampling, and
// the pixmap the preview label shows; and, separately, the decode alone. The
// preview is timed as the window draws it with the options menu all unchecked
// (preview/), with smooth checked (preview-smooth/), and with smooth, upright
// and fill the box checked (preview-options/).
//
//   preview_bench FILE... [--benchmark_repetitions=5 ...]
//   preview_bench --once FILE [smooth|options]   one preview, for /usr/bin/time -v
//
// bench/preview-bench.sh builds it, makes its photographs and runs both.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "browse/preview.h"
#include "formats/picture_file.h"
#include "thumbnail/make_thumbnail.h"

namespace {

using namespace pixlette;

constexpr int kBox = 128;

// The options menu's drawing items.
struct Checked {
  bool smooth = false;
  bool upright = false;
  bool crop = false;
};

QPixmap Preview(const std::string& path, Checked checked = {}) {
  const PictureFile picture = PictureFile::Load(path, RealDisk(), nullptr,
                                                WindowReading(path, false));
  DrawOptions draw;
  if (checked.smooth) draw.SetSmooth();
  draw.crop = checked.crop;
  return QPixmap::fromImage(DrawPreview(picture, {kBox, kBox}, checked.upright, draw));
}

void BM_Preview(benchmark::State& state, const std::string& path, Checked checked) {
  for (auto _ : state) {
    QPixmap pixmap = Preview(path, checked);
    benchmark::DoNotOptimize(pixmap);
  }
}

void BM_DecodeOnly(benchmark::State& state, const std::string& path) {
  const PictureFile picture = PictureFile::Load(path);
  const ThumbSize size = FitThumbnailToBox(kBox, kBox, picture.Width(), picture.Height());
  for (auto _ : state) {
    RgbImage image = DecodeStretched(picture, size.width, size.height);
    benchmark::DoNotOptimize(image);
  }
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  if ((argc == 3 || argc == 4) && !std::strcmp(argv[1], "--once")) {
    Checked checked;
    if (argc == 4) {
      checked.smooth = true;
      checked.upright = checked.crop = !std::strcmp(argv[3], "options");
    }
    const QPixmap pixmap = Preview(argv[2], checked);
    std::printf("%s: %dx%d\n", argv[2], pixmap.width(), pixmap.height());
    return 0;
  }
  // The files are the arguments that are not Google Benchmark's flags.
  std::vector<char*> flags{argv[0]};
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strncmp(argv[i], "--", 2)) {
      flags.push_back(argv[i]);
    } else {
      files.emplace_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr,
                 "usage: preview_bench FILE... [benchmark flags] | --once FILE [smooth|options]\n");
    return 2;
  }
  for (const std::string& file : files) {
    benchmark::RegisterBenchmark(("preview/" + BaseName(file)).c_str(), BM_Preview, file,
                                 Checked{})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("preview-smooth/" + BaseName(file)).c_str(), BM_Preview, file,
                                 Checked{true, false, false})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("preview-options/" + BaseName(file)).c_str(), BM_Preview, file,
                                 Checked{true, true, true})
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("decode/" + BaseName(file)).c_str(), BM_DecodeOnly, file)
        ->Unit(benchmark::kMillisecond);
  }
  int flag_count = static_cast<int>(flags.size());
  benchmark::Initialize(&flag_count, flags.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
