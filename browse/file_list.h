// The file list behind both lists of the main window: one folder, a mask of
// name patterns, the matching files as entries, their selection and the
// focused entry. Plain C++; the widget in browse/file_list_box.* shows it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/folder_listing.h"

namespace pixlette {

// The folder the program was started in, as the system reported it then
// ("" when it could not tell). Both lists move the process's current folder,
// so a folder text that does not start with "/" is taken below this folder,
// not below the current one: the same text names the same folder in either
// field, in the batch and at every moment.
std::string StartFolder();
// Takes the process's current folder as the start folder. The program does
// this first, before any list moves the current folder; a StartFolder()
// asked before that takes the current folder of that moment.
void CaptureStartFolder();
// A field's text as a path the system takes the same way whatever the
// current folder is: a text not starting with "/" joined to StartFolder().
// An empty text, or any text while the start folder is unknown, stays as it is.
std::string ResolveFolderText(const std::string& text);

class FileList {
 public:
  enum class Selection { kSingle, kExtended };

  // The folder is the process's current folder of this moment, the mask "*.JPG".
  explicit FileList(Selection selection);

  // Points the list at a field's text: a folder, a folder and a pattern, or a
  // folder and a file name (focused, and selected in a kSingle list). A text
  // not starting with "/" is taken below StartFolder(). Raises
  // EInOutError when a folder cannot be entered or read (the list and the
  // current folder stay as they were) and EInvalidOperation for a file name
  // that is not there. After a reading the current folder is the list's.
  void ChangePath(const std::string& text);
  // Reads the list's folder again with its mask (nothing before
  // SetWindowCreated); every selection is lost. Raises EInOutError, and the
  // list keeps its entries. The current folder is the list's afterwards.
  void Reread();
  // Makes the mask the list's, as a typed pattern does, and reads the folder
  // again with it when it differs; entries of the same name keep their
  // selection and the focus. The mask stays also when the folder cannot be
  // read (EInOutError; the list keeps its entries), for the next reading.
  void SetMask(const std::string& mask);
  // Selects exactly the entries with these names (compared exactly), the
  // others not, and focuses the first of them in list order (none: no
  // focus). Answers how many were selected. For a kExtended list.
  int SelectNames(const std::vector<std::string>& names);
  // The full path of the focused entry when it is selected, else "".
  std::string FocusedFilePath() const;

  // Nothing is read until the list's window exists; this reads it the first time.
  void SetWindowCreated();
  bool WindowCreated() const { return window_created_; }

  // The folder as the system reports it: no trailing "/" except for "/".
  const std::string& Folder() const { return folder_; }
  const std::string& Mask() const { return mask_; }
  Selection SelectionMode() const { return selection_; }

  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& Name(int index) const { return entries_.at(index); }
  const std::vector<std::string>& Names() const { return entries_; }
  bool Selected(int index) const { return selected_.at(index); }
  int FocusedIndex() const { return focused_; }  // -1: none
  // The view reports the user's changes through these two, and select all
  // uses SetSelected; neither calls on_changed. Focusing an entry selects
  // nothing (a list entered by Tab focuses its first entry). In a kSingle
  // list only the focused entry may be selected: selecting an entry focuses
  // it and selects it alone, and focusing another entry (-1: none) takes the
  // selection off the one selected. An index out of range raises
  // std::out_of_range.
  void SetSelected(int index, bool selected);
  void SetFocusedIndex(int index);

  // Called after the entries, the selection or the focus changed by the
  // list's own operations (ChangePath, Reread), so a view can follow.
  std::function<void()> on_changed;
  // Called when a reading places an entry at position 100, and again when
  // that reading ends: the window shows the hourglass in between.
  std::function<void()> on_long_read_begin;
  std::function<void()> on_long_read_end;

 private:
  // path: the text resolved; text: as given, for the message.
  void ChangePathSteps(const std::string& path, const std::string& text, bool& changed);
  // Reads the process's current folder with mask into a new list of entries
  // and, only once that worked, makes folder, mask and entries the list's.
  void Load(const std::string& folder, const std::string& mask);
  void FocusName(const std::string& name);
  void CheckIndex(int index) const;
  void NotifyChanged();

  Selection selection_;
  std::string folder_;
  std::string mask_ = "*.JPG";
  std::vector<std::string> entries_;
  std::vector<bool> selected_;
  int focused_ = -1;
  bool window_created_ = false;
};

}  // namespace pixlette
