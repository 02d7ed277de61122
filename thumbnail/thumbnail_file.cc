#include "thumbnail/thumbnail_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "core/errors.h"
#include "core/files.h"

namespace pixlette {

void StagedFile::Commit() {
  if (temporary_.Path().empty()) return;  // written in place
  if (const int error = temporary_.RenameIntoPlace(path_); error != 0) {
    throw EFCreateError("ファイル " + path_ + " を作成できません",
                        Words("the thumbnail cannot be put in place", {}, error));
  }
  temporary_.Close();
}

StagedFile StageThumbnailFile(const std::string& path, const std::vector<uint8_t>& bytes,
                              DiskInterface& disk) {
  // The window's words, and pixlette-batch's with the system's reason.
  const auto cannot_create = [&](int error = 0) {
    return EFCreateError("ファイル " + path + " を作成できません",
                         Words("the thumbnail cannot be made here", {}, error));
  };
  const auto cannot_write = [&](int error) {
    return EWriteError(path + " に書き込めません",
                       Words("the thumbnail cannot be written", {}, error));
  };
  const size_t slash = path.rfind('/');
  if (path.substr(slash == std::string::npos ? 0 : slash + 1).empty()) throw cannot_create();

  // What a plain create would refuse is refused here too, although a rename
  // could replace it: a folder of that name, a file that may not be written
  // (judged, as open judges it, by the effective ids).
  ReplaceOptions options;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) throw cannot_create(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) throw cannot_create(errno);
    options.mode = existing.st_mode & 0777;
  } else {
    options.mode = NewFileMode();
  }

  StagedFile staged;
  staged.path_ = path;
  // The temporary file sits beside the output, so the rename stays within one
  // file system.
  if (const int error = staged.temporary_.Create(path, disk); error != 0) {
    // A folder the user may not write can still hold a thumbnail the user
    // may: it is written in place there, as a plain create-and-replace would.
    // Not through a symbolic link: the batch's ordering counts the
    // thumbnail's own folder entry as what it writes, and a link could lead
    // to another job's original. Other failures (a full disk) keep the
    // earlier file.
    if (error != EACCES && error != EPERM) throw cannot_create(error);
    options.in_place = ReplaceOptions::InPlace::kOpenPath;
    struct stat written {};
    try {
      ReplaceFile(disk, path,
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                  options);
    } catch (const EDiskError& e) {
      if (e.FailedStep() == EDiskError::Step::kWrite) throw cannot_write(e.Errno());
      throw cannot_create(e.Errno());
    }
    if (::lstat(path.c_str(), &written) != 0) throw cannot_create(errno);
    staged.written_ = IdentityOf(written);
    return staged;
  }
  const int fd = staged.temporary_.Fd();
  if (disk.ChangeMode(fd, options.mode) != 0) throw cannot_create(errno);

  // A write that fails part-way (a full disk) leaves no half file behind and
  // keeps an earlier file of the name as it was. There is no sync: a
  // thumbnail can always be made again, and a sync for every small file
  // would slow batches onto slow media (USB sticks, network shares). The
  // flush brings out an error a network file system defers to the close,
  // and settles the file's time before it is looked at.
  struct stat written {};
  if (!WriteAll(disk, fd, bytes.data(), bytes.size())) throw cannot_write(errno);
  if (const int error = staged.temporary_.Flush(); error != 0) throw cannot_write(error);
  if (disk.Status(fd, &written) != 0) throw cannot_write(errno);
  staged.written_ = IdentityOf(written);
  return staged;
}

void SaveThumbnailFile(const std::string& path, const std::vector<uint8_t>& bytes,
                       DiskInterface& disk) {
  StageThumbnailFile(path, bytes, disk).Commit();
}

}  // namespace pixlette
