// The record behind pixlette-batch --update: which thumbnails of a folder were
// made by an --update run, with which recipe, from which state of their
// original, so that a second run over an unchanged collection skips them
// without reading a single picture.
//
// Each folder of thumbnails keeps one record, the hidden file
// kUpdateRecordName in that folder. The thumbnails' own bytes are never
// touched. A thumbnail counts as up to date only while it is still the very
// file the record describes (same size, modification time and inode), so a
// thumbnail rewritten since by anything else (the window, a run without
// --update, another recipe) is made again: an entry that is stale, lost or
// damaged can only cause a thumbnail to be made again, never a wrong skip.
//
// Several processes (GNU parallel splitting a collection, other machines over
// NFS) may save into one record at once: a save merges its entries into the
// record's current contents under a write lock on the record.
//
// The record file: ASCII lines, each ending in "\n". The first line is
// kUpdateRecordFormat; every further line is one thumbnail, twelve fields
// separated by one space:
//   name max_width max_height quality choices
//   thumbnail_size thumbnail_mtime_s thumbnail_mtime_ns thumbnail_inode
//   original_size original_mtime_s original_mtime_ns
// choices holds the recipe's switches as bits: 1 auto_orient, 2 Lanczos
// resampling, 4 to_srgb, 8 crop (a record of only auto_orient reads 0 or 1).
// The name is the thumbnail's bare file name with every byte outside "!".."~"
// and every "%" written as "%" and two upper-case hexadecimal digits. A
// record with another first line is read as empty; a line that does not
// parse (a last line without its "\n" included) is dropped.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/disk_interface.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

// The record's file name in each folder of thumbnails. Hidden, so that
// neither the window's file lists nor a tree walk take it for a photo.
inline constexpr const char* kUpdateRecordName = ".pixlette-batch";

// The record's first line (without its "\n"): its format and version.
inline constexpr const char* kUpdateRecordFormat = "pixlette-batch update record 1";

// The records of all the thumbnail folders of one run. Paths are the texts
// the caller uses ("dest/sub/tnyIMG.JPG"): the folder is what comes before
// the last "/"; a path without "/" lies in the current folder. Not for use
// from several threads at once.
class UpdateRecords {
 public:
  explicit UpdateRecords(ThumbnailSettings recipe, DiskInterface& disk = RealDisk());

  // True when the thumbnail at output_path need not be made again from the
  // original at source_path: the thumbnail is a regular file (or a link to
  // one) not older than the original, and its folder's record has an entry
  // for its name with this run's recipe, the thumbnail's current size,
  // modification time and inode, and the original's current size and
  // modification time. Reads the folder's record the first time the folder
  // is met.
  bool UpToDate(const std::string& source_path, const std::string& output_path);

  // True when the file at path is a thumbnail that an --update run made (with
  // any recipe) and that its folder's record still describes: the very file,
  // not rewritten since. Such a file is no original, though it lies among
  // them when the thumbnails go beside their originals; without this each
  // run would make a thumbnail of the last run's thumbnails.
  bool IsRecordedThumbnail(const std::string& path);

  // Notes a thumbnail this run has just written from source_path: both files
  // are looked at now, for the entry that Save() will put in the record.
  // From now on UpToDate() answers from this entry. A thumbnail or original
  // that cannot be looked at is noted as not up to date.
  void Written(const std::string& source_path, const std::string& output_path);

  // Merges the entries noted by Written() into each folder's record (an entry
  // noted here replaces the record's entry of the same name; entries of
  // names no longer in the folder are dropped). A folder where nothing was
  // written is left alone. Returns, for each record that could not be
  // written, its path and the EInOutError that failed it; its entries stay
  // noted, so a later Save() tries again. The thumbnails stay valid either
  // way.
  std::vector<std::pair<std::string, std::exception_ptr>> Save();

 private:
  struct Timestamp {
    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    bool operator==(const Timestamp&) const = default;
  };
  struct Entry {
    ThumbnailSettings recipe;
    int64_t thumbnail_size = 0;
    Timestamp thumbnail_mtime;
    uint64_t thumbnail_inode = 0;
    int64_t original_size = 0;
    Timestamp original_mtime;
    bool operator==(const Entry&) const = default;
  };
  using Entries = std::unordered_map<std::string, Entry>;
  struct Folder {
    bool loaded = false;
    Entries entries;  // the record as read, with this run's entries over it
    Entries written;  // this run's entries not yet saved
  };

  // The folder of a path, read in when first met.
  Folder& LoadedFolder(const std::string& folder);
  // Merges the folder's written entries into its record; raises EInOutError.
  void SaveFolder(const std::string& folder, Folder& state);
  // A record's text and its entries (the entries that parse).
  static Entries Parse(std::string_view text);
  static std::string Format(const Entries& entries);

  ThumbnailSettings recipe_;
  DiskInterface* disk_;
  std::map<std::string, Folder> folders_;  // by folder text, ending in "/" or ""
};

}  // namespace pixlette
