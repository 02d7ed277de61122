#include "browse/file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/errors.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/text.h"

namespace pixlette {

// ---------------------------------------------------------------- FileList

namespace {

constexpr const char* kInvalidFileName = "不正なファイル名 - ";
// A reading that places an entry at position 100 (from 0) counts as long.
constexpr size_t kLongReadCount = 101;

std::string CurrentDir() {
  std::string path = CurrentFolder();
  if (path.empty()) RaiseInOutError(errno);
  return path;
}

void ChangeDir(const std::string& path) {
  if (chdir(path.c_str()) != 0) RaiseInOutError(errno);
}

// Anything there that is not a folder; links are followed.
bool IsExistingFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Remembers the process's current folder and puts it back, if it still
// exists, unless the caller decides to stay where it went.
class CurrentDirKeeper {
 public:
  CurrentDirKeeper() : saved_(CurrentFolder()) {}
  ~CurrentDirKeeper() { Restore(); }
  CurrentDirKeeper(const CurrentDirKeeper&) = delete;
  CurrentDirKeeper& operator=(const CurrentDirKeeper&) = delete;

  void Restore() {
    if (active_ && !saved_.empty() && chdir(saved_.c_str()) != 0) {
      // The folder is gone: the current folder stays where the caller went.
    }
    active_ = false;
  }
  void Stay() { active_ = false; }

 private:
  std::string saved_;
  bool active_ = true;
};

}  // namespace

namespace {

// Set once at start and read whenever a folder text is resolved. Only the
// window's thread does either today; the lock keeps a first read that comes
// before CaptureStartFolder safe should another thread ever ask.
std::mutex start_folder_mutex;
std::optional<std::string> start_folder;

}  // namespace

std::string StartFolder() {
  std::lock_guard lock(start_folder_mutex);
  if (!start_folder) start_folder = CurrentFolder();
  return *start_folder;
}

void CaptureStartFolder() {
  std::lock_guard lock(start_folder_mutex);
  start_folder = CurrentFolder();
}

std::string ResolveFolderText(const std::string& text) {
  if (text.empty() || text.front() == kPathSeparator) return text;
  const std::string start = StartFolder();
  return start.empty() ? text : JoinPath(start, text);
}

FileList::FileList(Selection selection) : selection_(selection), folder_(CurrentFolder()) {}

void FileList::ChangePath(const std::string& text) {
  const std::string path = ResolveFolderText(text);
  // Compared exactly: here paths differing in case name different files.
  if (path.empty() || path == FocusedFilePath()) return;
  bool changed = false;
  try {
    ChangePathSteps(path, text, changed);
  } catch (...) {
    if (changed) NotifyChanged();
    throw;
  }
  if (changed) NotifyChanged();
}

void FileList::ChangePathSteps(const std::string& path, const std::string& text, bool& changed) {
  CurrentDirKeeper keeper;

  // The folder part is everything before the last "/" ("/" itself when that
  // is the first character); a path without "/" (the start folder unknown)
  // names something in the current folder.
  const size_t slash = path.rfind('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  if (slash != std::string::npos) ChangeDir(slash == 0 ? "/" : path.substr(0, slash));
  const bool is_pattern = last.find_first_of("*?") != std::string::npos;
  if (!last.empty() && !is_pattern && !IsExistingFile(last)) {
    ChangeDir(last);
    last.clear();
  }

  // Folders are compared exactly: on this system A and a are two folders.
  const std::string folder = CurrentDir();
  const std::string mask = is_pattern ? last : mask_;
  if (folder != folder_ || mask != mask_) {
    Load(folder, mask);  // reads the current folder, which is the new one
    changed = true;
    keeper.Stay();
  } else {
    keeper.Restore();
  }
  if (last.empty() || is_pattern) return;

  FocusName(last);
  changed = true;
  if (!IsExistingFile(JoinPath(folder_, last))) throw EInvalidOperation(kInvalidFileName + text);
  if (focused_ >= 0 && selected_[focused_]) return;
  // The file is there but not among the entries, or not selected: show
  // just that name so that it can be.
  ChangeDir(folder_);
  Load(folder_, last);
  FocusName(last);
}

void FileList::Reread() {
  if (!window_created_) return;
  ChangeDir(folder_);
  Load(folder_, mask_);
  NotifyChanged();
}

void FileList::SetMask(const std::string& mask) {
  if (mask == mask_) return;
  mask_ = mask;
  if (!window_created_) return;
  std::vector<std::string> selected;
  for (int i = 0; i < Count(); ++i) {
    if (selected_[i]) selected.push_back(entries_[i]);
  }
  const std::string focused = focused_ >= 0 ? entries_[focused_] : std::string();
  ChangeDir(folder_);
  Load(folder_, mask_);
  for (int i = 0; i < Count(); ++i) {
    selected_[i] = std::find(selected.begin(), selected.end(), entries_[i]) != selected.end();
    if (!focused.empty() && entries_[i] == focused) focused_ = i;
  }
  NotifyChanged();
}

int FileList::SelectNames(const std::vector<std::string>& names) {
  int count = 0;
  focused_ = -1;
  for (int i = 0; i < Count(); ++i) {
    selected_[i] = std::find(names.begin(), names.end(), entries_[i]) != names.end();
    if (!selected_[i]) continue;
    if (count++ == 0) focused_ = i;
  }
  NotifyChanged();
  return count;
}

std::string FileList::FocusedFilePath() const {
  if (focused_ < 0 || focused_ >= Count() || !selected_[focused_]) return "";
  return JoinPath(folder_, entries_[focused_]);
}

void FileList::SetWindowCreated() {
  if (window_created_) return;
  window_created_ = true;
  Reread();
}

void FileList::SetSelected(int index, bool selected) {
  CheckIndex(index);
  if (selection_ == Selection::kSingle && selected) SetFocusedIndex(index);
  selected_[index] = selected;
}

void FileList::SetFocusedIndex(int index) {
  if (index != -1) CheckIndex(index);
  if (selection_ == Selection::kSingle && index != focused_) {
    selected_.assign(entries_.size(), false);
  }
  focused_ = index;
}

void FileList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("file list index");
}

void FileList::Load(const std::string& folder, const std::string& mask) {
  bool long_read = false;
  std::vector<std::string> names;
  try {
    names = ListFolder(".", mask, [&](size_t count) {
      if (count == kLongReadCount && !long_read) {
        long_read = true;
        if (on_long_read_begin) on_long_read_begin();
      }
    });
  } catch (...) {
    if (long_read && on_long_read_end) on_long_read_end();
    throw;
  }
  if (long_read && on_long_read_end) on_long_read_end();

  folder_ = folder;
  mask_ = mask;
  entries_ = std::move(names);
  selected_.assign(entries_.size(), false);
  focused_ = -1;
}

void FileList::FocusName(const std::string& name) {
  // The name as written wins over one that differs only in case.
  auto it = std::find(entries_.begin(), entries_.end(), name);
  if (it == entries_.end()) {
    it = std::find_if(entries_.begin(), entries_.end(),
                      [&](const std::string& entry) { return EqualsIgnoreCase(entry, name); });
  }
  const int index = it == entries_.end() ? -1 : static_cast<int>(it - entries_.begin());
  // The destination list shows the name it was given as its one selection.
  if (selection_ == Selection::kSingle && index >= 0) {
    SetSelected(index, true);
  } else {
    SetFocusedIndex(index);
  }
}

void FileList::NotifyChanged() {
  if (on_changed) on_changed();
}

}  // namespace pixlette
