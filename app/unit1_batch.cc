// The "ネール作成" button: a thumbnail of every selected original, written
// into the destination folder, then the values kept as a settings set.
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QStatusBar>
#include <string>
#include <utility>

#include "app/unit1.h"
#include "batch/window_batch.h"
#include "browse/file_list.h"
#include "core/processors.h"

namespace pixlette {
namespace {

// While the batch runs the window keeps painting but takes no clicks, keys
// close requests or drops: they are dropped, not kept for afterwards, as nothing
// of what the user did meanwhile was seen on the screen.
class BusyWindow : public QObject {
 public:
  BusyWindow() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    qApp->installEventFilter(this);
  }
  ~BusyWindow() override {
    qApp->removeEventFilter(this);
    QApplication::restoreOverrideCursor();
  }
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

  // Lets the window repaint (and the system talk to it) between two looks at
  // the workers.
  static void Breathe() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::Close:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        event->ignore();
        return true;
      default:
        return false;
    }
  }
};

}  // namespace

void TForm1::btnCreateNailClick() {
  const FileList& originals = lstOrgFile->List();
  BatchRequest request;
  // The originals are read from the folder their list was read from: the
  // entries are that folder's, also when the field names a pattern or a folder
  // the list could not enter. A relative destination is taken below the
  // folder the program was started in, as the list takes it.
  request.originals_dir = originals.Folder();
  request.thumbnails_dir = ResolveFolderText(txtNailDir->text().toStdString());
  request.prefix = txtBefore->text().toStdString();
  request.quality = SpnQuality->Value();
  request.size_x_text = txtSizeX->text().toStdString();
  request.size_y_text = txtSizeY->text().toStdString();
  request.auto_orient = AutoOrient1->isChecked();
  request.draw = CheckedDrawing();
  request.every_format = AllFormats1->isChecked();
  for (int i = 0; i < originals.Count(); ++i) {
    request.entries.push_back({originals.Name(i), originals.Selected(i)});
  }

  BatchHooks hooks;
  hooks.before_load = [this] { imgPrev->hide(); };
  hooks.loaded = [this](PictureFile&& picture) { imgPrevPicture = std::move(picture); };
  hooks.progress = [this](int done, int total) {
    StatusBar1->showMessage(QStringLiteral("%1 / %2").arg(done).arg(total));
  };
  hooks.idle = &BusyWindow::Breathe;

  int selected_count;
  {
    // The cursor comes back, and the status bar is cleared, on every path,
    // before any box is shown.
    BusyWindow busy;
    struct ClearStatus {
      QStatusBar* bar;
      ~ClearStatus() { bar->clearMessage(); }
    } clear_status{StatusBar1};
    selected_count = RunBatch(request, hooks, ProcessorCount());
  }
  if (selected_count != 0) {
    SaveSettingsSet();
    boxes_.ShowInfo("作成しました。");
  } else {
    boxes_.ShowInfo("オリジナル画像を選択してください。");
  }
  lstNailFile->Reread();
  lstOrgFile->Reread();
}

}  // namespace pixlette
