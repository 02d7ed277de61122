// Times the window's "ネール作成" on a folder of photographs: the main window
// offscreen, every original selected, the button's handler run as a click
// runs it. Prints the seconds of each round, one a line: the wall-clock time,
// then the processor time of every thread of the process.
//
//   window_batch_bench PHOTOS OUT ROUNDS [ITEM,...] [STOP]
//
// ITEM: an item of the options menu checked: smooth, upright, crop,
// every-format, skip (go on past bad files), webp or avif (the format),
// keep or public (the metadata); none: the forerunner's drawing and file.
// STOP: seconds after the click at which Escape is pressed; each line then
// also gives the seconds from that moment to the box that ends the batch,
// and the thumbnails it says were made.
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/unit1.h"
#include "browse/file_list.h"
#include "core/message_boxes.h"

namespace {

using Clock = std::chrono::steady_clock;

// The boxes a batch ends with, said on standard error instead of shown; the
// moment the information box came.
class PrintedBoxes : public pixlette::MessageBoxes {
 public:
  void ShowError(const std::string& text) override {
    std::fprintf(stderr, "error: %s\n", text.c_str());
    failed = true;
  }
  void ShowInfo(const std::string& text) override {
    told = Clock::now();
    last_info = text;
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  bool ShowQuestion(const std::string&) override { return false; }
  bool failed = false;
  Clock::time_point told;
  std::string last_info;
};

// The number before "枚" in a stopped batch's notice; -1 when there is none.
int MadeCount(const std::string& notice) {
  const size_t unit = notice.find(" 枚");
  if (unit == std::string::npos) return -1;
  size_t start = notice.rfind(' ', unit - 1);
  return std::atoi(notice.substr(start + 1, unit - start - 1).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: window_batch_bench PHOTOS OUT ROUNDS [ITEM,...] [STOP]\n");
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
  const std::string items = argc >= 5 ? std::string(",") + argv[4] + "," : "";
  for (auto [name, item] :
       {std::pair{",smooth,", form.Smooth1}, std::pair{",upright,", form.AutoOrient1},
        std::pair{",crop,", form.Crop1}, std::pair{",every-format,", form.AllFormats1},
        std::pair{",skip,", form.SkipErrors1}, std::pair{",webp,", form.FormatWebp1},
        std::pair{",avif,", form.FormatAvif1}, std::pair{",keep,", form.MetadataKeep1},
        std::pair{",public,", form.MetadataPublic1}}) {
    if (items.find(name) != std::string::npos) item->trigger();
  }
  const double stop_after = argc == 6 ? std::atof(argv[5]) : 0;
  const int rounds = std::atoi(argv[3]);
  for (int round = 0; round < rounds && !boxes.failed; ++round) {
    form.btnAllFile->click();
    const auto start = Clock::now();
    const std::clock_t cpu_start = std::clock();
    // The key is pressed when the timer is due; the window sees it when the
    // batch next lets it look, as it would see a key of the keyboard.
    const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(stop_after));
    QTimer key;
    key.setSingleShot(true);
    key.setTimerType(Qt::PreciseTimer);
    QObject::connect(&key, &QTimer::timeout, &form, [&form] {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(form.txtBefore, &press);
    });
    if (stop_after > 0) key.start(static_cast<int>(stop_after * 1000));
    form.btnCreateNail->click();
    key.stop();
    const std::chrono::duration<double> took = Clock::now() - start;
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    if (stop_after > 0) {
      const std::chrono::duration<double> answered = boxes.told - due;
      std::printf("%.3f %.3f %.3f %d\n", took.count(), cpu, answered.count(),
                  MadeCount(boxes.last_info));
    } else {
      std::printf("%.3f %.3f\n", took.count(), cpu);
    }
    std::fflush(stdout);
  }
  std::filesystem::remove_all(program);
  return boxes.failed ? 1 : 0;
}
