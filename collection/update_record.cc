#include "collection/update_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include "core/files.h"
#include "core/temporary_file.h"
#include "thumbnail/thumbnail_file.h"

namespace pixlette {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
// The first line of the records of the earlier format, whose entries still
// tell thumbnails from originals.
constexpr std::string_view kFirstFormat = "pixlette-batch update record 1";
constexpr size_t kFields = 15;
constexpr size_t kFirstFormatFields = 12;
constexpr std::string_view kUnknown = "-";

// The recipe's switches as the record's bits. A record written before the
// drawing choices existed holds only bit 1, auto_orient, and reads the same.
// Above them, from kBackgroundShift, the background's difference from white,
// so that the default white adds nothing and a record that never used
// another background reads as before; above that, from kFormatShift, the
// output format's record number, 0 for JPEG for the same reason. Bits 30 and
// 31 are the metadata policy's: the field is read as a 64-bit number.
constexpr int64_t kAutoOrient = 1;
constexpr int64_t kLanczos = 2;
constexpr int64_t kToSrgb = 4;
constexpr int64_t kCrop = 8;
constexpr int kBackgroundShift = 4;
constexpr int kFormatShift = 28;
// The metadata policy, from bit 30: 0 none (so a record from before it reads
// as before), 1 keep, 2 public.
constexpr int kMetadataShift = 30;

int64_t MetadataBits(MetadataPolicy policy) {
  return int64_t{policy == MetadataPolicy::kKeep     ? 1
                 : policy == MetadataPolicy::kPublic ? 2
                                                     : 0}
         << kMetadataShift;
}

int64_t Choices(const ThumbnailSettings& recipe) {
  return (recipe.auto_orient ? kAutoOrient : 0) |
         (recipe.draw.resample == Resample::kLanczos ? kLanczos : 0) |
         (recipe.draw.to_srgb ? kToSrgb : 0) | (recipe.draw.crop ? kCrop : 0) |
         static_cast<int64_t>(recipe.draw.background ^ DrawOptions::kWhite) << kBackgroundShift |
         int64_t{recipe.format->record_number} << kFormatShift | MetadataBits(recipe.metadata);
}

// A format field that is no output format's number, or a metadata field of 3
// or more, is no choice: such a line does not parse.
bool ValidChoices(int64_t choices) {
  return choices >= 0 && (choices >> kMetadataShift) < 3 &&
         OutputFormatNumbered(static_cast<int>(choices >> kFormatShift & 3)) != nullptr;
}

void SetChoices(ThumbnailSettings& recipe, int64_t choices) {
  recipe.auto_orient = (choices & kAutoOrient) != 0;
  recipe.draw.resample = (choices & kLanczos) != 0 ? Resample::kLanczos : Resample::kNearest;
  recipe.draw.to_srgb = (choices & kToSrgb) != 0;
  recipe.draw.crop = (choices & kCrop) != 0;
  recipe.draw.background =
      static_cast<uint32_t>(choices >> kBackgroundShift & DrawOptions::kWhite) ^
      DrawOptions::kWhite;
  recipe.format = OutputFormatNumbered(static_cast<int>(choices >> kFormatShift & 3));
  const int64_t metadata = choices >> kMetadataShift;
  recipe.metadata = metadata == 1   ? MetadataPolicy::kKeep
                    : metadata == 2 ? MetadataPolicy::kPublic
                                    : MetadataPolicy::kNone;
}

// The folder text of a path (up to and including its last "/", or "" for the
// current folder) and the bare name after it.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A name that can be a thumbnail of the folder and have an entry: never the
// record itself.
bool IsEntryName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name != kUpdateRecordName &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A byte written as itself in a record; every other is escaped.
bool IsPlain(unsigned char c) { return c > ' ' && c <= '~' && c != '%'; }

void AppendEscaped(std::string& out, std::string_view name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsPlain(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescape(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      name += static_cast<char>(high << 4 | low);
      i += 2;
    } else if (IsPlain(byte)) {
      name += text[i];
    } else {
      return std::nullopt;
    }
  }
  if (!IsEntryName(name)) return std::nullopt;
  return name;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end && !text.empty();
}

void AppendNumbers(std::string& text, std::initializer_list<int64_t> numbers) {
  for (const int64_t number : numbers) {
    text += ' ';
    text += std::to_string(number);
  }
}

// The state of the regular file at path (following links), or nothing.
std::optional<FileIdentity> RegularFileState(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return IdentityOf(status);
}

// The record's text, or "" when there is none that can be read. Opened
// without blocking, so that a pipe of the record's name cannot stall a run.
// Read without the lock: a record is only ever appended to or replaced whole.
std::string ReadRecord(DiskInterface& disk, const std::string& path) {
  try {
    return ReadWholeFile(disk, path, O_NONBLOCK, FileKinds::kRegularOnly);
  } catch (const EDiskError&) {
    return std::string();
  }
}

// The folder's record, open for appending and locked, for as long as the
// object lives. `locked` is false where the file system keeps no locks (an
// NFS mount without a lock service): the record is then used without one.
struct LockedRecord {
  std::optional<FileDescriptor> file;
  // Kept open with the locked one: where only classic locks exist, closing
  // any descriptor of the file would give up the lock.
  std::optional<FileDescriptor> same_file;
  struct stat status {};
  bool locked = false;
};

LockedRecord LockRecord(DiskInterface& disk, const std::string& record) {
  const auto fail = [](int error) { return EInOutError::FromErrno(error); };
  // Another process may have renamed a new record over the one locked while
  // this one waited for the lock: then the lock is on a file nobody reads any
  // more, and it starts again on the new one.
  for (;;) {
    LockedRecord result;
    // A new record gets 0666 less the umask, as any file the user makes.
    FileDescriptor opened(
        disk.Open(record.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (opened.Get() < 0) throw fail(errno);
    result.locked = LockWholeFile(disk, opened.Get());
    if (disk.Status(opened.Get(), &result.status) != 0) throw fail(errno);
    if (!S_ISREG(result.status.st_mode)) throw fail(EINVAL);
    // Opened again rather than looked up: an open asks an NFS server for
    // the name afresh, where a lookup may answer from the client's cache.
    FileDescriptor named_file(disk.Open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
    struct stat named {};
    if (named_file.Get() >= 0 && disk.Status(named_file.Get(), &named) == 0) {
      if (named.st_dev == result.status.st_dev && named.st_ino == result.status.st_ino) {
        result.file.emplace(std::move(opened));
        result.same_file.emplace(std::move(named_file));
        return result;
      }
    } else if (errno != ENOENT) {
      throw fail(errno);
    }
  }
}

// Appends the text to the locked record in one write, so that appenders
// without a lock service lose at most whole lines. A write that fails
// part-way is taken back, so that the next entry starts a line of its own.
// Raises EInOutError.
void Append(DiskInterface& disk, LockedRecord& record, std::string text) {
  const int fd = record.file->Get();
  // A record that does not start as one of the formats this program reads
  // (damaged, or of another version) would hide every entry appended to it:
  // it starts again, as a record that is read as empty.
  const std::string_view format = kUpdateRecordFormat;
  std::string first(format.size() + 1, '\0');
  const bool known =
      ::pread(fd, first.data(), first.size(), 0) == static_cast<ssize_t>(first.size()) &&
      first.back() == '\n' && (first.starts_with(format) || first.starts_with(kFirstFormat));
  if (!known) {
    if (disk.Truncate(fd, 0) != 0) throw EInOutError::FromErrno(errno);
    record.status.st_size = 0;
    text.insert(0, std::string(format) + "\n");
  }
  // A record cut short in a line (a full disk, a writer killed where no lock
  // service keeps order) gets that line ended first, or the entry would be
  // lost with it. Ended with an empty field, so that the cut line, which may
  // have lost digits, still does not parse.
  char last = '\n';
  if (record.status.st_size > 0 && ::pread(fd, &last, 1, record.status.st_size - 1) == 1 &&
      last != '\n') {
    text.insert(0, " \n");
  }
  if (WriteAll(disk, fd, text.data(), text.size())) return;
  const int error = errno;
  if (disk.Truncate(fd, record.status.st_size) != 0) {
    // Cannot be taken back: a line break ends the broken line where room
    // is left for one.
    WriteAll(disk, fd, "\n", 1);
  }
  throw EInOutError::FromErrno(error);
}

}  // namespace

UpdateRecords::UpdateRecords(ThumbnailSettings recipe, DiskInterface& disk)
    : recipe_(recipe), disk_(&disk) {}

UpdateRecords::Entries UpdateRecords::Parse(std::string_view text) {
  Entries entries;
  const size_t header_end = text.find('\n');
  if (header_end == std::string_view::npos) return entries;
  const std::string_view header = text.substr(0, header_end);
  if (header != kUpdateRecordFormat && header != kFirstFormat) return entries;
  text.remove_prefix(header_end + 1);
  for (;;) {
    // A last line without its "\n" was cut short: it may have lost digits.
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);

    std::string_view fields[kFields];
    size_t count = 0;
    for (size_t start = 0; count <= kFields;) {
      const size_t space = line.find(' ', start);
      if (count < kFields) fields[count] = line.substr(start, space - start);
      ++count;
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    if (count != kFields && count != kFirstFormatFields) continue;

    const std::optional<std::string> name = Unescape(fields[0]);
    Entry entry;
    // Any choices under either first line: a run appends its lines to a
    // record of the earlier format without rewriting that line (only a
    // compaction, under a lock, does), so such a record may hold them.
    int64_t choices = 0;
    bool parsed = name && ParseNumber(fields[1], entry.recipe.max_width) &&
                  ParseNumber(fields[2], entry.recipe.max_height) &&
                  ParseNumber(fields[3], entry.recipe.quality) && ParseNumber(fields[4], choices) &&
                  ValidChoices(choices) && ParseNumber(fields[5], entry.thumbnail.size) &&
                  ParseNumber(fields[6], entry.thumbnail.mtime.seconds) &&
                  ParseNumber(fields[7], entry.thumbnail.mtime.nanoseconds) &&
                  ParseNumber(fields[8], entry.thumbnail.inode);
    if (count == kFields) {
      const bool unknown = std::all_of(fields + 9, fields + kFields,
                                       [](std::string_view field) { return field == kUnknown; });
      if (!unknown) {
        FileIdentity original;
        parsed = parsed && ParseNumber(fields[9], original.size) &&
                 ParseNumber(fields[10], original.mtime.seconds) &&
                 ParseNumber(fields[11], original.mtime.nanoseconds) &&
                 ParseNumber(fields[12], original.ctime.seconds) &&
                 ParseNumber(fields[13], original.ctime.nanoseconds) &&
                 ParseNumber(fields[14], original.inode);
        entry.original = original;
      }
    } else {
      // The earlier format's entry: its original's fields are checked, but
      // they do not say enough to vouch for the original.
      int64_t size = 0, seconds = 0, nanoseconds = 0;
      parsed = parsed && ParseNumber(fields[9], size) && ParseNumber(fields[10], seconds) &&
               ParseNumber(fields[11], nanoseconds);
    }
    if (!parsed) continue;
    SetChoices(entry.recipe, choices);
    entries[*name].push_back(entry);
  }
  return entries;
}

std::string UpdateRecords::Format(const Entries& entries) {
  // In name order, so that equal records are equal files.
  std::vector<const Entries::value_type*> sorted;
  sorted.reserve(entries.size());
  for (const auto& item : entries) sorted.push_back(&item);
  std::sort(sorted.begin(), sorted.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });

  std::string text = kUpdateRecordFormat;
  text += '\n';
  text.reserve(text.size() + entries.size() * 112);
  for (const auto* item : sorted) {
    for (const Entry& entry : item->second) {
      AppendEscaped(text, item->first);
      AppendNumbers(text, {entry.recipe.max_width, entry.recipe.max_height, entry.recipe.quality,
                           Choices(entry.recipe), entry.thumbnail.size,
                           entry.thumbnail.mtime.seconds, entry.thumbnail.mtime.nanoseconds});
      text += ' ';
      text += std::to_string(entry.thumbnail.inode);
      if (const std::optional<FileIdentity>& original = entry.original) {
        AppendNumbers(text, {original->size, original->mtime.seconds, original->mtime.nanoseconds,
                             original->ctime.seconds, original->ctime.nanoseconds});
        text += ' ';
        text += std::to_string(original->inode);
      } else {
        for (size_t field = 9; field < kFields; ++field) {
          text += ' ';
          text += kUnknown;
        }
      }
      text += '\n';
    }
  }
  return text;
}

UpdateRecords::Folder& UpdateRecords::LoadedFolder(const std::string& folder) {
  Folder& state = folders_[folder];
  if (!state.loaded) {
    state.entries = Parse(ReadRecord(*disk_, folder + kUpdateRecordName));
    state.loaded = true;
  }
  return state;
}

const UpdateRecords::Entry* UpdateRecords::CurrentEntry(const std::string& path) {
  const auto [folder, name] = SplitPath(path);
  if (!IsEntryName(name)) return nullptr;
  const Folder& state = LoadedFolder(folder);
  const auto found = state.entries.find(name);
  if (found == state.entries.end()) return nullptr;
  const std::optional<FileIdentity> file = RegularFileState(path);
  if (!file) return nullptr;
  const ThumbnailFile now{file->inode, file->size, file->mtime};
  // The newest first: the entries of a name come in the order their files
  // were put in place.
  const std::vector<Entry>& entries = found->second;
  const auto match = std::find_if(entries.rbegin(), entries.rend(),
                                  [&](const Entry& entry) { return entry.thumbnail == now; });
  return match == entries.rend() ? nullptr : &*match;
}

bool UpdateRecords::UpToDate(const std::string& source_path, const std::string& output_path) {
  const Entry* entry = CurrentEntry(output_path);
  if (!entry || !entry->original || entry->recipe != recipe_) return false;
  const std::optional<FileIdentity> original = RegularFileState(source_path);
  return original && *original == *entry->original && entry->thumbnail.mtime >= original->mtime;
}

bool UpdateRecords::IsRecordedThumbnail(const std::string& path) {
  return CurrentEntry(path) != nullptr;
}

void UpdateRecords::Commit(const std::string& output_path,
                           const std::optional<FileIdentity>& original, StagedFile& staged) {
  const auto [folder, name] = SplitPath(output_path);
  if (!IsEntryName(name)) return staged.Commit();
  Folder& state = folders_[folder];
  const FileIdentity& written = staged.Written();
  Entry entry{recipe_, {written.inode, written.size, written.mtime}, original};

  // The record is appended to under its lock, which is held until the
  // thumbnail is in place.
  std::optional<LockedRecord> record;
  try {
    record.emplace(LockRecord(*disk_, folder + kUpdateRecordName));
    Entries line{{name, {entry}}};
    std::string text = Format(line);
    text.erase(0, text.find('\n') + 1);  // Append starts a record with the format's line
    Append(*disk_, *record, text);
    state.appended = true;
  } catch (const EInOutError&) {
    if (!state.append_error) state.append_error = std::current_exception();
  }
  // Under the lock, so that the entries of a name follow the order of the
  // renames and no compaction falls between the entry and its file.
  staged.Commit();
  if (state.loaded) state.entries[name].push_back(entry);
}

void UpdateRecords::Compact(const std::string& folder) {
  DiskInterface& disk = *disk_;
  const std::string record_path = folder + kUpdateRecordName;
  std::optional<LockedRecord> record;
  try {
    record.emplace(LockRecord(disk, record_path));
  } catch (const EInOutError&) {
    return;
  }
  // Without a lock another run could append between the reading and the
  // rename, and its entry would be lost: the record is left to grow.
  if (!record->locked) return;
  std::string text;
  if (ReadToEnd(disk, record->file->Get(), text) != 0) return;
  Entries entries = Parse(text);
  for (auto item = entries.begin(); item != entries.end();) {
    std::vector<Entry>& of_name = item->second;
    const std::optional<FileIdentity> file = RegularFileState(folder + item->first);
    const ThumbnailFile now =
        file ? ThumbnailFile{file->inode, file->size, file->mtime} : ThumbnailFile{};
    const auto match = std::find_if(of_name.rbegin(), of_name.rend(),
                                    [&](const Entry& entry) { return entry.thumbnail == now; });
    if (!file || match == of_name.rend()) {
      item = entries.erase(item);
      continue;
    }
    if (of_name.size() != 1) of_name = {*match};
    ++item;
  }
  const std::string compacted = Format(entries);
  if (compacted == text) return;

  // Written whole into a temporary file renamed over the record, so that a
  // crash leaves the old record or the new one.
  HeldTemporaryFile temporary;
  if (temporary.Create(record_path, disk) != 0 ||
      disk.ChangeMode(temporary.Fd(), record->status.st_mode & 0777) != 0 ||
      !WriteAll(disk, temporary.Fd(), compacted.data(), compacted.size()) ||
      temporary.Flush() != 0) {
    return;
  }
  temporary.RenameIntoPlace(record_path);
}

std::vector<std::pair<std::string, std::exception_ptr>> UpdateRecords::Finish() {
  std::vector<std::pair<std::string, std::exception_ptr>> failed;
  for (auto& [folder, state] : folders_) {
    if (state.appended) Compact(folder);
    if (state.append_error) failed.emplace_back(folder + kUpdateRecordName, state.append_error);
    state.appended = false;
    state.append_error = nullptr;
  }
  return failed;
}

}  // namespace pixlette
