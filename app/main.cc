// Pixlette: makes JPEG thumbnails of the photos of a folder.
// usage: pixlette [ORIGINALS [DEST]]
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/qt_message_boxes.h"
#include "app/unit1.h"
#include "browse/file_list.h"
#include "core/errors.h"

namespace {

// Without a display Qt would abort with a plug-in trace; say it plainly. Only
// the environment can name a display or a platform: "-display" and
// "-platform" on the command line are folders for the window, not options.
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
  pixlette::CommandLine command_line(argc, argv);
  pixlette::QtMessageBoxes boxes;
  Application app(command_line.ToolkitArgc(), command_line.ToolkitArgv(), boxes);
  QApplication::setApplicationName(QStringLiteral("Pixlette"));
  QApplication::setApplicationDisplayName(QStringLiteral("Pixlette"));
  QApplication::setApplicationVersion(QStringLiteral(PIXLETTE_VERSION));
  // The desktop entry's name, by which a desktop ties the window to it.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.pixlette.Pixlette"));
  QIcon icon;
  for (const QString& name : QDir(QStringLiteral(":/icons")).entryList()) {
    icon.addFile(QStringLiteral(":/icons/") + name);
  }
  QApplication::setWindowIcon(icon);

  const std::vector<std::string> arguments =
      command_line.WindowArguments(QCoreApplication::applicationFilePath().toStdString());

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
