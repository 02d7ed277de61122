// The record behind pixlette-batch --update: which thumbnails of a folder were
// made by an --update run, with which recipe, from which state of their
// original, so that a second run over an unchanged collection skips them
// without reading a single picture, and never takes one of them for an
// original when they lie beside the originals.
//
// Each folder of thumbnails keeps one record, the hidden file
// kUpdateRecordName in that folder. The thumbnails' own bytes are never
// touched. The record must hold whatever happens to a run (killed at any
// moment, several runs at once, on several machines sharing the folder):
//
// - An entry is appended to the record as each thumbnail is put in place,
//   before the rename that puts it there, and under a lock on the record
//   held until that rename is done. So whoever finds a thumbnail under its
//   name also finds its entry, and the entries of one name come in the order
//   their files were put in place. A run that dies loses nothing it wrote.
// - An entry describes the very file written (inode, size, modification
//   time, taken from the file before its rename) and counts only while that
//   file is still the one under the name: an entry of a file that another
//   run, the window or anything else has replaced since describes nothing.
// - An entry describes the original as it was when its bytes were read
//   (looked at on the descriptor they were read from, change time and inode
//   included), so an original that changes at any moment after its read is
//   never taken as current.
// - At the end of a run, each record it appended to is compacted under the
//   lock: for each name only the entry of the file now there stays.
// An entry that is stale, lost or damaged can only cause a thumbnail to be
// made again, never a wrong skip.
//
// The record file: ASCII lines, each ending in "\n". The first line is
// kUpdateRecordFormat (or the earlier "pixlette-batch update record 1"); every
// further line is one thumbnail, fifteen fields separated by one space:
//   name max_width max_height quality choices
//   thumbnail_size thumbnail_mtime_s thumbnail_mtime_ns thumbnail_inode
//   original_size original_mtime_s original_mtime_ns original_ctime_s
//   original_ctime_ns original_inode
// choices holds the recipe's switches as bits: 1 auto_orient, 2 Lanczos
// resampling, 4 to_srgb, 8 crop (a recipe of only auto_orient reads 0 or 1,
// as the earlier record wrote it), and above them, times 16, the
// background's 0xRRGGBB exclusive-or 0xFFFFFF, which is 0 for the default
// white; above that, times 2^28, the format (0 JPEG, 1 WebP, 2 AVIF, 3 PNG), and
// times 2^30 the metadata policy (0 none, 1 keep, 2 public); the field is a
// 64-bit number. The six original fields are each "-"
// when no state of the original could be vouched for. The name is the thumbnail's bare file name with every byte
// outside "!".."~" and every "%" written as "%" and two upper-case
// hexadecimal digits. A line of the earlier record, twelve fields without
// the original's change time and inode, still tells a thumbnail from an
// original but is never up to date. A record with another first line is read
// as empty; a line that does not parse (a last line without its "\n"
// included) is dropped.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/disk_interface.h"
#include "core/file_identity.h"
#include "thumbnail/thumbnail_file.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

// The record's file name in each folder of thumbnails. Hidden, so that
// neither the window's file lists nor a tree walk take it for a photo.
inline constexpr const char* kUpdateRecordName = ".pixlette-batch";

// The record's first line (without its "\n"): its format and version.
inline constexpr const char* kUpdateRecordFormat = "pixlette-batch update record 2";

// The records of all the thumbnail folders of one run. Paths are the texts
// the caller uses ("dest/sub/tnyIMG.JPG"): the folder is what comes before
// the last "/"; a path without "/" lies in the current folder. Not for use
// from several threads at once.
class UpdateRecords {
 public:
  // Every file call goes through disk.
  explicit UpdateRecords(ThumbnailSettings recipe, DiskInterface& disk = RealDisk());

  // True when the thumbnail at output_path need not be made again from the
  // original at source_path: the thumbnail is a regular file (or a link to
  // one) not older than the original, and its folder's record has an entry
  // of this very file with this run's recipe and the original's current
  // inode, size, modification and change time. Reads the folder's record the
  // first time the folder is met.
  bool UpToDate(const std::string& source_path, const std::string& output_path);

  // True when the file at path is a thumbnail that an --update run made (with
  // any recipe) and that its folder's record still describes: the very file,
  // not rewritten since. Such a file is no original, though it lies among
  // them when the thumbnails go beside their originals; without this each
  // run would make a thumbnail of the last run's thumbnails.
  bool IsRecordedThumbnail(const std::string& path);

  // Puts the staged thumbnail at output_path in place, with its entry:
  // appended to the folder's record under the record's lock, which is held
  // until the rename is done. original is the original as its bytes were
  // read (nullopt: the entry only tells that the file is a thumbnail). A
  // record that cannot be written is noted for Finish() and the thumbnail is
  // put in place all the same. Raises what StagedFile::Commit raises. From
  // now on UpToDate() answers from this entry.
  void Commit(const std::string& output_path, const std::optional<FileIdentity>& original,
              StagedFile& staged);

  // Compacts the record of every folder this run appended to (best effort:
  // a record that cannot be compacted stays valid as it is), and returns,
  // for each record that could not be appended to, its path and the
  // EInOutError of the first failure.
  std::vector<std::pair<std::string, std::exception_ptr>> Finish();

 private:
  // The thumbnail file an entry describes.
  struct ThumbnailFile {
    uint64_t inode = 0;
    int64_t size = 0;
    FileTime mtime;
    bool operator==(const ThumbnailFile&) const = default;
  };
  struct Entry {
    ThumbnailSettings recipe;
    ThumbnailFile thumbnail;
    std::optional<FileIdentity> original;  // nullopt: never up to date
  };
  // The entries of each name, in the order they were appended.
  using Entries = std::unordered_map<std::string, std::vector<Entry>>;
  struct Folder {
    bool loaded = false;
    Entries entries;  // the record as read, with this run's entries after it
    bool appended = false;
    std::exception_ptr append_error;  // the first failure to append
  };

 public:
  // For the record's own tests: the record's text and its entries.
  static Entries Parse(std::string_view text);
  static std::string Format(const Entries& entries);

 private:
  Folder& LoadedFolder(const std::string& folder);
  // The newest entry of the name that describes the file now at path, with
  // that file's state; nothing when there is none.
  const Entry* CurrentEntry(const std::string& path);
  void Compact(const std::string& folder);

  ThumbnailSettings recipe_;
  DiskInterface* disk_;
  std::map<std::string, Folder> folders_;  // by folder text, ending in "/" or ""
};

}  // namespace pixlette
