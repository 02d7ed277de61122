// Times the window's "ネール作成" on a folder of photographs: the main window
// offscreen, every original selected, the button's handler run as a click
// runs it. Prints the seconds of each round, one a line: the wall-clock time,
// then the processor time of every thread of the process.
//
//   window_batch_bench PHOTOS OUT ROUNDS [ITEM,...]
//
// ITEM: smooth, upright, crop or every-format, the options menu's items
// checked (none: the forerunner's drawing).
#include <QApplication>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/unit1.h"
#include "browse/file_list.h"
#include "core/message_boxes.h"

namespace {

// The boxes a batch ends with, said on standard error instead of shown.
class PrintedBoxes : public pixlette::MessageBoxes {
 public:
  void ShowError(const std::string& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
    failed = true;
  }
  void ShowInfo(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  bool ShowQuestion(const std::string&) override { return false; }
  bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: window_batch_bench PHOTOS OUT ROUNDS [ITEM,...]\n");
    return 2;
  }
  pixlette::CaptureStartFolder();  // relative folders are taken below this one
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  // The settings file the batch saves goes beside a program folder of its own.
  const std::filesystem::path program =
      std::filesystem::temp_directory_path() / ("window-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(program);
  PrintedBoxes boxes;
  pixlette::TForm1 form(boxes, {(program / "pixlette").string(), argv[1], argv[2]});
  form.show();
  const std::string items = argc == 5 ? std::string(",") + argv[4] + "," : "";
  for (auto [name, item] : {std::pair{",smooth,", form.Smooth1},
                            std::pair{",upright,", form.AutoOrient1},
                            std::pair{",crop,", form.Crop1},
                            std::pair{",every-format,", form.AllFormats1}}) {
    if (items.find(name) != std::string::npos) item->trigger();
  }
  const int rounds = std::atoi(argv[3]);
  for (int round = 0; round < rounds && !boxes.failed; ++round) {
    form.btnAllFile->click();
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    form.btnCreateNail->click();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    std::printf("%.3f %.3f\n", took.count(), cpu);
    std::fflush(stdout);
  }
  std::filesystem::remove_all(program);
  return boxes.failed ? 1 : 0;
}
