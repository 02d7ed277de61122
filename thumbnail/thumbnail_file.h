// A thumbnail's file, whatever its format: written beside its path and put
// in place by a rename only once it is whole, so that no reader ever sees a
// thumbnail half written and a failed write leaves the older file as it was.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/disk_interface.h"
#include "core/file_identity.h"
#include "core/temporary_file.h"

namespace pixlette {

// A thumbnail file written whole and not yet in place: the step between the
// writing and the rename, where a caller can note what it is about to put in
// place (pixlette-batch's --update record does).
class StagedFile {
 public:
  // The file as written: the very file that Commit() puts at the path.
  const FileIdentity& Written() const { return written_; }
  // Puts the file in place by a rename (nothing left to do for a file written
  // in place). Raises EFCreateError "ファイル %s を作成できません".
  void Commit();

 private:
  friend StagedFile StageThumbnailFile(const std::string& path, const std::vector<uint8_t>& bytes,
                                       DiskInterface& disk);
  StagedFile() = default;

  std::string path_;
  HeldTemporaryFile temporary_;  // closed when written in place
  FileIdentity written_;
};

// Writes the thumbnail file as SaveThumbnailFile does, up to the rename, which is
// left to Commit(). Raises what SaveThumbnailFile raises while writing.
StagedFile StageThumbnailFile(const std::string& path, const std::vector<uint8_t>& bytes,
                              DiskInterface& disk = RealDisk());

// Writes a thumbnail file (also when `bytes` is empty): into a temporary file
// beside the path, renamed over it only when complete. Where the folder
// forbids a temporary file, an existing file the user may write is written in
// place instead. A new file gets 0666 less the umask, a replaced one keeps its
// mode. Raises EFCreateError "ファイル %s を作成できません" when the file
// cannot be created (no such folder, no permission, a folder or a read-only
// file of that name), EWriteError "%s に書き込めません" when a write fails
// part-way (the temporary file is removed and an older file of that name
// stays as it was; written in place, the file is left short).
void SaveThumbnailFile(const std::string& path, const std::vector<uint8_t>& bytes,
                       DiskInterface& disk = RealDisk());

}  // namespace pixlette
