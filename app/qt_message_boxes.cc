#include "app/qt_message_boxes.h"

#include <QApplication>
#include <QShowEvent>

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

std::unique_ptr<QMessageBox> MakeBox(QMessageBox::Icon icon, const std::string& text,
                                     QWidget* parent) {
  return std::make_unique<ScreenCentredBox>(icon, QApplication::applicationDisplayName(),
                                            QString::fromUtf8(text), QMessageBox::Ok, parent);
}

}  // namespace

std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& text, QWidget* parent) {
  return MakeBox(QMessageBox::Critical, text, parent);
}

std::unique_ptr<QMessageBox> MakeInfoBox(const std::string& text, QWidget* parent) {
  auto box = MakeBox(QMessageBox::NoIcon, text, parent);
  // OK answers Enter, Escape and Space alike.
  box->setDefaultButton(QMessageBox::Ok);
  box->setEscapeButton(QMessageBox::Ok);
  return box;
}

// The parent's windows are disabled while a box is up, and the previously
// active window is active again after.
void QtMessageBoxes::ShowError(const std::string& text) { MakeErrorBox(text, parent_)->exec(); }

void QtMessageBoxes::ShowInfo(const std::string& text) { MakeInfoBox(text, parent_)->exec(); }

}  // namespace pixlette
