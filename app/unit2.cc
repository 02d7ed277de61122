#include "app/unit2.h"

#include <QKeyEvent>
#include <QScreen>
#include <QStringList>
#include <algorithm>

namespace pixlette {
namespace {

constexpr int kClientWidth = 373;
constexpr int kClientHeight = 260;

const QString kVersion = QStringLiteral("Version " PIXLETTE_VERSION);

template <class Widget>
Widget* Place(Widget* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

}  // namespace

QPixmap AboutPicture(qreal device_pixel_ratio) {
  // Drawn at twice the size too, for a screen of two device pixels or more
  // to the pixel, where the 1x picture would be blown up soft.
  QPixmap picture(device_pixel_ratio > 1 ? QStringLiteral(":/about@2x.png")
                                         : QStringLiteral(":/about.png"));
  if (device_pixel_ratio > 1) picture.setDevicePixelRatio(2);
  return picture;
}

TForm2::TForm2(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  // The desktop puts the program's name after it.
  setWindowTitle(QStringLiteral("バージョン情報"));
  setFixedSize(kClientWidth, kClientHeight);
  if (parent) setFont(parent->font());
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Button);

  // A lowered outer bevel around a raised inner one: an etched frame.
  Panel1 = Place(new QFrame(this), 8, 8, 361, 249);
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Panel1->setMidLineWidth(0);

  // Drawn as it is, from its top-left corner; the label is narrower than the
  // picture, so the picture's last columns are cut off.
  Image1 = Place(new QLabel(Panel1), 8, 8, 257, 233);
  Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1->setPixmap(AboutPicture(devicePixelRatioF()));

  LblVersion = Place(new QLabel(kVersion, Panel1), 168, 48, 88, 13);
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  mono.setStyleHint(QFont::Monospace);
  mono.setFixedPitch(true);
  mono.setPixelSize(13);
  LblVersion->setFont(mono);
  QPalette version = LblVersion->palette();
  version.setColor(QPalette::WindowText, Qt::black);
  version.setColor(QPalette::Window, Qt::white);
  LblVersion->setPalette(version);
  LblVersion->setAutoFillBackground(true);

  // Each line reads as one, and keeps a margin from the frame: the design's
  // face set "      Version 1.1" narrower than this one's 83 pixels, so the
  // memo starts 3 pixels left of the design's place, 4 after the picture, and
  // ends 6 before the panel's inner edge; no line is ever wrapped.
  MemoMemo = Place(new QPlainTextEdit(Panel1), 269, 40, 84, 193);
  MemoMemo->setPlainText(QStringList{
      QStringLiteral("Pixlette"),
      QStringLiteral("      ") + kVersion,
      QString(),
      QStringLiteral("Copyright (C)"),
      QStringLiteral("      2026 作者"),
      QString(),
      QStringLiteral("Homepage"),
      QStringLiteral("pixlette.org"),
      QStringLiteral("/"),
  }
                             .join(QLatin1Char('\n')));
  MemoMemo->setReadOnly(true);
  MemoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoMemo->setFrameShape(QFrame::NoFrame);
  MemoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MemoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  MemoMemo->document()->setDocumentMargin(0);
  QPalette memo = MemoMemo->palette();
  memo.setColor(QPalette::Base, memo.color(QPalette::Button));
  MemoMemo->setPalette(memo);
  // Tab passes it by; a click still puts the focus there.
  MemoMemo->setFocusPolicy(Qt::ClickFocus);

  // On the box itself, above the panel's upper right corner and the memo.
  OKButton = Place(new QPushButton(QStringLiteral("OK"), this), 279, 20, 82, 25);
  OKButton->setDefault(true);
  Panel1->setFocusPolicy(Qt::NoFocus);
  connect(OKButton, &QPushButton::clicked, this, [this] {
    setResult(QDialog::Accepted);
    OKButtonClick();
  });
}

void TForm2::OKButtonClick() { close(); }

void TForm2::keyPressEvent(QKeyEvent* event) {
  // Escape closes the box wherever the focus is, as the close box does.
  // Enter in the memo is the memo's, not the default button's.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    close();
    return;
  }
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && focusWidget() == MemoMemo) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TForm2::showEvent(QShowEvent* event) {
  // Runs before the window is mapped; once moved, Qt leaves the place alone.
  if (!placed_ && !event->spontaneous()) {
    placed_ = true;
    if (const QScreen* desktop = screen()) {
      const QRect area = desktop->availableGeometry();
      move(area.left() + std::max(0, (area.width() - frameGeometry().width()) / 2),
           area.top() + std::max(0, (area.height() - frameGeometry().height()) / 2));
    }
  }
  QDialog::showEvent(event);
}

}  // namespace pixlette
