// The originals of a run given as a list of paths (pixlette-batch
// --files-from), and where each thumbnail goes under DEST: in the same
// relative folder as its original under ORIGINALS, for a list and for a
// walked tree alike.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

// One entry of a list of originals: the path as it stands in the list, and
// the number of its line (or NUL-ended record), from 1, for messages.
struct ListedPath {
  std::string path;
  size_t line = 0;
};

// Reads a list of paths from the descriptor to its end: one a line, or each
// ended by a NUL byte when null_separated (as find -print0 writes them, so
// that a name may hold a line break). A last entry without its ending counts.
// Empty entries are left out; every other byte is kept as it stands, so names
// that are not UTF-8 come through. Raises EInOutError when reading fails.
std::vector<ListedPath> ReadPathList(int fd, bool null_separated);

// Where a path lies below a folder: its relative path ("sub/IMG.JPG"), without
// "." or ".." parts, or nullopt when it does not lie below the folder (or is
// the folder itself). Compared first by the texts made absolute (relative
// texts are below the current folder); when that fails, by the folders as
// the system resolves them (symbolic links followed), so that a folder named
// through a link still holds the files listed by their real path. Relative
// texts are taken below the current folder of the placement's making, looked
// up once and not again for every path of a long list.
class FolderPlacement {
 public:
  explicit FolderPlacement(std::string folder);
  std::optional<std::string> RelativePath(const std::string& path) const;
  // True when the folder, resolved, lies strictly inside `outer`, resolved.
  bool Inside(const FolderPlacement& outer) const;

 private:
  std::string current_folder_;
  std::string lexical_;   // LexicallyAbsolute(folder)
  std::string resolved_;  // realpath(folder), "" when it cannot be resolved
};

// A listed original that does not lie below ORIGINALS: it has no place
// below DEST, so nothing is written for it.
class ENotBelowOriginals : public Exception {
 public:
  ENotBelowOriginals(const std::string& path, const std::string& originals);
  PIXLETTE_EXCEPTION_NAME(ENotBelowOriginals)
};

// The thumbnail's path for an original at `relative` below ORIGINALS: the
// same relative folder below dest, and the prefix before the thumbnail's
// name (ThumbnailName: its extension is the format's, ".jpg" for a HEIC,
// WebP or PNG original's JPEG thumbnail).
std::string PlacedThumbnailPath(const std::string& dest, const std::string& prefix,
                                const std::string& relative,
                                const OutputFormat& format = kJpegOutput);

// The folder part of a relative path ("" for a bare name).
std::string RelativeFolder(const std::string& relative);

// Makes the relative folder below dest, with any of its missing parents, as
// MakeFolder makes each.
void MakeFolderBelow(const std::string& dest, const std::string& relative_folder);

}  // namespace pixlette
