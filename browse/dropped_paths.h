// What a drop of files and folders from a file manager asks of the window,
// and of the window's file arguments alike. Plain C++.
#pragma once

#include <string>
#include <vector>

namespace pixlette {

struct DroppedPaths {
  enum class Kind {
    kNothing,  // no folder and no file among the paths
    kFolder,   // a folder: it becomes the originals (or destination) folder
    kFiles,    // files: their folder becomes the originals, the files selected
  };
  Kind kind = Kind::kNothing;
  // The folder dropped, or the files' folder ("/" for the root).
  std::string folder;
  // kFiles: the bare names of the files, in the order given, each once.
  std::vector<std::string> names;
};

// Takes the local paths of a drop, in the order given (links followed): the
// first that is a folder or a regular file decides. A folder is taken alone;
// a file takes with it every other file given in its own folder. Whatever
// else is given (more folders, files of other folders, paths that are
// neither) is passed by, without a word. Each path must be absolute.
DroppedPaths ReadDroppedPaths(const std::vector<std::string>& paths);

}  // namespace pixlette
