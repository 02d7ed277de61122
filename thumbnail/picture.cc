#include "thumbnail/picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>

#include "core/errors.h"
#include "core/files.h"
#include "core/folder_listing.h"
#include "core/text.h"
#include "thumbnail/jpeg_codec.h"

namespace pixlette {
namespace {

enum class PictureKind { kJpeg, kOther };

// The extension of the name: what follows its last ".", or nothing when the
// name (not its folder) has no ".".
std::string_view Extension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// The picture kind the extension names; raises EInvalidGraphic for none.
PictureKind KindOf(const std::string& path) {
  struct Entry {
    std::string_view extension;
    PictureKind kind;
  };
  static constexpr std::array<Entry, 6> kTable = {{
      {"wmf", PictureKind::kOther},
      {"emf", PictureKind::kOther},
      {"ico", PictureKind::kOther},
      {"bmp", PictureKind::kOther},
      {"jpeg", PictureKind::kJpeg},
      {"jpg", PictureKind::kJpeg},
  }};
  const std::string_view extension = Extension(path);
  for (const Entry& entry : kTable) {
    if (EqualsIgnoreCase(extension, entry.extension)) return entry.kind;
  }
  throw EInvalidGraphic("拡張子 ." + std::string(extension) + " の画像形式は処理できません",
                        Words("not a picture Pixlette reads"));
}

// Whether the name is one of a picture of a format Pixlette reads.
bool NamesAPicture(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string_view mask = kAllPicturesMask;
  for (size_t start = 0; start <= mask.size();) {
    const size_t end = std::min(mask.find(';', start), mask.size());
    if (MatchesPattern(name, std::string(mask.substr(start, end - start)))) return true;
    start = end + 1;
  }
  return false;
}

// The whole file; raises EFOpenError when it cannot be opened (a folder
// cannot), EInOutError when reading fails.
std::vector<uint8_t> ReadPictureFile(const std::string& path, DiskInterface& disk,
                                     std::optional<FileIdentity>* read_from) {
  try {
    return ReadWholeFileBytes(disk, path, 0, FileKinds::kAllButFolders, read_from);
  } catch (const EDiskError& e) {
    if (e.FailedStep() == EDiskError::Step::kOpen) {
      throw EFOpenError("ファイル " + path + " は開けません",
                        Words("cannot be opened", {}, e.Errno()));
    }
    RaiseInOutError(e.Errno());
  }
}

// Why a picture file just opened as fd cannot be read: the errno of the open
// or of the look at it, EISDIR for a folder; 0 when it can, status then
// holding what was looked at.
int OpenError(DiskInterface& disk, int fd, struct stat& status) {
  if (fd < 0 || disk.Status(fd, &status) != 0) return errno;
  return S_ISDIR(status.st_mode) ? EISDIR : 0;
}

// The bytes a format is told by: the longest of the signatures SniffFormat
// reads is a HEIF file's ftyp box, well inside this.
constexpr size_t kHeadBytes = 4096;

// The file opened as ReadPictureFile opens it (the same errors), its
// identity taken before any byte is read, and its first kHeadBytes (fewer
// for a shorter file).
std::shared_ptr<FileDescriptor> OpenPictureFile(const std::string& path, DiskInterface& disk,
                                                std::optional<FileIdentity>* read_from,
                                                std::vector<uint8_t>& head) {
  auto file = std::make_shared<FileDescriptor>(disk.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
  struct stat status {};
  if (const int error = OpenError(disk, file->Get(), status); error != 0) {
    throw EFOpenError("ファイル " + path + " は開けません", Words("cannot be opened", {}, error));
  }
  if (read_from) *read_from = SettledIdentity(file->Get(), disk);
  head.resize(kHeadBytes);
  size_t filled = 0;
  while (filled < head.size()) {
    const ssize_t got = disk.Read(file->Get(), head.data() + filled, head.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseInOutError(errno);
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  head.resize(filled);
  return file;
}

std::atomic<size_t>& DecoderMemoryLimitStore() {
  static std::atomic<size_t> limit{
      DefaultDecoderMemoryLimit(std::max(1u, std::thread::hardware_concurrency()))};
  return limit;
}

}  // namespace

PictureReading WindowReading(const std::string& path, bool every_format) {
  if (every_format) return PictureReading::kByContent;
  const std::string_view extension = Extension(path);
  const bool jpeg_name = EqualsIgnoreCase(extension, "jpg") || EqualsIgnoreCase(extension, "jpeg");
  return !jpeg_name && NamesAPicture(path) ? PictureReading::kByContent
                                           : PictureReading::kByExtension;
}

size_t DecoderMemoryLimit() { return DecoderMemoryLimitStore().load(); }

size_t LargestMetadataBlock() { return std::min(kLargestMetadataBlock, DecoderMemoryLimit()); }

void SetDecoderMemoryLimit(size_t bytes) { DecoderMemoryLimitStore() = std::max<size_t>(bytes, 1); }

size_t DefaultDecoderMemoryLimit(unsigned workers) {
  constexpr size_t kPerWorker = size_t{1} << 30;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return kPerWorker;
  const size_t physical = static_cast<size_t>(pages) * static_cast<size_t>(page_size);
  return std::max<size_t>(std::min(kPerWorker, physical / std::max(workers, 1u)), 1);
}

PictureFile PictureFile::Load(const std::string& path, DiskInterface& disk,
                              std::optional<FileIdentity>* read_from, PictureReading reading) {
  if (reading == PictureReading::kByContent) {
    std::vector<uint8_t> data;
    std::shared_ptr<FileDescriptor> file = OpenPictureFile(path, disk, read_from, data);
    const PictureFormat format = SniffFormat(data);
    if (format == PictureFormat::kPng) {
      // Read as it is decoded, from the very descriptor the identity is of.
      PictureFile picture;
      picture.format_ = format;
      picture.file_ = std::move(file);
      picture.disk_ = &disk;
      const ThumbSize size = picture.OpenDecoder()->Size();
      picture.width_ = size.width;
      picture.height_ = size.height;
      return picture;
    }
    if (data.size() == kHeadBytes) {
      if (const int error = ReadToEnd(disk, file->Get(), data); error != 0) {
        RaiseInOutError(error);
      }
    }
    file.reset();
    if (format == PictureFormat::kJpeg) return FromJpegData(std::move(data));
    if (format == PictureFormat::kUnknown) {
      // Bytes of no known format: what the name says, as if it had been
      // read by its name. A 0-byte file named as a picture of any format
      // holds no picture, as a 0-byte JPEG file does.
      if (data.empty() && NamesAPicture(path)) return PictureFile();
      if (KindOf(path) == PictureKind::kJpeg) return FromJpegData(std::move(data));
      throw EInvalidGraphic(
          "拡張子 ." + std::string(Extension(path)) + " の画像形式は処理できません",
          Words("not a picture Pixlette reads"));
    }
    PictureFile picture;
    const ThumbSize size = pixlette::OpenDecoder(format, data)->Size();
    picture.width_ = size.width;
    picture.height_ = size.height;
    picture.format_ = format;
    picture.data_ = std::move(data);
    return picture;
  }
  const PictureKind kind = KindOf(path);
  if (kind != PictureKind::kJpeg) {
    // Metafiles, icons and bitmaps keep their place in the table, so they are
    // opened like any picture, but this program draws only JPEG.
    FileDescriptor file(disk.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    struct stat status {};
    if (const int error = OpenError(disk, file.Get(), status); error != 0) {
      throw EFOpenError("ファイル " + path + " は開けません", Words("cannot be opened", {}, error));
    }
    throw EInvalidGraphic("拡張子 ." + std::string(Extension(path)) + " の画像形式は処理できません",
                          Words("not a picture Pixlette reads"));
  }
  return FromJpegData(ReadPictureFile(path, disk, read_from));
}

bool PictureFile::HoldsAPicture(const std::string& path, DiskInterface& disk) {
  std::vector<uint8_t> head;
  try {
    OpenPictureFile(path, disk, nullptr, head);
  } catch (const Exception&) {
    return false;
  }
  if (SniffFormat(head) != PictureFormat::kUnknown) return true;
  const std::string_view extension = Extension(path);
  return !head.empty() &&
         (EqualsIgnoreCase(extension, "jpg") || EqualsIgnoreCase(extension, "jpeg"));
}

std::unique_ptr<PictureDecoder> PictureFile::OpenDecoder() const {
  if (file_) return OpenPngFileDecoder(file_->Get(), *disk_);
  return pixlette::OpenDecoder(format_, data_);
}

PictureFile PictureFile::FromJpegData(std::vector<uint8_t> data) {
  PictureFile picture;
  if (!data.empty()) {
    const jpeg::HeaderInfo header = jpeg::ReadHeader(data);
    picture.width_ = header.width;
    picture.height_ = header.height;
    picture.grayscale_ = header.grayscale;
    picture.multi_scan_ = header.multi_scan;
  }
  picture.data_ = std::move(data);
  return picture;
}

RgbImage DecodeStretched(const PictureFile& picture, int32_t width, int32_t height,
                         DecodeNotes* notes) {
  if (picture.Data().empty()) {
    // Nothing to draw: the new bitmap keeps its white.
    RgbImage image;
    image.width = std::max(width, 0);
    image.height = std::max(height, 0);
    image.pixels.assign(static_cast<size_t>(image.width) * image.height * 3, 0xFF);
    return image;
  }
  return jpeg::DecodeStretched(picture.Data(), width, height, jpeg::RowSkipping::kWhereExact,
                               notes);
}

std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality) {
  return jpeg::Encode(image, quality);
}

void StagedFile::Commit() {
  if (temporary_.Path().empty()) return;  // written in place
  if (const int error = temporary_.RenameIntoPlace(path_); error != 0) {
    throw EFCreateError("ファイル " + path_ + " を作成できません",
                        Words("the thumbnail cannot be put in place", {}, error));
  }
  temporary_.Close();
}

StagedFile StageJpegFile(const std::string& path, const std::vector<uint8_t>& bytes,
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

void SaveJpegFile(const std::string& path, const std::vector<uint8_t>& bytes,
                  DiskInterface& disk) {
  StageJpegFile(path, bytes, disk).Commit();
}

RgbImage OrientImage(RgbImage image, int orientation) {
  if (orientation < 2 || orientation > 8) return image;
  const int32_t w = image.width;
  const int32_t h = image.height;
  RgbImage out;
  const bool swap = orientation >= 5;
  out.width = swap ? h : w;
  out.height = swap ? w : h;
  out.pixels.resize(image.pixels.size());
  out.alpha.resize(image.alpha.size());
  const bool alpha = !image.alpha.empty();
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      // The stored pixel that lands at (x, y) once turned.
      int32_t sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        case 8:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      const size_t from = static_cast<size_t>(sy) * w + sx;
      const size_t to = static_cast<size_t>(y) * out.width + x;
      std::copy_n(image.pixels.begin() + from * 3, 3, out.pixels.begin() + to * 3);
      if (alpha) out.alpha[to] = image.alpha[from];
    }
  }
  return out;
}

}  // namespace pixlette
