// The "ネール作成" button: a thumbnail of every selected original, written
// into the destination folder, then the values kept as a settings set.
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QStatusBar>
#include <QWindow>
#include <string>
#include <utility>

#include "app/failure_reason.h"
#include "app/unit1.h"
#include "batch/window_batch.h"
#include "browse/file_list.h"
#include "core/processors.h"

namespace pixlette {
namespace {

// While the batch runs the window keeps painting but takes no clicks, keys,
// or drops: they are dropped, not kept for afterwards, as nothing of what the
// user did meanwhile was seen on the screen. Three things are heard: Escape
// and the "終了" button stop the batch, and a close of the window asks
// whether to stop it and close.
class BusyWindow : public QObject {
 public:
  explicit BusyWindow(TForm1* form) : form_(form) {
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
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A box asking about the close is the user's to answer; the window
    // behind it is blocked by the box itself.
    if (QApplication::activeModalWidget()) return false;
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        // The button takes its click as any button does, and stops.
        if (watched == form_->btnEnd) return false;
        return Drop(event);
      case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) form_->StopBatch();
        return Drop(event);
      case QEvent::Close:
        // The system's close reaches the window's window first, a close in
        // code the window itself. Either way the window stays open for now:
        // asked to close, it closes once the photos under way are written.
        if (watched == form_ || watched == form_->windowHandle()) form_->CloseDuringBatch();
        return Drop(event);
      case QEvent::Wheel:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return Drop(event);
      default:
        return false;
    }
  }

 private:
  static bool Drop(QEvent* event) {
    event->ignore();
    return true;
  }

  TForm1* form_;
};

// A count of thumbnails as the boxes say it.
std::string Thumbnails(int count) { return "サムネールを " + std::to_string(count) + " 枚"; }

}  // namespace

void TForm1::StopBatch() {
  if (batch_running_) stop_batch_ = true;
}

bool TForm1::CloseDuringBatch() {
  if (asking_to_close_ || close_after_batch_) return close_after_batch_;
  asking_to_close_ = true;
  const bool close = boxes_.ShowQuestion("ネール作成を中止して終了しますか？");
  asking_to_close_ = false;
  if (close && batch_running_) {
    close_after_batch_ = true;
    StopBatch();
  }
  return close;
}

std::string TForm1::BatchEndText(const BatchResult& result) const {
  std::string text;
  if (!result.failures.empty()) {
    text = "次のファイルのサムネールは作成できませんでした:\n";
    for (const BatchFailure& failure : result.failures) {
      text += failure.name + ": " + FailureReason(failure.error) + "\n";
    }
    text += "\n";
  }
  if (result.stopped) {
    return text + "ネール作成を中止しました。" + Thumbnails(result.written) + "作成しました。";
  }
  return text + "作成しました。";
}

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
  request.format = &CheckedFormat();
  request.metadata = CheckedMetadata();
  request.go_on = SkipErrors1->isChecked();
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
  hooks.stop = &stop_batch_;

  BatchResult result;
  std::exception_ptr failed;
  {
    // The cursor comes back, the status bar is cleared and the window takes
    // input again on every path, before any box is shown.
    BusyWindow busy(this);
    struct Running {
      TForm1* form;
      ~Running() {
        form->StatusBar1->clearMessage();
        form->batch_running_ = false;
        form->stop_batch_ = false;
      }
    } running{this};
    batch_running_ = true;
    try {
      result = RunBatchWalk(request, hooks, ProcessorCount());
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (std::exchange(close_after_batch_, false)) {
    // The user is leaving: an error is told, the settings are saved as after
    // any batch, and the window closes.
    if (failed) {
      boxes_.ShowError(ErrorBoxText(failed));
    } else if (result.selected != 0) {
      RunGuarded(boxes_, [this] { SaveSettingsSet(); });
    }
    close();
    return;
  }
  if (failed) std::rethrow_exception(failed);
  if (result.selected != 0) {
    SaveSettingsSet();
    boxes_.ShowInfo(BatchEndText(result));
  } else {
    boxes_.ShowInfo("オリジナル画像を選択してください。");
  }
  lstNailFile->Reread();
  lstOrgFile->Reread();
}

}  // namespace pixlette
