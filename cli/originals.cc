#include "cli/originals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <optional>
#include <unordered_set>

#include "cli/messages.h"
#include "collection/path_list.h"
#include "collection/tree_walk.h"
#include "core/errors.h"
#include "core/folder_listing.h"
#include "core/paths.h"
#include "formats/decoder.h"

namespace pixlette::cli {
namespace {

// The names that are pictures Pixlette reads, and of those the run's: the
// window's *.JPG, or every picture.
const std::string kPictures = OriginalsMask(true);

bool AskedFor(const Options& options, const std::string& name) {
  if (options.all_formats) return true;
  const std::string mask = OriginalsMask(false);
  for (size_t start = 0; start <= mask.size();) {
    const size_t end = std::min(mask.find(';', start), mask.size());
    if (MatchesPattern(name, mask.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// The base name of a relative path.
std::string NameOf(const std::string& relative) {
  return relative.substr(relative.rfind('/') + 1);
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
    throw RunError(*options.files_from, Say(e));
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
      if (InShare(options, path)) {
        reporter.ListingFailed(
            path, std::make_exception_ptr(ENotBelowOriginals(path, options.originals)));
      }
      continue;
    }
    if (dest_inside && dest.RelativePath(path)) continue;
    if (placed.contains(*relative)) continue;
    struct stat file;
    const bool mine = InShare(options, *relative);
    if (stat(path.c_str(), &file) != 0) {
      if (mine) reporter.ListingFailed(path, std::make_exception_ptr(EInOutError::FromErrno(errno)));
      continue;
    }
    if (S_ISDIR(file.st_mode)) {
      if (mine) {
        reporter.ListingFailed(path, std::make_exception_ptr(EFOpenError(
                                         "ファイル " + path + " は開けません",
                                         Words("a folder, not a photo: list the photos in it"))));
      }
      continue;
    }
    // A pipe or a device would be read without end, or not at all.
    if (!S_ISREG(file.st_mode)) {
      if (mine) {
        reporter.ListingFailed(path, std::make_exception_ptr(EFOpenError(
                                         "ファイル " + path + " は通常のファイルではありません",
                                         Words("not a regular file (a pipe, a device or a "
                                               "socket), which is not read"))));
      }
      continue;
    }
    placed.insert(*relative);
    result.push_back({path, std::move(*relative)});
  }
  return result;
}

// The originals of the tree below ORIGINALS; DEST is not entered.
std::vector<Original> WalkedOriginals(const Options& options, Reporter& reporter) {
  TreeWalk walk = WalkTree(options.originals, kPictures, {options.dest});
  for (const TreeWalkError& error : walk.errors) {
    if (error.folder.empty()) throw RunError(options.originals, SystemErrorWords(error.error));
    if (!InShare(options, error.folder)) continue;
    reporter.ListingFailed(JoinPath(options.originals, error.folder),
                           std::make_exception_ptr(EInOutError::FromErrno(error.error)));
  }
  std::vector<Original> originals;
  originals.reserve(walk.files.size());
  for (std::string& relative : walk.files) {
    std::string path = JoinPath(options.originals, relative);
    if (!AskedFor(options, NameOf(relative))) {
      if (InShare(options, relative)) reporter.OtherFormat(path);
      continue;
    }
    originals.push_back({std::move(path), std::move(relative)});
  }
  return originals;
}

// The originals of ORIGINALS itself, as the window's list shows them.
std::vector<Original> FolderOriginals(const Options& options, Reporter& reporter) {
  std::vector<std::string> names;
  try {
    names = ListFolder(options.originals, kPictures);
  } catch (const Exception& e) {
    throw RunError(options.originals, Say(e));
  }
  std::vector<Original> originals;
  originals.reserve(names.size());
  for (std::string& name : names) {
    std::string path = JoinPath(options.originals, name);
    if (!AskedFor(options, name)) {
      if (InShare(options, name)) reporter.OtherFormat(path);
      continue;
    }
    originals.push_back({std::move(path), std::move(name)});
  }
  return originals;
}

}  // namespace

std::vector<Original> ListOriginals(const Options& options, Reporter& reporter) {
  if (options.files_from) return ListedOriginals(options, reporter);
  if (options.recursive) return WalkedOriginals(options, reporter);
  return FolderOriginals(options, reporter);
}

bool InShare(const Options& options, std::string_view key) {
  if (options.shard_count <= 1) return true;
  // FNV-1a over the bytes, then SplitMix64's finaliser, so that the shares
  // take even parts of names that differ only in their last characters.
  uint64_t hash = 0xcbf29ce484222325;
  for (const char c : key) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3;
  }
  hash ^= hash >> 30;
  hash *= 0xbf58476d1ce4e5b9;
  hash ^= hash >> 27;
  hash *= 0x94d049bb133111eb;
  hash ^= hash >> 31;
  return hash % static_cast<uint64_t>(options.shard_count) ==
         static_cast<uint64_t>(options.shard_index);
}

}  // namespace pixlette::cli
