// The help menu: the help file and the about box.
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>

#include "app/unit1.h"
#include "core/paths.h"

namespace pixlette {
namespace {

bool Open(const std::function<bool(const QUrl&)>& opener, const std::string& path) {
  const QUrl url =
      QUrl::fromLocalFile(QFileInfo(QFile::decodeName(path.c_str())).absoluteFilePath());
  return opener ? opener(url) : QDesktopServices::openUrl(url);
}

}  // namespace

// A compiled help file beside the program is opened when there is one and
// something takes it; otherwise the program's own manual. Nothing is said
// when neither can be opened.
void TForm1::Help2Click() {
  const std::string help_file = ProgramDir + "Pixlette.chm";
  if (QFileInfo(QFile::decodeName(help_file.c_str())).isFile() && Open(OpenDocument, help_file)) {
    return;
  }
  const std::string manual = ManualPath(ProgramDir);
  if (!manual.empty()) Open(OpenDocument, manual);
}

void TForm1::About1Click() { Form2->exec(); }

}  // namespace pixlette
