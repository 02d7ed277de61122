#include "app/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace pixlette {
namespace {

QScreen* ScreenOf(const QWidget* window) {
  QScreen* screen = window->screen();
  return screen ? screen : QGuiApplication::primaryScreen();
}

void MoveCentred(QWidget* window, const QMargins& frame) {
  const QScreen* screen = ScreenOf(window);
  if (!screen) return;
  const QPoint corner = CentredFramePosition(screen->availableGeometry(), window->size(), frame);
  // The client area's corner: move() would take the frame's corner for a
  // window not yet created but the client area's for one whose frame is not
  // known yet, so the client area is placed, which means the same for both.
  window->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), window->size()));
}

// Centres its window once more when its window manager has told the frame,
// which comes with one of the first events after the window is shown.
class Recentre : public QObject {
 public:
  Recentre(QWidget* window, const QMargins& assumed)
      : QObject(window), window_(window), assumed_(assumed) {
    window->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::UpdateRequest:
      case QEvent::WindowActivate:
        break;
      default:
        return false;
    }
    const QMargins frame = FrameMargins(window_);
    if (!window_->isVisible() || frame.isNull()) return false;
    window_->removeEventFilter(this);
    if (frame != assumed_) MoveCentred(window_, frame);
    deleteLater();
    return false;
  }

 private:
  QWidget* window_;
  QMargins assumed_;
};

}  // namespace

QPoint CentredFramePosition(const QRect& available, const QSize& client, const QMargins& frame) {
  const QSize outer = client.grownBy(frame);
  return {available.left() + std::max(0, (available.width() - outer.width()) / 2),
          available.top() + std::max(0, (available.height() - outer.height()) / 2)};
}

QMargins FrameMargins(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

void CentreOnScreen(QWidget* window, const QWidget* like) {
  QMargins frame = FrameMargins(window);
  if (frame.isNull() && like) frame = FrameMargins(like);
  MoveCentred(window, frame);
  new Recentre(window, frame);
}

}  // namespace pixlette
