#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/errors.h"
#include "core/files.h"
#include "settings/ini_document.h"
#include "settings/sjis.h"

namespace pixlette {
namespace {

struct ExistingFile {
  std::string bytes;
  struct stat status {};
};

enum class ReadResult { kRead, kMissing, kFailed };

// Reads a whole regular file. A FIFO or device of the name is no settings
// file; O_NONBLOCK keeps a FIFO from blocking the open.
ReadResult ReadExisting(const std::string& path, ExistingFile& file) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.Get() < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
  if (::fstat(fd.Get(), &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
    return ReadResult::kFailed;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ReadResult::kFailed;
    if (got == 0) return ReadResult::kRead;
    file.bytes.append(buffer, static_cast<size_t>(got));
  }
}

// A name for the temporary file beside `path`: hidden, unlikely to be taken,
// and short enough whatever the settings file is called.
std::string TemporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto ticks =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%d.%x.%llx", static_cast<int>(::getpid()), counter++,
                ticks & 0xFFFFFF);
  constexpr size_t kNameMax = 255;
  return folder + "." + name.substr(0, kNameMax - 1 - std::string_view(suffix).size()) + suffix;
}

// Writes the bytes to a new file beside `path` and renames it over `path`:
// the file is either the old one or the whole new one, also after a full
// disk or a crash. A new file is created with 0666 less the umask; a
// replaced one keeps its mode, and its owner where the process may set it.
bool ReplaceFile(const std::string& path, std::string_view bytes, const struct stat* replaced) {
  std::optional<TemporaryFile> temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string name = TemporaryName(path);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) temporary.emplace(std::move(name));
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  FileDescriptor file(fd);
  if (replaced) {
    // Either may be refused (another owner, a file system without modes);
    // the settings are still worth saving then.
    [[maybe_unused]] const int owner = ::fchown(fd, replaced->st_uid, replaced->st_gid);
    [[maybe_unused]] const int mode = ::fchmod(fd, replaced->st_mode & 07777);
  }
  // The data must be on disk before the rename makes it the settings file,
  // or a crash could leave an empty file in place of the old one.
  if (!WriteAll(fd, bytes) || ::fsync(fd) != 0 || file.Close() != 0) return false;
  if (::rename(temporary->Path().c_str(), path.c_str()) != 0) return false;
  temporary->Keep();
  return true;
}

// The file a write replaces: the target of a link, so that the link stays.
std::string WriteTarget(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  const std::unique_ptr<char, decltype(&std::free)> target(::realpath(path.c_str(), nullptr),
                                                           &std::free);
  return target ? std::string(target.get()) : path;
}

// A writable file can be opened for writing; the open changes nothing. This
// asks the file system itself, as access() would not for a root whose
// capabilities were lowered.
bool MayWrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A default comes back through the same buffer as a stored value: counted in
// CP932 bytes when CP932 holds it, as the file would hold it, else in UTF-8.
std::string CutDefault(const std::string& text) {
  constexpr size_t kLimit = kValueBufferSize - 1;
  if (text.size() <= kLimit) return text;  // CP932 never takes more bytes than UTF-8
  if (const std::optional<std::string> cp932 = Utf8ToCp932(text)) {
    if (cp932->size() <= kLimit) return text;
    return Cp932ToUtf8KeepingInvalid(CutToBytes(IniEncoding::kCp932, *cp932, kLimit));
  }
  return std::string(CutToBytes(IniEncoding::kUtf8, text, kLimit));
}

}  // namespace

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
  ExistingFile file;
  if (ReadExisting(path_, file) != ReadResult::kRead) return CutDefault(default_value);
  std::optional<std::string> value =
      IniDocument::Parse(file.bytes).Value(section, key, kValueBufferSize);
  return value ? std::move(*value) : CutDefault(default_value);
}

std::vector<std::string> TIniFile::ReadSections() const {
  ExistingFile file;
  if (ReadExisting(path_, file) != ReadResult::kRead) return {};
  return IniDocument::Parse(file.bytes).SectionNames(kSectionsBufferSize);
}

std::vector<std::string> TIniFile::ReadAllSections() const {
  ExistingFile file;
  if (ReadExisting(path_, file) != ReadResult::kRead) return {};
  return IniDocument::Parse(file.bytes).SectionNames(SIZE_MAX);
}

void TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
  const auto cannot_write = [&] { return Exception(path_ + " に書き込めません"); };
  const std::string target = WriteTarget(path_);
  ExistingFile existing;
  const ReadResult read = ReadExisting(target, existing);
  if (read == ReadResult::kFailed) throw cannot_write();
  // A read-only file stays read-only, although the rename could replace it.
  if (read == ReadResult::kRead && !MayWrite(target)) throw cannot_write();

  IniDocument document =
      read == ReadResult::kRead ? IniDocument::Parse(existing.bytes) : IniDocument();
  if (!document.Write(section, values)) throw cannot_write();
  if (!ReplaceFile(target, document.Bytes(),
                   read == ReadResult::kRead ? &existing.status : nullptr)) {
    throw cannot_write();
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  WriteStrings(section, {{key, value}});
}

}  // namespace pixlette
