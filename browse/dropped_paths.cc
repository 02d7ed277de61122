/*
 * Reduces a list of dropped paths to a single folder, or to files that share one folder. The first
 * usable path decides which, and later paths can only add names.
 */
#include "browse/dropped_paths.h"

#include <algorithm>
#include <utility>

#include "core/paths.h"

namespace pixlette {
namespace {

// The path without the "/" it may end in, "/" itself kept.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The folder part and the name of a file's absolute path.
std::pair<std::string, std::string> SplitFilePath(const std::string& path) {
  const size_t slash = path.rfind('/');
  // For "/a.jpg" the slash is at 0 and the plain substr would give an empty folder, so "/" is put
  // in.
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

DroppedPaths ReadDroppedPaths(const std::vector<std::string>& paths) {
  DroppedPaths dropped;
  for (const std::string& given : paths) {
    const std::string path = WithoutTrailingSlash(given);
    // The empty test comes first because front() needs a character.
    if (path.empty() || path.front() != '/') continue;
    if (dropped.kind == DroppedPaths::Kind::kNothing) {
      // Once a file has been taken, a later folder is skipped by the regular-file test below.
      if (IsFolder(path)) {
        dropped.kind = DroppedPaths::Kind::kFolder;
        dropped.folder = path;
        return dropped;
      }
      if (!IsRegularFile(path)) continue;
      auto [folder, name] = SplitFilePath(path);
      dropped.kind = DroppedPaths::Kind::kFiles;
      dropped.folder = std::move(folder);
      dropped.names.push_back(std::move(name));
      continue;
    }
    if (!IsRegularFile(path)) continue;
    auto [folder, name] = SplitFilePath(path);
    // /p/a, /q/b, /p/c gives folder /p with a and c.
    if (folder != dropped.folder) continue;
    if (std::find(dropped.names.begin(), dropped.names.end(), name) == dropped.names.end()) {
      dropped.names.push_back(std::move(name));
    }
  }
  return dropped;
}

}  // namespace pixlette
