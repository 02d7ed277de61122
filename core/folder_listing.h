// Listing a folder as the program's file lists show it: the regular files
// whose names match a mask, in the lists' order of names.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pixlette {

// The lists' order of names: ASCII letters folded to upper case, bytes
// compared unsigned; names that differ only in case keep a fixed order by
// their bytes.
bool NameLess(const std::string& a, const std::string& b);

// True when name matches one pattern ("*" any run, "?" one character),
// without regard to ASCII letter case.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// True when name matches one of the mask's patterns (split at ";"), as the
// lists match a name; a name starting with "." is never listed.
bool MatchesMask(const std::string& name, const std::string& mask);

// The entries a list with this mask shows for a folder: for each pattern of
// the mask (split at ";") the regular files (or links to regular files) whose
// names match it and do not start with "."; all of them sorted without regard
// to case (ASCII letters folded, bytes compared unsigned, names equal but for
// case in byte order), so that a name matching two patterns stands twice,
// side by side.
// Names keep the file system's bytes. Raises EInOutError when the folder
// cannot be read.
// on_entry, when set, is called with the number of entries so far after each
// one is found, so that a caller can tell a long reading.
std::vector<std::string> ListFolder(const std::string& folder, const std::string& mask,
                                    const std::function<void(size_t)>& on_entry = {});

// ListFolder's reading of a folder already open as dir, for a walk over a
// tree that reads each folder once: fills entries with what ListFolder gives
// for the folder and, when subfolders is not null, subfolders with the names
// of its subfolders in the same order (links to folders are not subfolders;
// names starting with "." are left out). Returns 0, or the errno of a failed
// reading. The caller keeps dir.
int ListOpenFolder(DIR* dir, const std::string& mask, std::vector<std::string>& entries,
                   std::vector<std::string>* subfolders = nullptr);

}  // namespace pixlette
