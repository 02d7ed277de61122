// The about box: the title picture, the version and the makers' details.
// Shown modally with exec(): centred on the desktop the first time, later
// where it was when last closed, with its controls as they were left.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pixlette {

// The about picture for a screen of this many device pixels to the pixel:
// 260 x 233 pixels whatever the screen, drawn at twice that size above 1x.
QPixmap AboutPicture(qreal device_pixel_ratio);

class TForm2 : public QDialog {
  Q_OBJECT
 public:
  // Created once, hidden, after the main window (parent), whose font it takes.
  explicit TForm2(QWidget* parent = nullptr);

  // Controls, in the box's declaration order.
  QFrame* Panel1;
  QLabel* Image1;
  QLabel* LblVersion;
  QPlainTextEdit* MemoMemo;
  QPushButton* OKButton;

  void OKButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  bool placed_ = false;
};

}  // namespace pixlette
