// The folder chooser behind the window's two "参照" buttons: a modal tree of
// folders that starts at a root, opens on a start folder and answers the
// folder the user confirmed.
//
// Folders are kept as the file system's bytes from end to end: a name that is
// not valid UTF-8 is shown with replacement characters and still answered
// with its own bytes. Hidden folders (names starting with ".") are left out.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pixlette {

// What a chooser lets the user pick and what it shows. The names and values
// are those of the browse flags that stored settings and callers know; on
// this system they do the following:
//   lfBrowseForComputer  only computers may be chosen: the tree holds none, so
//                        nothing can be confirmed (cancel only)
//   lfBrowseForPrinter   only printers may be chosen: likewise nothing
//   lfDontGoBelowDomain  no network browsing here: no effect
//   lfReturnFSAncestors  every node is a file-system folder, and so an
//                        ancestor of one: no effect
//   lfReturnOnlyFSDirs   only a folder that is there when confirmed may be
//                        chosen (one removed since the tree listed it may not)
//   lfStatusText         the chooser has a status line under its caption
enum TFolderDialogListedFlag : uint8_t {
  lfBrowseForComputer,
  lfBrowseForPrinter,
  lfDontGoBelowDomain,
  lfReturnFSAncestors,
  lfReturnOnlyFSDirs,
  lfStatusText,
};

// A set of TFolderDialogListedFlag: bit n for the member of ordinal n.
class TFolderDialogListedFlags {
 public:
  constexpr TFolderDialogListedFlags() = default;
  constexpr TFolderDialogListedFlags(std::initializer_list<TFolderDialogListedFlag> flags) {
    for (TFolderDialogListedFlag f : flags) Include(f);
  }
  static constexpr TFolderDialogListedFlags FromBits(uint8_t bits) {
    TFolderDialogListedFlags set;
    set.bits_ = bits & 0x3F;
    return set;
  }
  constexpr bool Contains(TFolderDialogListedFlag f) const { return bits_ & (1u << f); }
  constexpr void Include(TFolderDialogListedFlag f) { bits_ |= static_cast<uint8_t>(1u << f); }
  constexpr void Exclude(TFolderDialogListedFlag f) { bits_ &= static_cast<uint8_t>(~(1u << f)); }
  constexpr uint8_t Bits() const { return bits_; }
  friend constexpr bool operator==(TFolderDialogListedFlags, TFolderDialogListedFlags) = default;

 private:
  uint8_t bits_ = 0;
};

// The browse flag that each member of the set stands for.
inline constexpr uint32_t kBrowseFlagValues[] = {0x1000, 0x2000, 0x0002, 0x0008, 0x0001, 0x0004};

// Raised by Execute when no chooser window can be made (the process has no
// widget application). Deliberately not an Exception: the error box reports
// it as an external exception.
class TFolderDialogException {};

// The chooser's window while Execute runs: a caption, the folder tree, an
// optional status line, "OK" and "キャンセル". Arrows move in the tree and
// open or close folders, Enter confirms and Escape cancels.
class FolderChooserWindow : public QDialog {
  Q_OBJECT
 public:
  // root: the tree's top folder, an absolute path ("/" for the whole tree).
  FolderChooserWindow(QWidget* owner, const std::string& caption, const std::string& root,
                      TFolderDialogListedFlags flags);
  ~FolderChooserWindow() override;

  // Opens the tree down to path (absolute, or relative to the process's
  // current folder) and selects it, or the deepest folder of it that the tree
  // shows; scrolls it into view. Answers whether path itself was found.
  bool SelectPath(const std::string& path);
  // The selected folder's path as its bytes; "" when nothing is selected.
  std::string CurrentPath() const;
  // Whether "OK" would take the selected folder now.
  bool CanConfirm() const;
  // What the user's "OK" and "キャンセル" do.
  void Confirm();
  void Cancel();
  // The status line's text (shown only with lfStatusText).
  void SetStatusLine(const std::string& text);

  QTreeWidget* Tree() const { return tree_; }
  QLabel* CaptionLabel() const { return caption_; }
  QLabel* StatusLine() const { return status_; }
  QPushButton* OkButton() const { return ok_; }

  // Raised after the selected folder changed.
  std::function<void()> on_selection_changed;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Lists a node's sub-folders the first time it is opened; a folder that
  // cannot be read keeps no children and cannot be opened.
  void Populate(QTreeWidgetItem* item);
  QTreeWidgetItem* ChildNamed(QTreeWidgetItem* item, const std::string& name);
  // Brings the item into view, centred, with the tree's left edge shown.
  void ScrollTo(QTreeWidgetItem* item);
  void OnCurrentChanged();

  TFolderDialogListedFlags flags_;
  QLabel* caption_;
  QLabel* status_;
  QTreeWidget* tree_;
  QPushButton* ok_;
};

// Runs the chooser's window until it is confirmed or cancelled. The default
// shows it modally over its owner; tests put a script in its place.
class FolderChooserRunner {
 public:
  virtual ~FolderChooserRunner() = default;
  // Returns once the window has been confirmed or cancelled (its result()).
  virtual void Run(FolderChooserWindow& window) = 0;
};

class TFolderDialog {
 public:
  using TNotifyEvent = std::function<void(TFolderDialog& sender)>;

  // owner: the window the chooser is modal over (may be null).
  explicit TFolderDialog(QWidget* owner = nullptr) : owner_(owner) {}
  TFolderDialog(const TFolderDialog&) = delete;
  TFolderDialog& operator=(const TFolderDialog&) = delete;
  virtual ~TFolderDialog() = default;

  // Shows the chooser and waits: true when the user confirmed a folder, which
  // SelectedDir then holds; false after a cancel, with SelectedDir empty.
  // Raises TFolderDialogException, with nothing else done, when no chooser
  // can be made.
  virtual bool Execute();

  // The instruction above the tree; read when the chooser opens.
  std::string Caption;

  // The tree's top folder; empty, or a text that names no folder: "/".
  const std::string& RootDir() const { return root_dir_; }
  // One trailing "/" is taken off a text longer than one character.
  void SetRootDir(const std::string& text);
  // The folder selected when the chooser opens; empty: none. A text naming
  // no folder selects the deepest folder of it that the tree shows.
  const std::string& StartDir() const { return start_dir_; }
  void SetStartDir(const std::string& text);

  TFolderDialogListedFlags ListedFlags() const { return listed_flags_; }
  void SetListedFlags(TFolderDialogListedFlags flags) { listed_flags_ = flags; }
  // The browse flag values of ListedFlags, ORed; 0 for the empty set.
  uint32_t ListedFlagsToFlags() const;

  const std::string& StatusText() const { return status_text_; }
  // Shown at once when the chooser is up and has a status line; always stored.
  void SetStatusText(const std::string& text);

  // The chosen folder: follows the selection while the chooser is up, and is
  // set once more when it closes ("" after a cancel).
  const std::string& SelectedDir() const { return selected_dir_; }

  // True from the chooser's set-up (just after OnShow) until it has closed.
  bool Showing() const { return showing_; }
  // The chooser's window while it is showing, else null.
  FolderChooserWindow* Window() const { return showing_ ? window_ : nullptr; }

  TNotifyEvent OnClose;            // after the chooser closed
  TNotifyEvent OnShow;             // the chooser is set up, not yet showing
  TNotifyEvent OnSelectionChange;  // the selection moved while showing

  // Replaces the modal run (null: the modal run again). Not owned.
  void SetRunner(FolderChooserRunner* runner) { runner_ = runner; }

 private:
  // The tree's top: RootDir made absolute when it names a folder, else "/".
  std::string TreeRoot() const;

  QWidget* owner_;
  bool showing_ = false;
  FolderChooserWindow* window_ = nullptr;
  std::string root_dir_;
  std::string start_dir_;
  std::string selected_dir_;
  TFolderDialogListedFlags listed_flags_{lfReturnOnlyFSDirs};
  std::string status_text_;
  FolderChooserRunner* runner_ = nullptr;
};

}  // namespace pixlette
