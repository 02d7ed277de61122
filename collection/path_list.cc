/*
 * Reads lists of paths, finds where a path lies below a folder, and builds the matching thumbnail
 * path and folders below a destination. FolderPlacement holds its folder both as written and with
 * links resolved; RelativePath tries the written form first and turns to the file system only when
 * that fails. PlacedThumbnailPath and RelativeFolder split a relative path at its last separator,
 * so that a thumbnail keeps its original's subfolder.
 */
#include "collection/path_list.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/files.h"
#include "core/paths.h"
#include "thumbnail/make_thumbnail.h"

namespace pixlette {
namespace {

// The parts of `path` after those of `folder`, joined; nullopt unless folder
// is a proper ancestor. Both are absolute and normalised.
std::optional<std::string> Below(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return std::nullopt;
  // The separator at the end keeps /a/bc from passing as below /a/b; the root already ends in one.
  const std::string base = folder == "/" ? folder : folder + kPathSeparator;
  if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0) return std::nullopt;
  return path.substr(base.size());
}

std::string Resolved(const std::string& path) {
  // realpath allocates the result with malloc, hence free as the deleter. An empty string means
  // that the path could not be resolved.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

ENotBelowOriginals::ENotBelowOriginals(const std::string& path, const std::string& originals)
    : Exception(path + " is not below ORIGINALS " + originals,
                Words("not below ORIGINALS %s, so its thumbnail has no place below DEST",
                      {originals})) {}

std::vector<ListedPath> ReadPathList(int fd, bool null_separated) {
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      RaiseInOutError(errno);
    }
    // All input is gathered before it is split, so a path cut between two reads comes out whole.
    data.append(buffer, static_cast<size_t>(got));
  }
  const char end_mark = null_separated ? '\0' : '\n';
  std::vector<ListedPath> paths;
  size_t line = 0;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find(end_mark, start);
    if (end == std::string::npos) end = data.size();
    ++line;
    if (end > start) paths.push_back({data.substr(start, end - start), line});
    start = end + 1;
  }
  return paths;
}

// The second member is computed from the first, so the class has to declare current_folder_ before
// lexical_.
FolderPlacement::FolderPlacement(std::string folder)
    : current_folder_(CurrentFolder()),
      lexical_(LexicallyAbsolute(folder, current_folder_)),
      resolved_(Resolved(folder)) {}

std::optional<std::string> FolderPlacement::RelativePath(const std::string& path) const {
  const std::string lexical = LexicallyAbsolute(path, current_folder_);
  if (std::optional<std::string> relative = Below(lexical_, lexical)) return relative;
  if (resolved_.empty() || lexical == "/") return std::nullopt;
  // The file's own folder resolved; the file itself is not, so that a link
  // listed below ORIGINALS keeps its own name and place.
  const size_t slash = lexical.rfind(kPathSeparator);
  // For /a.jpg the slash is at 0 and the part before it is empty, so the root is named outright.
  const std::string folder = Resolved(slash == 0 ? "/" : lexical.substr(0, slash));
  if (folder.empty()) return std::nullopt;
  const std::string name = lexical.substr(slash + 1);
  if (folder == resolved_) return name;
  if (std::optional<std::string> relative = Below(resolved_, folder)) {
    return *relative + kPathSeparator + name;
  }
  return std::nullopt;
}

bool FolderPlacement::Inside(const FolderPlacement& outer) const {
  // A folder is not inside itself, and an outer folder that could not be resolved contains
  // nothing.
  return !resolved_.empty() && Below(outer.resolved_, resolved_).has_value();
}

std::string RelativeFolder(const std::string& relative) {
  const size_t slash = relative.rfind(kPathSeparator);
  return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string PlacedThumbnailPath(const std::string& dest, const std::string& prefix,
                                const std::string& relative, const OutputFormat& format) {
  const size_t slash = relative.rfind(kPathSeparator);
  if (slash == std::string::npos) return JoinPath(dest, prefix + ThumbnailName(relative, format));
  // The prefix goes on the file name and not on the folder: x/a.jpg stays in x below dest.
  return JoinPath(JoinPath(dest, relative.substr(0, slash)),
                  prefix + ThumbnailName(relative.substr(slash + 1), format));
}

void MakeFolderBelow(const std::string& dest, const std::string& relative_folder) {
  std::string path = dest;
  // Goes from the top down, as a folder can be made only once its parent is there.
  for (const std::string& part : SplitParts(relative_folder)) {
    path = JoinPath(path, part);
    MakeFolder(path, 0777);
  }
}

}  // namespace pixlette
