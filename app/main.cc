// Pixlette: makes JPEG thumbnails of the photos of a folder.
// usage: pixlette [ORIGINALS [DEST]]
#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/qt_message_boxes.h"
#include "app/unit1.h"
#include "browse/file_list.h"
#include "core/errors.h"

namespace {

// Without a display Qt would abort with a plug-in trace; say it plainly.
bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// Every event goes through here; a handler's own guard has already shown what
// it met, so this only keeps a stray exception out of Qt's event dispatch.
class Application : public QApplication {
 public:
  Application(int& argc, char** argv, pixlette::MessageBoxes& boxes)
      : QApplication(argc, argv), boxes_(boxes) {}
  bool notify(QObject* receiver, QEvent* event) override {
    bool handled = false;
    pixlette::RunGuarded(boxes_, [&] { handled = QApplication::notify(receiver, event); });
    return handled;
  }

 private:
  pixlette::MessageBoxes& boxes_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before anything moves the current folder: relative folder texts are
  // taken below this one for as long as the program runs.
  pixlette::CaptureStartFolder();
  if (!HasDisplay()) {
    std::fprintf(stderr, "pixlette: no display to open the window on (DISPLAY is not set)\n");
    return 1;
  }
  pixlette::QtMessageBoxes boxes;
  Application app(argc, argv, boxes);
  QApplication::setApplicationName(QStringLiteral("Pixlette"));
  QApplication::setApplicationDisplayName(QStringLiteral("Pixlette"));
  QApplication::setApplicationVersion(QStringLiteral(PIXLETTE_VERSION));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/pixlette.png")));

  // Argument 0 is the executable's full path; then the first two arguments
  // of the command line, as their bytes.
  std::vector<std::string> arguments{QCoreApplication::applicationFilePath().toStdString()};
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  pixlette::RunGuarded(boxes, [&] {
    pixlette::TForm1 form(boxes, arguments);
    boxes.SetParent(&form);
    form.adjustSize();
    form.CentreOnDesktop();
    form.show();
    app.exec();
    boxes.SetParent(nullptr);
  });
  return 0;
}
