#include "app/group_box.h"

#include <QPainter>
#include <QStyle>

namespace pixlette {
namespace {

// The title starts this far in from the frame's left edge, with this much of
// the face's colour on either side of it.
constexpr int kTitleLeft = 8;
constexpr int kTitleGap = 1;

}  // namespace

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
  setFocusPolicy(Qt::NoFocus);
}

int TGroupBox::FrameTop() const { return fontMetrics().height() / 2; }

QRect TGroupBox::TitleRect() const {
  return {kTitleLeft, 0, fontMetrics().horizontalAdvance(title()), fontMetrics().height()};
}

void TGroupBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  const int top = FrameTop();
  // Etched: a shadow line, and a light one a pixel down and to the right.
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(r.left(), top, r.width() - 2, r.height() - top - 2);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(r.left() + 1, top + 1, r.width() - 2, r.height() - top - 2);

  if (title().isEmpty()) return;
  const QRect text = TitleRect();
  painter.fillRect(text.adjusted(-kTitleGap, 0, kTitleGap, 0), palette().color(QPalette::Button));
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
  painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title());
}

}  // namespace pixlette
