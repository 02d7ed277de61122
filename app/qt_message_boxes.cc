#include "app/qt_message_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <algorithm>

#include "app/window_placement.h"

namespace pixlette {
namespace {

// Qt puts a box with a parent over the middle of its parent; these boxes
// stand in the middle of the screen, whatever the parent does.
class ScreenCentredBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box
    if (!event->spontaneous()) CentreOnScreen(this, parentWidget());
  }
};

// Room a window manager's title bar takes beside the caption: the window's
// icon and its buttons.
constexpr int kTitleBarRoom = 120;

std::unique_ptr<QMessageBox> MakeBox(QMessageBox::Icon icon, const std::string& text,
                                     QWidget* parent) {
  auto box = std::make_unique<ScreenCentredBox>(icon, QApplication::applicationDisplayName(),
                                                QString::fromUtf8(text), QMessageBox::Ok, parent);
  // The texts are the program's own and file names: never markup. A path
  // named (the manual's, a file that failed) can be selected and copied.
  box->setTextFormat(Qt::PlainText);
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A short text makes a box narrower than its own caption, which a title
  // bar then cuts to "P…": the box is at least as wide as the caption needs.
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    const int caption = box->fontMetrics().horizontalAdvance(box->windowTitle());
    grid->addItem(
        new QSpacerItem(caption + kTitleBarRoom, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
  }
  return box;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& text, QWidget* parent) {
  return MakeBox(QMessageBox::Critical, text, parent);
}

namespace {

// A notice of more lines than this (a long list of files that failed) is
// shown in a scrolling field, so that the box and its button stay on the
// screen.
constexpr int kMostLinesShown = 30;

// Puts the box's text into a read-only field that scrolls, in the place of
// its label, as tall as 60 % of the screen at most.
void ScrollText(QMessageBox& box) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!label || !grid) return;
  int row, column, rows, columns;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  auto* field = new QPlainTextEdit(box.text(), &box);
  field->setObjectName(QStringLiteral("pixlette_scrolling_text"));
  field->setReadOnly(true);
  field->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Enter, Escape and Space stay the OK button's; the mouse scrolls and
  // selects.
  field->setFocusPolicy(Qt::NoFocus);
  const QRect screen =
      (box.screen() ? box.screen() : QGuiApplication::primaryScreen())->availableGeometry();
  int widest = 0;
  for (const QString& line : box.text().split(QLatin1Char('\n'))) {
    widest = std::max(widest, field->fontMetrics().horizontalAdvance(line));
  }
  const int lines = static_cast<int>(box.text().count(QLatin1Char('\n'))) + 2;
  field->setFixedSize(
      std::min(widest + 40, screen.width() / 2),
      std::min(field->fontMetrics().lineSpacing() * lines, screen.height() * 3 / 5));
  label->hide();
  grid->addWidget(field, row, column, rows, columns);
}

}  // namespace

std::unique_ptr<QMessageBox> MakeInfoBox(const std::string& text, QWidget* parent) {
  auto box = MakeBox(QMessageBox::NoIcon, text, parent);
  // OK answers Enter, Escape and Space alike.
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  if (box->text().count(QLatin1Char('\n')) >= kMostLinesShown) ScrollText(*box);
  return box;
}

// The parent's windows are disabled while a box is up, and the previously
// active window is active again after.
void QtMessageBoxes::ShowError(const std::string& text) { MakeErrorBox(text, parent_)->exec(); }

void QtMessageBoxes::ShowInfo(const std::string& text) { MakeInfoBox(text, parent_)->exec(); }

std::unique_ptr<QMessageBox> MakeQuestionBox(const std::string& text, QWidget* parent) {
  auto box = MakeBox(QMessageBox::Question, text, parent);
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->button(QMessageBox::Yes)->setText(QStringLiteral("はい"));
  box->button(QMessageBox::No)->setText(QStringLiteral("いいえ"));
  box->setDefaultButton(QMessageBox::No);
  box->setEscapeButton(QMessageBox::No);
  return box;
}

bool QtMessageBoxes::ShowQuestion(const std::string& text) {
  return MakeQuestionBox(text, parent_)->exec() == QMessageBox::Yes;
}

}  // namespace pixlette
