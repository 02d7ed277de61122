// Folders and files dropped from a file manager, and files named on the
// command line: the originals folder opened on them, the files selected.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/unit1.h"
#include "browse/dropped_paths.h"
#include "core/folder_listing.h"
#include "core/paths.h"
#include "formats/decoder.h"

namespace pixlette {
namespace {

// Takes every drag that carries addresses, wherever on the window it ends,
// before a field could type them in as text. The destination field takes a
// folder for the destination; everything else opens the originals.
class DropFilter : public QObject {
 public:
  explicit DropFilter(TForm1* form) : QObject(form), form_(form) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!drag->mimeData()->hasUrls()) return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls()) return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // Addresses of other machines are passed by; the file names are
        // kept as their bytes.
        std::vector<std::string> paths;
        for (const QUrl& url : drop->mimeData()->urls()) {
          if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
        }
        form_->DropPaths(paths, watched == form_->txtNailDir);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  TForm1* form_;
};

}  // namespace

void TForm1::AcceptDrops() {
  auto* filter = new DropFilter(this);
  setAcceptDrops(true);
  installEventFilter(filter);
  // The fields (the set name's and the quality's included) would take the
  // addresses as text.
  for (QLineEdit* field : findChildren<QLineEdit*>()) field->installEventFilter(filter);
}

void TForm1::DropPaths(const std::vector<std::string>& paths, bool on_destination) {
  RunGuarded(boxes_, [&] {
    const DroppedPaths dropped = ReadDroppedPaths(paths);
    switch (dropped.kind) {
      case DroppedPaths::Kind::kNothing:
        return;
      case DroppedPaths::Kind::kFolder:
        if (on_destination) {
          Assign(txtNailDir, dropped.folder);
          lstNailFile->ChangePath(dropped.folder);
        } else {
          OpenOriginalsFolder(dropped.folder);
        }
        return;
      case DroppedPaths::Kind::kFiles:
        OpenOriginalsFolder(dropped.folder);
        SelectOriginals(dropped.names);
        return;
    }
  });
}

void TForm1::OpenOriginalsFolder(const std::string& folder) {
  Assign(txtOrgDir, folder);
  lstOrgFile->ChangePath(folder);
  Assign(txtNailDir, folder);
}

// A photo of a format the forerunner's list leaves out (a HEIC from a
// phone), named or dropped while "すべての画像形式(E)" is off, checks that item,
// as the user asked for that very file: it is then listed and selected.
// Other files the list does not show (another mask) are not selected; with
// none selected the preview is hidden.
void TForm1::SelectOriginals(const std::vector<std::string>& names) {
  // The first showing reads the list; selecting before it would be undone.
  lstOrgFile->List().SetWindowCreated();
  const bool jpeg_list = lstOrgFile->List().Mask() == OriginalsMask(false);
  const auto listed_only_with_every_format = [](const std::string& name) {
    return !MatchesMask(name, OriginalsMask(false)) && MatchesMask(name, OriginalsMask(true));
  };
  if (!AllFormats1->isChecked() && jpeg_list &&
      std::any_of(names.begin(), names.end(), listed_only_with_every_format)) {
    AllFormats1->setChecked(true);
    lstOrgFile->SetMask(OriginalsMask(true));
  }
  lstOrgFile->SelectNames(names);
  ShowPreview(lstOrgFile);
}

bool TForm1::TakeFileArguments() {
  if (arguments_.size() < 2 || arguments_[1].empty()) return false;
  const auto absolute = [](const std::string& path) {
    return LexicallyAbsolute(path, StartFolder());
  };
  if (!IsRegularFile(absolute(arguments_[1]))) return false;
  // "Open with" hands over every file chosen: those of the first one's folder
  // are selected, as in a drop.
  std::vector<std::string> paths;
  for (size_t i = 1; i < arguments_.size(); ++i) {
    if (!arguments_[i].empty()) paths.push_back(absolute(arguments_[i]));
  }
  const DroppedPaths dropped = ReadDroppedPaths(paths);
  OpenOriginalsFolder(dropped.folder);
  start_selection_ = dropped.names;
  return true;
}

void TForm1::SelectStartOriginals() { SelectOriginals(std::exchange(start_selection_, {})); }

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (!start_selection_.empty()) Guarded(&TForm1::SelectStartOriginals);
}

}  // namespace pixlette
