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

bool NameLess(const std::string& a, const std::string& b) {
  const bool folded_less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [](unsigned char x, unsigned char y) { return FoldCase(x) < FoldCase(y); });
  if (folded_less) return true;
  if (!EqualsIgnoreCase(a, b)) return false;
  return a < b;  // char_traits<char> compares as unsigned char
}

namespace {

std::vector<std::string> SplitMask(const std::string& mask) {
  std::vector<std::string> patterns;
  size_t start = 0;
  for (;;) {
    const size_t end = mask.find(';', start);
    patterns.push_back(mask.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return patterns;
}

// True when the directory entry is a regular file or a link to one; the
// file's type is looked up only when the directory does not tell it.
bool IsRegularFile(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info;
  return fstatat(dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

// True when the directory entry is a folder itself, not a link to one.
bool IsFolder(DIR* dir, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type == DT_DIR;
  struct stat info;
  return fstatat(dirfd(dir), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISDIR(info.st_mode);
}

// Reads the matching names of an open folder, and its subfolders when asked.
// on_entry(count) runs after each name is added, so a caller can react to a
// long reading. Returns 0 or the errno of a failed reading.
template <typename OnEntry>
int ReadEntries(DIR* dir, const std::string& mask, std::vector<std::string>& names,
                std::vector<std::string>* subfolders, OnEntry on_entry) {
  const std::vector<std::string> patterns = SplitMask(mask);
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0) return errno;
      break;
    }
    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
    const std::string name = entry->d_name;
    if (subfolders && IsFolder(dir, *entry)) {
      subfolders->push_back(name);
      continue;
    }
    int matches = 0;
    for (const std::string& pattern : patterns) matches += MatchesPattern(name, pattern);
    if (matches == 0 || !IsRegularFile(dir, *entry)) continue;
    for (int k = 0; k < matches; ++k) {
      names.push_back(name);
      on_entry(names.size());
    }
  }
  std::sort(names.begin(), names.end(), NameLess);
  if (subfolders) std::sort(subfolders->begin(), subfolders->end(), NameLess);
  return 0;
}

// Reads a folder by its path; raises EInOutError when it cannot be read.
template <typename OnEntry>
std::vector<std::string> ReadEntries(const std::string& folder, const std::string& mask,
                                     OnEntry on_entry) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) RaiseInOutError(errno);
  std::vector<std::string> names;
  if (const int error = ReadEntries(dir.get(), mask, names, nullptr, on_entry)) {
    RaiseInOutError(error);
  }
  return names;
}

}  // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  // Greedy match that goes back to the last "*" on a mismatch and lets it
  // take one more character.
  size_t n = 0, p = 0;
  size_t star_p = std::string::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star_p = ++p;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      n += Utf8SequenceLength(name, n);
      ++p;
    } else if (p < pattern.size() && FoldCase(pattern[p]) == FoldCase(name[n])) {
      ++n;
      ++p;
    } else if (star_p != std::string::npos) {
      star_n += Utf8SequenceLength(name, star_n);
      n = star_n;
      p = star_p;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask) {
  return ReadEntries(folder, mask, [](size_t) {});
}

int ListOpenFolder(DIR* dir, const std::string& mask, std::vector<std::string>& entries,
                   std::vector<std::string>* subfolders) {
  entries.clear();
  if (subfolders) subfolders->clear();
  return ReadEntries(dir, mask, entries, subfolders, [](size_t) {});
}

// ---------------------------------------------------------------- FileList

namespace {

constexpr const char* kInvalidFileName = "不正なファイル名 - ";
// A reading that places an entry at position 100 (from 0) counts as long.
constexpr size_t kLongReadCount = 101;

// The current folder, or "" when the system cannot tell it (it was removed).
std::string CurrentDirOrEmpty() {
  std::unique_ptr<char, decltype(&std::free)> path(getcwd(nullptr, 0), &std::free);
  return path ? std::string(path.get()) : std::string();
}

std::string CurrentDir() {
  std::string path = CurrentDirOrEmpty();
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
  CurrentDirKeeper() : saved_(CurrentDirOrEmpty()) {}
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

// Set once at start, read by the window's thread and by the batch's workers.
std::mutex start_folder_mutex;
std::optional<std::string> start_folder;

}  // namespace

std::string StartFolder() {
  std::lock_guard lock(start_folder_mutex);
  if (!start_folder) start_folder = CurrentDirOrEmpty();
  return *start_folder;
}

void CaptureStartFolder() {
  std::lock_guard lock(start_folder_mutex);
  start_folder = CurrentDirOrEmpty();
}

std::string ResolveFolderText(const std::string& text) {
  if (text.empty() || text.front() == kPathSeparator) return text;
  const std::string start = StartFolder();
  return start.empty() ? text : JoinPath(start, text);
}

FileList::FileList(Selection selection) : selection_(selection), folder_(CurrentDirOrEmpty()) {}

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
    names = ReadEntries(".", mask, [&](size_t count) {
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
