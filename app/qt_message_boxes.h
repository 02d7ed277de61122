// The error box and the information box as modal Qt message boxes.
#pragma once

#include <QWidget>

#include "core/message_boxes.h"

namespace pixlette {

class QtMessageBoxes : public MessageBoxes {
 public:
  // Boxes are owned by parent (the main window) once it exists.
  void SetParent(QWidget* parent) { parent_ = parent; }
  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace pixlette
