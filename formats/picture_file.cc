#include "formats/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/errors.h"
#include "core/files.h"
#include "core/folder_listing.h"
#include "core/foreign_formats.h"
#include "core/text.h"
#include "formats/jpeg_codec.h"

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

// The picture kind table, by extension.
struct KindEntry {
  std::string_view extension;
  PictureKind kind;
};
constexpr std::array<KindEntry, 6> kKinds = {{
    {"wmf", PictureKind::kOther},
    {"emf", PictureKind::kOther},
    {"ico", PictureKind::kOther},
    {"bmp", PictureKind::kOther},
    {"jpeg", PictureKind::kJpeg},
    {"jpg", PictureKind::kJpeg},
}};

// The picture kind the extension names, compared without regard to case.
std::optional<PictureKind> KindOfExtension(std::string_view extension) {
  for (const KindEntry& entry : kKinds) {
    if (EqualsIgnoreCase(extension, entry.extension)) return entry.kind;
  }
  return std::nullopt;
}

// The picture kind the path's extension names; raises EInvalidGraphic for
// none.
PictureKind KindOf(const std::string& path) {
  const std::string_view extension = Extension(path);
  if (const std::optional<PictureKind> kind = KindOfExtension(extension)) return *kind;
  throw EInvalidGraphic("拡張子 ." + std::string(extension) + " の画像形式は処理できません",
                        Words("not a picture Pixlette reads"));
}

// Whether the table reads a file of that name as JPEG (*.jpg, *.jpeg).
bool JpegByName(const std::string& path) {
  return KindOfExtension(Extension(path)) == PictureKind::kJpeg;
}

// Whether the name is one of a picture of a format Pixlette reads.
bool NamesAPicture(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string all = AllPicturesMask();
  const std::string_view mask = all;
  for (size_t start = 0; start <= mask.size();) {
    const size_t end = std::min(mask.find(';', start), mask.size());
    if (MatchesPattern(name, std::string(mask.substr(start, end - start)))) return true;
    start = end + 1;
  }
  return false;
}

// The input format whose file names the name matches (*.png: PNG), or null.
const InputFormat* FormatNamedBy(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const InputFormat* format : InputFormats()) {
    const std::string_view masks = format->masks;
    for (size_t start = 0; start <= masks.size();) {
      const size_t end = std::min(masks.find(';', start), masks.size());
      if (MatchesPattern(name, std::string(masks.substr(start, end - start)))) return format;
      start = end + 1;
    }
  }
  return nullptr;
}

// Whether the head is a format's signature with a byte or two damaged: a
// PNG's eight bytes, a JPEG's start of image.
bool AlmostTheSignatureOf(const InputFormat& format, std::span<const uint8_t> head) {
  std::string_view signature;
  if (&format == &kJpegInput) signature = "\xFF\xD8\xFF";
  if (std::string_view(format.name) == "PNG") signature = "\x89PNG\r\n\x1A\n";
  if (signature.empty() || head.size() < signature.size()) return false;
  size_t differing = 0;
  for (size_t i = 0; i < signature.size(); ++i) {
    differing += head[i] != static_cast<uint8_t>(signature[i]);
  }
  return differing > 0 && differing * 4 <= signature.size();
}

// The words of a file whose bytes are not of the format its name says: what
// they are instead, where they tell.
Words NotAsNamed(const InputFormat& named, std::span<const uint8_t> head) {
  const std::vector<std::string> name = {named.name};
  if (std::optional<Words> foreign = ForeignFormat(head)) {
    return Words("not a %s file, as its name says, but %s", name, {*foreign});
  }
  if (AlmostTheSignatureOf(named, head)) {
    return Words("not a %s file, as its name says: its first bytes (%s) are almost the "
                 "format's signature (a damaged file?)",
                 {named.name, FirstBytes(head)});
  }
  return Words("not a %s file, as its name says: its first bytes (%s) are of no format Pixlette "
               "knows",
               {named.name, FirstBytes(head)});
}

// The words of a file that holds no picture Pixlette reads, named as none.
Words NoPictureWords(std::span<const uint8_t> head) {
  if (std::optional<Words> foreign = ForeignFormat(head)) {
    return Words("%s, which Pixlette does not read", {}, {*foreign});
  }
  return Words("not a picture Pixlette reads: its first bytes (%s) are of no format it knows",
               {FirstBytes(head)});
}

// The JPEG decoder opened over bytes that the name calls JPEG: where they do
// not begin as JPEG, its failure says what they are.
PictureFile OpenedAsNamedJpeg(std::vector<uint8_t> data,
                              PictureFile (*opened)(const InputFormat&, std::vector<uint8_t>)) {
  const bool jpeg = data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  std::vector<uint8_t> head(data.begin(), data.begin() + std::min(data.size(), kHeadBytes));
  try {
    return opened(kJpegInput, std::move(data));
  } catch (Exception& e) {
    if (!jpeg) e.Say(NotAsNamed(kJpegInput, head));
    throw;
  }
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

}  // namespace

PictureReading WindowReading(const std::string& path, bool every_format) {
  if (every_format) return PictureReading::kByContent;
  return !JpegByName(path) && NamesAPicture(path) ? PictureReading::kByContent
                                                  : PictureReading::kByExtension;
}

PictureFile PictureFile::Load(const std::string& path, DiskInterface& disk,
                              std::optional<FileIdentity>* read_from, PictureReading reading) {
  if (reading == PictureReading::kByContent) {
    std::vector<uint8_t> data;
    std::shared_ptr<FileDescriptor> file = OpenPictureFile(path, disk, read_from, data);
    // What is told further in the file outranks what its first bytes
    // suggest (a camera's RAW file that begins as a TIFF picture does).
    const InputFormat* format = SniffOpenFile(data, file->Get(), disk);
    // A file read whole is read on from where its first bytes ended.
    if (disk.Seek(file->Get(), static_cast<off_t>(data.size()), SEEK_SET) < 0) {
      RaiseInOutError(errno);
    }
    if (!format) format = SniffFormat(data);
    if (format && format->open_file) {
      // Read as it is decoded, from the very descriptor the identity is of.
      PictureFile picture;
      picture.format_ = format;
      picture.file_ = std::move(file);
      picture.TakeDecoder(format->open_file(picture.file_->Get(), disk));
      return picture;
    }
    if (data.size() == kHeadBytes) {
      if (const int error = ReadToEnd(disk, file->Get(), data); error != 0) {
        RaiseInOutError(error);
      }
    }
    file.reset();
    if (format) return Opened(*format, std::move(data));
    {
      // Bytes of no known format: what the name says, as if it had been
      // read by its name. A 0-byte file named as a picture of any format
      // holds no picture, as a 0-byte JPEG file does.
      if (data.empty() && NamesAPicture(path)) return PictureFile();
      if (JpegByName(path)) return OpenedAsNamedJpeg(std::move(data), &PictureFile::Opened);
      const InputFormat* named = FormatNamedBy(path);
      throw EInvalidGraphic(
          "拡張子 ." + std::string(Extension(path)) + " の画像形式は処理できません",
          named ? NotAsNamed(*named, data) : NoPictureWords(data));
    }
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
  return OpenedAsNamedJpeg(ReadPictureFile(path, disk, read_from), &PictureFile::Opened);
}

bool PictureFile::HoldsAPicture(const std::string& path, DiskInterface& disk) {
  std::vector<uint8_t> head;
  try {
    OpenPictureFile(path, disk, nullptr, head);
  } catch (const Exception&) {
    return false;
  }
  return SniffFormat(head) != nullptr || (!head.empty() && JpegByName(path));
}

PictureFile& PictureFile::operator=(PictureFile&& other) noexcept {
  if (this == &other) return *this;
  decoder_.reset();  // before the bytes or the file it reads
  data_ = std::move(other.data_);
  file_ = std::move(other.file_);
  decoder_ = std::move(other.decoder_);
  width_ = other.width_;
  height_ = other.height_;
  format_ = other.format_;
  return *this;
}

bool PictureFile::Grayscale() const { return !data_.empty() && jpeg::ReadHeader(data_).grayscale; }

bool PictureFile::MultiScan() const { return !data_.empty() && jpeg::ReadHeader(data_).multi_scan; }

PictureFile PictureFile::Opened(const InputFormat& format, std::vector<uint8_t> data) {
  PictureFile picture;
  picture.format_ = &format;
  picture.data_ = std::move(data);
  if (!picture.data_.empty()) picture.TakeDecoder(format.open(picture.data_));
  return picture;
}

void PictureFile::TakeDecoder(std::unique_ptr<PictureDecoder> decoder) {
  const ThumbSize size = decoder->Size();
  width_ = size.width;
  height_ = size.height;
  decoder_ = std::move(decoder);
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


}  // namespace pixlette
