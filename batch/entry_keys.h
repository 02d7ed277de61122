// What names a folder entry, whatever the spelling of its folder's path:
// what both batches compare paths by, so that "/x/a", "/x//a", "x/./a" and a
// link to x followed by "/a" are one entry.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pixlette {

// Folder identities are looked up once for each folder text and kept: one
// object for one listing of paths, while the folders stand still.
class EntryKeys {
 public:
  // The entry's key: its folder's device and inode, and its name. Where the
  // folder cannot be looked at, or is no folder, or the name is none of an
  // entry ("", "." or ".."), the path's own text stands for it: nothing can
  // be read or written there, and no other text can then name it.
  std::string Of(const std::string& path);

  // The keys of the entries that opening the path goes through: the path's
  // own, then those its symbolic links lead to. Nothing when the links
  // cannot be followed (a loop, more links than the kernel follows).
  std::optional<std::vector<std::string>> Along(const std::string& path);

 private:
  std::map<std::string, std::string> folders_;  // folder text: identity, or "" for none
};

}  // namespace pixlette
