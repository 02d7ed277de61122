// The thumbnail cache that file managers share (GNOME's Files, Thunar, and
// every program built on GLib's GIO), as the freedesktop.org Thumbnail
// Managing Standard lays it out:
//
//   $XDG_CACHE_HOME/thumbnails/normal/   at most 128 x 128
//                             /large/    256, x-large/ 512, xx-large/ 1024
//                             /fail/pixlette-VERSION/   what Pixlette could not read
//
// An entry is a PNG file named by the MD5 of its original's file: URI (in
// lower-case hexadecimal) and ".png", carrying the URI and the original's
// modification time in tEXt chunks. It is current while both still match
// the original (and its size, when the entry records one); otherwise every
// reader makes it anew. Folders are the user's alone (0700), entries too
// (0600); an entry is written whole into a temporary file beside it and
// renamed into place, so that a reader never sees half of one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/disk_interface.h"
#include "formats/png_encoder.h"

namespace pixlette {

enum class CacheSize { kNormal, kLarge, kXLarge, kXXLarge };

// The size's folder name: "normal", "large", "x-large", "xx-large".
const char* CacheFolderName(CacheSize size);
// The largest side of its thumbnails: 128, 256, 512, 1024.
int32_t CacheSide(CacheSize size);
// The size a name on the command line means: a folder name, the same
// without its hyphens ("xlarge"), or the side in pixels ("256"); letter case
// does not count. nullopt for any other name.
std::optional<CacheSize> CacheSizeNamed(std::string_view name);

// What the cache folder's place depends on: the values of XDG_CACHE_HOME
// and HOME, "" when unset.
struct CacheEnvironment {
  std::string xdg_cache_home;
  std::string home;
};
CacheEnvironment ProcessCacheEnvironment();

// "$XDG_CACHE_HOME/thumbnails" when that variable holds an absolute path,
// else "$HOME/.cache/thumbnails"; "" when neither gives an absolute path.
std::string ThumbnailCacheFolder(const CacheEnvironment& environment);

// The entry's file name: the MD5 of the URI in lower-case hexadecimal, then
// ".png".
std::string CacheEntryName(std::string_view uri);

// The state of an original that its entry records: the modification time
// in whole seconds and the size in bytes.
struct OriginalState {
  int64_t mtime = 0;
  int64_t size = 0;
};

// Whether the bytes (an entry's, or its first part) describe the original:
// a PNG whose tEXt chunks say Thumb::URI = uri and Thumb::MTime =
// state.mtime, and Thumb::Size = state.size when they say a size at all. A
// chunk that contradicts the original makes it describe nothing; the chunks
// are read up to the first chunk of another kind once both keys are found,
// as GLib reads them. A first part too short to tell answers false.
bool DescribesOriginal(std::span<const uint8_t> png, std::string_view uri,
                       const OriginalState& state);

// The tEXt chunks of a cache entry: Thumb::URI, Thumb::MTime, Thumb::Size,
// then Thumb::Mimetype when mime_type is not empty, and
// Thumb::Image::Width and Height when the original's size is known (not 0),
// and Software.
std::vector<PngText> CacheEntryText(std::string_view uri, const OriginalState& state,
                                    std::string_view mime_type, int32_t width, int32_t height);

// What the cache holds for one original.
enum class CacheLookup {
  kMissing,  // nothing current: the thumbnail is to be made
  kCurrent,  // an entry of this size describes the original as it is
  kFailed,   // Pixlette failed to read the original as it is, and said so
};

// One size of the cache below its folder. Every file call goes through disk.
class ThumbnailCache {
 public:
  ThumbnailCache(std::string folder, CacheSize size, DiskInterface& disk = RealDisk());

  const std::string& Folder() const { return folder_; }
  CacheSize Size() const { return size_; }
  // Where the entry of the original named uri lies, and its failure entry.
  std::string EntryPath(std::string_view uri) const;
  std::string FailurePath(std::string_view uri) const;

  // Reads the head of the entry and, when that describes nothing, of the
  // failure entry: a few kilobytes a file, never the pixels.
  CacheLookup Lookup(std::string_view uri, const OriginalState& state) const;

  // Puts the PNG file in place as the entry of uri: the folders made as
  // needed (0700), the file (0600) written beside its place and renamed
  // over it; then the original's failure entry, if any, is removed. Raises
  // EInOutError when a folder cannot be made or the file cannot be written;
  // an older entry then stays as it was.
  void Put(std::string_view uri, std::span<const uint8_t> png) const;

  // Records that Pixlette could not read the original as it is: a 1 x 1
  // transparent PNG with the original's URI and state in its place below
  // fail/pixlette-VERSION/, so that later runs pass over it until the
  // original changes. Raises as Put does.
  void PutFailure(std::string_view uri, const OriginalState& state) const;

  // Makes the size's folder, and the cache's own, where missing (0700).
  // Raises EInOutError when one cannot be made.
  void MakeSizeFolder() const;

  // Removes the temporary files of writers that are gone from the size's
  // folder (a run that was killed), as RemoveAbandonedTemporaryFiles does.
  void RemoveAbandonedFiles() const;

 private:
  void Write(const std::string& folder, const std::string& path,
             std::span<const uint8_t> bytes) const;

  std::string folder_;
  CacheSize size_;
  DiskInterface* disk_;
};

}  // namespace pixlette
