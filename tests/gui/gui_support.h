// What the window tests share: message boxes that record instead of showing,
// and a folder chooser run by a script instead of the user.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browse/folder_dialog.h"
#include "core/message_boxes.h"

namespace pixlette::test {

class RecordingBoxes : public MessageBoxes {
 public:
  void ShowError(const std::string& text) override {
    errors.push_back(text);
    window_visible_at_error.push_back(window && window->isVisible());
  }
  void ShowInfo(const std::string& text) override {
    infos.push_back(text);
    if (fail_info) fail_info();
  }
  bool ShowQuestion(const std::string& text) override {
    questions.push_back(text);
    return answer_yes;
  }

  QWidget* window = nullptr;
  // When set, runs as the information box is shown, to make it fail.
  std::function<void()> fail_info;
  std::vector<std::string> errors;
  std::vector<bool> window_visible_at_error;
  std::vector<std::string> infos;
  std::vector<std::string> questions;
  bool answer_yes = false;  // what each question is answered
};

// Stands in for the folder chooser's modal run, on the live chooser window.
// Each run notes what the chooser showed (its caption, the folder selected
// on opening), then runs `script` when one is set; otherwise it selects
// `choose` and confirms, or cancels when `choose` is empty.
class ScriptedChooser : public FolderChooserRunner {
 public:
  void Run(FolderChooserWindow& window) override {
    captions.push_back(window.CaptionLabel()->text().toStdString());
    opened_at.push_back(window.CurrentPath());
    if (script) {
      script(window);
    } else if (!choose) {
      window.Cancel();
    } else {
      if (!window.SelectPath(*choose)) ADD_FAILURE() << "the chooser does not show " << *choose;
      window.Confirm();
    }
  }

  std::optional<std::string> choose;
  std::function<void(FolderChooserWindow&)> script;
  std::vector<std::string> captions;
  std::vector<std::string> opened_at;
};

}  // namespace pixlette::test
