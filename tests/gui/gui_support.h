// What the window tests share: message boxes that record instead of showing.
#pragma once

#include <QApplication>
#include <QWidget>
#include <string>
#include <vector>

#include "core/message_boxes.h"

namespace pixlette::test {

class RecordingBoxes : public MessageBoxes {
 public:
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    window_visible_at_error.push_back(window && window->isVisible());
  }
  void ShowInfo(const std::string& text) override { infos.push_back(text); }

  QWidget* window = nullptr;
  std::vector<std::string> errors;
  std::vector<bool> window_visible_at_error;
  std::vector<std::string> infos;
};

}  // namespace pixlette::test
