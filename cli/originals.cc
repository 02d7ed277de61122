#include "cli/originals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <unordered_set>

#include "collection/path_list.h"
#include "collection/tree_walk.h"
#include "core/errors.h"
#include "core/folder_listing.h"
#include "core/paths.h"
#include "formats/decoder.h"

namespace pixlette::cli {
namespace {

// The originals list's mask: the window's, or every picture Pixlette reads.
std::string MaskOf(const Options& options) {
  return OriginalsMask(options.all_formats);
}

// The paths of the --files-from list as it stands.
std::vector<ListedPath> ReadList(const Options& options) {
  const bool from_stdin = *options.files_from == "-";
  const int fd =
      from_stdin ? STDIN_FILENO : open(options.files_from->c_str(), O_RDONLY | O_CLOEXEC);
  try {
    if (fd < 0) RaiseInOutError(errno);
    std::vector<ListedPath> listed = ReadPathList(fd, options.null_separated);
    if (!from_stdin) close(fd);
    return listed;
  } catch (const Exception& e) {
    if (fd >= 0 && !from_stdin) close(fd);
    throw RunError(*options.files_from, e.Message());
  }
}

// The originals of the --files-from list, each checked for a place below
// ORIGINALS.
std::vector<Original> ListedOriginals(const Options& options, Reporter& reporter) {
  const std::vector<ListedPath> listed = ReadList(options);
  const FolderPlacement originals(options.originals);
  const FolderPlacement dest(options.dest);
  // Thumbnails a run wrote into a DEST inside ORIGINALS are no originals,
  // though a listing of ORIGINALS holds them.
  const bool dest_inside = dest.Inside(originals);
  std::vector<Original> result;
  result.reserve(listed.size());
  // Each original once, however often or however spelt the list names it:
  // by its place below ORIGINALS, which is also its thumbnail's below DEST.
  std::unordered_set<std::string> placed;
  for (const ListedPath& entry : listed) {
    const std::string& path = entry.path;
    std::optional<std::string> relative = originals.RelativePath(path);
    if (!relative) {
      reporter.ListingFailed(path,
                             std::make_exception_ptr(ENotBelowOriginals(path, options.originals)));
      continue;
    }
    if (dest_inside && dest.RelativePath(path)) continue;
    if (placed.contains(*relative)) continue;
    struct stat file;
    if (stat(path.c_str(), &file) != 0) {
      reporter.ListingFailed(path, std::make_exception_ptr(EInOutError::FromErrno(errno)));
      continue;
    }
    if (S_ISDIR(file.st_mode)) {
      reporter.ListingFailed(
          path, std::make_exception_ptr(EFOpenError("ファイル " + path + " は開けません")));
      continue;
    }
    // A pipe or a device would be read without end, or not at all.
    if (!S_ISREG(file.st_mode)) {
      reporter.ListingFailed(path, std::make_exception_ptr(EFOpenError(
                                       "ファイル " + path + " は通常のファイルではありません")));
      continue;
    }
    placed.insert(*relative);
    result.push_back({path, std::move(*relative)});
  }
  return result;
}

// The originals of the tree below ORIGINALS; DEST is not entered.
std::vector<Original> WalkedOriginals(const Options& options, Reporter& reporter) {
  TreeWalk walk = WalkTree(options.originals, MaskOf(options), {options.dest});
  for (const TreeWalkError& error : walk.errors) {
    if (error.folder.empty()) {
      throw RunError(options.originals, EInOutError::FromErrno(error.error).Message());
    }
    reporter.ListingFailed(JoinPath(options.originals, error.folder),
                           std::make_exception_ptr(EInOutError::FromErrno(error.error)));
  }
  std::vector<Original> originals;
  originals.reserve(walk.files.size());
  for (std::string& relative : walk.files) {
    originals.push_back({JoinPath(options.originals, relative), std::move(relative)});
  }
  return originals;
}

// The originals of ORIGINALS itself, as the window's list shows them.
std::vector<Original> FolderOriginals(const Options& options) {
  std::vector<std::string> names;
  try {
    names = ListFolder(options.originals, MaskOf(options));
  } catch (const Exception& e) {
    throw RunError(options.originals, e.Message());
  }
  std::vector<Original> originals;
  originals.reserve(names.size());
  for (std::string& name : names) {
    originals.push_back({JoinPath(options.originals, name), std::move(name)});
  }
  return originals;
}

}  // namespace

std::vector<Original> ListOriginals(const Options& options, Reporter& reporter) {
  if (options.files_from) return ListedOriginals(options, reporter);
  if (options.recursive) return WalkedOriginals(options, reporter);
  return FolderOriginals(options);
}

}  // namespace pixlette::cli
