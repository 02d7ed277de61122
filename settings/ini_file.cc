#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
ReadResult ReadExisting(DiskInterface& disk, const std::string& path, ExistingFile& file) {
  try {
    file.bytes = ReadWholeFile(disk, path, O_NOCTTY | O_NONBLOCK, FileKinds::kRegularOnly,
                               &file.status);
    return ReadResult::kRead;
  } catch (const EDiskError& e) {
    const bool missing = e.FailedStep() == EDiskError::Step::kOpen && e.Errno() == ENOENT;
    return missing ? ReadResult::kMissing : ReadResult::kFailed;
  }
}

// Replaces the file with the bytes, so that it is either the old one or the
// whole new one, also after a full disk or a crash. A new file gets 0666
// less the umask; a replaced one keeps its mode, and its owner where the
// process may set it (either may be refused: another owner, a file system
// without modes; the settings are still worth saving then).
void ReplaceSettingsFile(DiskInterface& disk, const std::string& path, std::string_view bytes,
                         const struct stat* replaced) {
  ReplaceOptions options;
  options.mode = replaced ? replaced->st_mode & 07777 : NewFileMode();
  options.mode_may_fail = true;
  if (replaced) options.owner.emplace(replaced->st_uid, replaced->st_gid);
  options.sync = true;
  ReplaceFile(disk, path, bytes, options);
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
bool MayWrite(DiskInterface& disk, const std::string& path) {
  const FileDescriptor file(disk.Open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0));
  return file.Get() >= 0;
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

TIniFile::TIniFile(std::string path, DiskInterface& disk) : path_(std::move(path)), disk_(&disk) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
  ExistingFile file;
  if (ReadExisting(*disk_, path_, file) != ReadResult::kRead) return CutDefault(default_value);
  std::optional<std::string> value =
      IniDocument::Parse(file.bytes).Value(section, key, kValueBufferSize);
  return value ? std::move(*value) : CutDefault(default_value);
}

std::vector<std::string> TIniFile::ReadSections() const {
  ExistingFile file;
  if (ReadExisting(*disk_, path_, file) != ReadResult::kRead) return {};
  return IniDocument::Parse(file.bytes).SectionNames(kSectionsBufferSize);
}

void TIniFile::WriteStrings(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& values) {
  const auto cannot_write = [&] { return Exception(path_ + " に書き込めません"); };
  const std::string target = WriteTarget(path_);
  ExistingFile existing;
  const ReadResult read = ReadExisting(*disk_, target, existing);
  if (read == ReadResult::kFailed) throw cannot_write();
  // A read-only file stays read-only, although the rename could replace it.
  if (read == ReadResult::kRead && !MayWrite(*disk_, target)) throw cannot_write();

  IniDocument document =
      read == ReadResult::kRead ? IniDocument::Parse(existing.bytes) : IniDocument();
  if (!document.Write(section, values)) throw cannot_write();
  try {
    ReplaceSettingsFile(*disk_, target, document.Bytes(),
                        read == ReadResult::kRead ? &existing.status : nullptr);
  } catch (const EDiskError&) {
    throw cannot_write();
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  WriteStrings(section, {{key, value}});
}

}  // namespace pixlette
