// The error box and the information box as modal Qt message boxes.
#pragma once

#include <QMessageBox>
#include <QWidget>
#include <memory>
#include <string>

#include "core/message_boxes.h"

namespace pixlette {

// The two boxes, built but not shown: caption the application's title, one
// OK button; the error box has the stop icon, the information box none and
// closes on Enter, Escape and Space alike. Each stands centred on the screen
// when it is shown, not over its parent.
std::unique_ptr<QMessageBox> MakeErrorBox(const std::string& text, QWidget* parent);
std::unique_ptr<QMessageBox> MakeInfoBox(const std::string& text, QWidget* parent);
// The question box: the question icon, "はい" and "いいえ", which Enter
// (the default) and Escape answer.
std::unique_ptr<QMessageBox> MakeQuestionBox(const std::string& text, QWidget* parent);

class QtMessageBoxes : public MessageBoxes {
 public:
  // Boxes are owned by parent (the main window) once it exists.
  void SetParent(QWidget* parent) { parent_ = parent; }
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  bool ShowQuestion(const std::string& text) override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace pixlette
