// The files below a folder for pixlette-batch --recursive: the folder and all
// its subfolders, each listed by ListFolder's rules.
#pragma once

#include <string>
#include <vector>

namespace pixlette {

// A folder that could not be read; the walk went on without it.
struct TreeWalkError {
  std::string folder;  // relative to the root, names joined by "/"; "" is the root
  int error;           // errno
  bool operator==(const TreeWalkError&) const = default;
};

struct TreeWalk {
  // Relative to the root, names joined by "/": "2024/05/IMG_0001.JPG"; the
  // root's own files are bare names.
  std::vector<std::string> files;
  std::vector<TreeWalkError> errors;  // in the order the walk met them
};

// Walks root and the folders below it, depth first: a folder's entries as
// ListFolder(folder, mask) gives them, then its subfolders one by one in the
// same name order. Folders whose names start with "." and links to folders
// are not entered, nor a folder met before (by device and inode, so that
// bind mounts cannot loop) or one of skip (any path text naming a folder;
// those that cannot be looked up are ignored; the root is walked anyway).
// Names keep the file system's bytes. A folder that cannot be opened or read
// is put in errors and the walk goes on; a root that cannot be read gives
// one error for "" and no files.
TreeWalk WalkTree(const std::string& root, const std::string& mask,
                  const std::vector<std::string>& skip = {});

}  // namespace pixlette
