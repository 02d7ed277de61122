// The program's two ways of telling the user something, the error box and the
// information box, and its one way of asking. The window shows them as modal
// boxes; tests record them.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/errors.h"

namespace pixlette {

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // The error box: the text is already in its final form (see ErrorBoxText).
  virtual void ShowError(const std::string& text) = 0;
  // The information box; returns when the user has closed it.
  virtual void ShowInfo(const std::string& text) = 0;
  // A question answered yes or no; true for yes. No is the default answer.
  virtual bool ShowQuestion(const std::string& text) = 0;
};

// Runs one handler. Whatever escapes it is shown in the error box, and the
// program goes on with the next event. Returns false when it failed.
template <class Handler>
bool RunGuarded(MessageBoxes& boxes, Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (...) {
    try {
      boxes.ShowError(ErrorBoxText(std::current_exception()));
    } catch (...) {
      // Nothing is left to tell the user with; the event still ends here.
    }
    return false;
  }
}

}  // namespace pixlette
