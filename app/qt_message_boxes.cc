#include "app/qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>

namespace pixlette {

// Both boxes carry the application title; the parent's windows are disabled
// while one is up, and the previously active window is active again after.
void QtMessageBoxes::ShowError(const std::string& text) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                  QString::fromUtf8(text), QMessageBox::Ok, parent_);
  box.exec();
}

void QtMessageBoxes::ShowInfo(const std::string& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(),
                  QString::fromUtf8(text), QMessageBox::Ok, parent_);
  // OK answers Enter, Escape and Space alike.
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  box.exec();
}

}  // namespace pixlette
