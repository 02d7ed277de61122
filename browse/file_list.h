// The file list behind both lists of the main window: one folder, a mask of
// name patterns, the matching files as entries, their selection and the
// focused entry. Plain C++; the widget in browse/file_list_box.* shows it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pixlette {

// True when name matches one pattern ("*" any run, "?" one character),
// without regard to ASCII letter case.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// The entries a list with this mask shows for a folder: for each pattern of
// the mask (split at ";") the regular files (or links to regular files) whose
// names match it and do not start with "."; all of them sorted without regard
// to case, so that a name matching two patterns stands twice, side by side.
// Names keep the file system's bytes. Raises EInOutError when the folder
// cannot be read.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask);

class FileList {
 public:
  enum class Selection { kSingle, kExtended };

  // The folder is the process's current folder of this moment, the mask "*.JPG".
  explicit FileList(Selection selection);

  // Points the list at a field's text (folder, folder/pattern, folder/file).
  // Raises EInOutError or EInvalidOperation; see the .cc for every step.
  void ChangePath(const std::string& text);
  // Reads the list's folder again with its mask. Raises EInOutError.
  void Reread();
  // The full path of the focused entry when it is selected, else "".
  std::string FocusedFilePath() const;

  // Nothing is read until the list's window exists; this reads it the first time.
  void SetWindowCreated();
  bool WindowCreated() const { return window_created_; }

  const std::string& Folder() const { return folder_; }
  const std::string& Mask() const { return mask_; }
  Selection SelectionMode() const { return selection_; }

  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& Name(int index) const { return entries_.at(index); }
  const std::vector<std::string>& Names() const { return entries_; }
  bool Selected(int index) const { return selected_.at(index); }
  void SetSelected(int index, bool selected);
  int FocusedIndex() const { return focused_; }  // -1: none
  void SetFocusedIndex(int index);

  // Called after the entries, the selection or the focus changed by the
  // list's own operations (ChangePath, Reread), so a view can follow.
  std::function<void()> on_changed;
  // Called when a reading places an entry at position 100, and again when
  // that reading ends: the window shows the hourglass in between.
  std::function<void()> on_long_read_begin;
  std::function<void()> on_long_read_end;

 private:
  void ReadFolder();

  Selection selection_;
  std::string folder_;
  std::string mask_ = "*.JPG";
  std::vector<std::string> entries_;
  std::vector<bool> selected_;
  int focused_ = -1;
  bool window_created_ = false;
};

}  // namespace pixlette
