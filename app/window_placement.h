// Where the program's windows appear: centred on the screen, frame included.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace pixlette {

// The top-left corner of a window's frame that centres the frame in the
// available area: the client size and the frame's margins together, never
// above or left of the area.
QPoint CentredFramePosition(const QRect& available, const QSize& client, const QMargins& frame);

// The margins of a top-level window's frame, once its window manager has
// told them; empty before.
QMargins FrameMargins(const QWidget* window);

// Centres a top-level window, frame included, on the available area of its
// screen. A window manager frames a window only when it is shown, so until
// then the frame of `like` (a window already framed, or none) stands in, and
// the window is centred once more as soon as its own frame is known.
void CentreOnScreen(QWidget* window, const QWidget* like = nullptr);

}  // namespace pixlette
