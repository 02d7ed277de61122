// A group frame drawn the Windows way: the etched frame's top line runs
// through the middle of the title, which stands on it over a gap, so that the
// controls placed inside keep the room the layout gives them. (Qt's styles
// put the title above the frame, whose line then falls among the controls.)
#pragma once

#include <QGroupBox>

namespace pixlette {

class TGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  TGroupBox(const QString& title, QWidget* parent);

  // The frame's top line, in the box's own coordinates: half the title's
  // height down.
  int FrameTop() const;
  // Where the title is drawn, in the box's own coordinates.
  QRect TitleRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace pixlette
