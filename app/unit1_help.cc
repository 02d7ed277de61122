// The help menu: the help file and the about box.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <filesystem>

#include "app/unit1.h"
#include "core/errors.h"
#include "core/paths.h"

extern char** environ;

namespace pixlette {
namespace {

// How long xdg-open is watched for its answer. It fails at once when nothing
// opens the file; a desktop's own opener hands the file on and returns at
// once; only a browser it starts itself keeps it running, and then the
// manual is on the screen.
constexpr int kLauncherAnswerMs = 3000;

// Waits for a launcher left running in the background, so that it leaves no
// dead process behind when it ends.
void ReapLater(pid_t pid) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pid] {
    int status;
    if (::waitpid(pid, &status, WNOHANG) != 0) timer->deleteLater();
  });
  timer->start(1000);
}

// Runs xdg-open on the file: true when it opened it or is still at it after a
// while, false when it failed; nullopt when there is no xdg-open to run.
std::optional<bool> RunXdgOpen(const QString& path) {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (program.isEmpty()) return std::nullopt;
  const QByteArray program_bytes = QFile::encodeName(program);
  const QByteArray path_bytes = QFile::encodeName(path);
  char* argv[] = {const_cast<char*>(program_bytes.constData()),
                  const_cast<char*>(path_bytes.constData()), nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, program_bytes.constData(), nullptr, nullptr, argv, environ) != 0) {
    return false;
  }
  QElapsedTimer watched;
  watched.start();
  for (;;) {
    int status;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ended < 0) return true;  // reaped elsewhere: its answer is gone
    if (watched.elapsed() >= kLauncherAnswerMs) {
      ReapLater(pid);
      return true;
    }
    // The window keeps painting; what the user does meanwhile waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    QThread::msleep(20);
  }
}

// The desktop's viewer for a local file: xdg-open, whose answer tells when
// nothing opens the file, or where there is none Qt's own search for a
// browser. True when the file was handed on.
bool OpenWithDesktop(const QUrl& url) {
  if (const std::optional<bool> opened = RunXdgOpen(url.toLocalFile())) return *opened;
  return QDesktopServices::openUrl(url);
}

bool Open(const std::function<bool(const QUrl&)>& opener, const std::string& path) {
  const QUrl url =
      QUrl::fromLocalFile(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath());
  return opener ? opener(url) : OpenWithDesktop(url);
}

// A path as the error box names it, for the user to open by hand.
std::string Shown(const std::string& path) {
  return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

// A compiled help file beside the program is opened when there is one and
// something takes it; otherwise the program's own manual. When neither can be
// opened the error box names the file, so that the user can open it by hand.
void TForm1::Help2Click() {
  const std::string help_file = ProgramDir + "Pixlette.chm";
  const bool has_help_file = QFileInfo(QFile::decodeName(help_file.c_str())).isFile();
  if (has_help_file && Open(OpenDocument, help_file)) return;
  const std::string manual = ManualPath(ProgramDir);
  if (!manual.empty() && Open(OpenDocument, manual)) return;
  if (!manual.empty() || has_help_file) {
    throw Exception("ヘルプ " + Shown(manual.empty() ? help_file : manual) +
                    " を開くプログラムが見つかりません");
  }
  throw Exception(
      "ヘルプ " +
      Shown(ProgramDir.empty() ? help_file : ProgramDir + kInstalledHelpDir + "/index.html") +
      " が見つかりません");
}

void TForm1::About1Click() { Form2->exec(); }

}  // namespace pixlette
