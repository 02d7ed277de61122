#include "core/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/files.h"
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
bool IsRegularFileEntry(DIR* dir, const dirent& entry) {
  if (entry.d_type == DT_REG) return true;
  if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
  struct stat info;
  return fstatat(dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

// True when the directory entry is a folder itself, not a link to one.
bool IsSubfolderEntry(DIR* dir, const dirent& entry) {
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
    if (subfolders && IsSubfolderEntry(dir, *entry)) {
      subfolders->push_back(name);
      continue;
    }
    int matches = 0;
    for (const std::string& pattern : patterns) matches += MatchesPattern(name, pattern);
    if (matches == 0 || !IsRegularFileEntry(dir, *entry)) continue;
    for (int k = 0; k < matches; ++k) {
      names.push_back(name);
      on_entry(names.size());
    }
  }
  std::sort(names.begin(), names.end(), NameLess);
  if (subfolders) std::sort(subfolders->begin(), subfolders->end(), NameLess);
  return 0;
}

}  // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
  // Whether name[n..] matches pattern[p..], for every n, one pattern position
  // at a time from the end. "*" and "?" step over whole UTF-8 sequences while
  // a literal compares one byte, so the steps of a "*" depend on where it
  // starts: a greedy match that goes back only to the last "*" can miss a
  // match an earlier one's steps would have found.
  const size_t length = name.size();
  std::vector<char> next(length + 1, 0);  // pattern[p + 1..]
  std::vector<char> here(length + 1, 0);  // pattern[p..]
  next[length] = 1;                       // the empty pattern matches the empty rest
  for (size_t p = pattern.size(); p-- > 0;) {
    const char c = pattern[p];
    here[length] = c == '*' ? next[length] : 0;
    for (size_t n = length; n-- > 0;) {
      const size_t step = Utf8SequenceLength(name, n);
      if (c == '*') {
        here[n] = next[n] || here[n + step];
      } else if (c == '?') {
        here[n] = next[n + step];
      } else {
        here[n] = FoldCase(c) == FoldCase(name[n]) && next[n + 1];
      }
    }
    std::swap(next, here);
  }
  return next[0] != 0;
}

std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask,
                                    const std::function<void(size_t)>& on_entry) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) RaiseInOutError(errno);
  std::vector<std::string> names;
  const int error = ReadEntries(dir.get(), mask, names, nullptr, [&](size_t count) {
    if (on_entry) on_entry(count);
  });
  if (error != 0) RaiseInOutError(error);
  return names;
}

int ListOpenFolder(DIR* dir, const std::string& mask, std::vector<std::string>& entries,
                   std::vector<std::string>* subfolders) {
  entries.clear();
  if (subfolders) subfolders->clear();
  return ReadEntries(dir, mask, entries, subfolders, [](size_t) {});
}

bool MatchesMask(const std::string& name, const std::string& mask) {
  if (name.empty() || name[0] == '.') return false;
  const std::vector<std::string> patterns = SplitMask(mask);
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return MatchesPattern(name, pattern); });
}

}  // namespace pixlette
