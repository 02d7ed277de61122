#include "collection/update_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>
#include <unordered_set>

#include "core/files.h"

namespace pixlette {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The recipe's switches as the record's bits. A record written before the
// drawing choices existed holds only bit 1, auto_orient, and reads the same.
enum Choice : int {
  kAutoOrient = 1,
  kLanczos = 2,
  kToSrgb = 4,
  kCrop = 8,
};
constexpr int kAllChoices = kAutoOrient | kLanczos | kToSrgb | kCrop;

int Choices(const ThumbnailSettings& recipe) {
  return (recipe.auto_orient ? kAutoOrient : 0) |
         (recipe.draw.resample == Resample::kLanczos ? kLanczos : 0) |
         (recipe.draw.to_srgb ? kToSrgb : 0) | (recipe.draw.crop ? kCrop : 0);
}

void SetChoices(ThumbnailSettings& recipe, int choices) {
  recipe.auto_orient = (choices & kAutoOrient) != 0;
  recipe.draw.resample = (choices & kLanczos) != 0 ? Resample::kLanczos : Resample::kNearest;
  recipe.draw.to_srgb = (choices & kToSrgb) != 0;
  recipe.draw.crop = (choices & kCrop) != 0;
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

struct FileState {
  int64_t size = 0;
  int64_t mtime_seconds = 0;
  int64_t mtime_nanoseconds = 0;
  uint64_t inode = 0;
};

// The state of the regular file at path (following links), or nothing.
std::optional<FileState> RegularFileState(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return FileState{
      static_cast<int64_t>(status.st_size), static_cast<int64_t>(status.st_mtim.tv_sec),
      static_cast<int64_t>(status.st_mtim.tv_nsec), static_cast<uint64_t>(status.st_ino)};
}

// The record's text, or "" when there is none that can be read. Opened
// without blocking, so that a pipe of the record's name cannot stall a run.
std::string ReadRecord(DiskInterface& disk, const std::string& path) {
  try {
    return ReadWholeFile(disk, path, O_NONBLOCK, FileKinds::kRegularOnly);
  } catch (const EDiskError&) {
    return std::string();
  }
}

// The names in the folder, or nothing when it cannot be listed.
std::optional<std::unordered_set<std::string>> FolderNames(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::unordered_set<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) names.insert(entry->d_name);
  const bool complete = errno == 0;
  ::closedir(dir);
  if (!complete) return std::nullopt;
  return names;
}

}  // namespace

UpdateRecords::UpdateRecords(ThumbnailSettings recipe, DiskInterface& disk)
    : recipe_(recipe), disk_(&disk) {}

UpdateRecords::Entries UpdateRecords::Parse(std::string_view text) {
  Entries entries;
  const std::string_view format = kUpdateRecordFormat;
  if (text.size() <= format.size() || text.substr(0, format.size()) != format ||
      text[format.size()] != '\n') {
    return entries;
  }
  text.remove_prefix(format.size() + 1);
  for (;;) {
    // A last line without its "\n" was cut short: it may have lost digits.
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);

    constexpr size_t kFields = 12;
    std::string_view fields[kFields];
    size_t count = 0;
    for (size_t start = 0; count <= kFields;) {
      const size_t space = line.find(' ', start);
      if (count < kFields) fields[count] = line.substr(start, space - start);
      ++count;
      if (space == std::string_view::npos) break;
      start = space + 1;
    }
    if (count != kFields) continue;

    const std::optional<std::string> name = Unescape(fields[0]);
    Entry entry;
    int choices = 0;
    const bool parsed = name && ParseNumber(fields[1], entry.recipe.max_width) &&
                        ParseNumber(fields[2], entry.recipe.max_height) &&
                        ParseNumber(fields[3], entry.recipe.quality) &&
                        ParseNumber(fields[4], choices) && choices >= 0 && choices <= kAllChoices &&
                        ParseNumber(fields[5], entry.thumbnail_size) &&
                        ParseNumber(fields[6], entry.thumbnail_mtime.seconds) &&
                        ParseNumber(fields[7], entry.thumbnail_mtime.nanoseconds) &&
                        ParseNumber(fields[8], entry.thumbnail_inode) &&
                        ParseNumber(fields[9], entry.original_size) &&
                        ParseNumber(fields[10], entry.original_mtime.seconds) &&
                        ParseNumber(fields[11], entry.original_mtime.nanoseconds);
    if (!parsed) continue;
    SetChoices(entry.recipe, choices);
    entries.insert_or_assign(*name, entry);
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
  text.reserve(text.size() + entries.size() * 96);
  for (const auto* item : sorted) {
    const Entry& entry = item->second;
    AppendEscaped(text, item->first);
    for (const int64_t number :
         {int64_t{entry.recipe.max_width}, int64_t{entry.recipe.max_height},
          int64_t{entry.recipe.quality}, int64_t{Choices(entry.recipe)}, entry.thumbnail_size,
          entry.thumbnail_mtime.seconds, entry.thumbnail_mtime.nanoseconds}) {
      text += ' ';
      text += std::to_string(number);
    }
    text += ' ';
    text += std::to_string(entry.thumbnail_inode);
    for (const int64_t number :
         {entry.original_size, entry.original_mtime.seconds, entry.original_mtime.nanoseconds}) {
      text += ' ';
      text += std::to_string(number);
    }
    text += '\n';
  }
  return text;
}

UpdateRecords::Folder& UpdateRecords::LoadedFolder(const std::string& folder) {
  Folder& state = folders_[folder];
  if (!state.loaded) {
    state.entries = Parse(ReadRecord(*disk_, folder + kUpdateRecordName));
    for (const auto& [name, entry] : state.written) state.entries.insert_or_assign(name, entry);
    state.loaded = true;
  }
  return state;
}

bool UpdateRecords::UpToDate(const std::string& source_path, const std::string& output_path) {
  const auto [folder, name] = SplitPath(output_path);
  if (!IsEntryName(name)) return false;
  const Folder& state = LoadedFolder(folder);
  const auto found = state.entries.find(name);
  if (found == state.entries.end() || found->second.recipe != recipe_) return false;
  const Entry& entry = found->second;

  const std::optional<FileState> thumbnail = RegularFileState(output_path);
  const std::optional<FileState> original = RegularFileState(source_path);
  if (!thumbnail || !original) return false;
  const Timestamp thumbnail_mtime{thumbnail->mtime_seconds, thumbnail->mtime_nanoseconds};
  const Timestamp original_mtime{original->mtime_seconds, original->mtime_nanoseconds};
  const bool older = thumbnail_mtime.seconds < original_mtime.seconds ||
                     (thumbnail_mtime.seconds == original_mtime.seconds &&
                      thumbnail_mtime.nanoseconds < original_mtime.nanoseconds);
  return !older && entry.thumbnail_size == thumbnail->size &&
         entry.thumbnail_mtime == thumbnail_mtime && entry.thumbnail_inode == thumbnail->inode &&
         entry.original_size == original->size && entry.original_mtime == original_mtime;
}

bool UpdateRecords::IsRecordedThumbnail(const std::string& path) {
  const auto [folder, name] = SplitPath(path);
  if (!IsEntryName(name)) return false;
  const Folder& state = LoadedFolder(folder);
  const auto found = state.entries.find(name);
  if (found == state.entries.end()) return false;
  const std::optional<FileState> file = RegularFileState(path);
  const Entry& entry = found->second;
  return file && entry.thumbnail_size == file->size &&
         entry.thumbnail_mtime == Timestamp{file->mtime_seconds, file->mtime_nanoseconds} &&
         entry.thumbnail_inode == file->inode;
}

void UpdateRecords::Written(const std::string& source_path, const std::string& output_path) {
  const auto [folder, name] = SplitPath(output_path);
  if (!IsEntryName(name)) return;
  Folder& state = folders_[folder];
  const std::optional<FileState> thumbnail = RegularFileState(output_path);
  const std::optional<FileState> original = RegularFileState(source_path);
  if (!thumbnail || !original) {
    state.written.erase(name);
    state.entries.erase(name);
    return;
  }
  Entry entry;
  entry.recipe = recipe_;
  entry.thumbnail_size = thumbnail->size;
  entry.thumbnail_mtime = {thumbnail->mtime_seconds, thumbnail->mtime_nanoseconds};
  entry.thumbnail_inode = thumbnail->inode;
  entry.original_size = original->size;
  entry.original_mtime = {original->mtime_seconds, original->mtime_nanoseconds};
  state.written.insert_or_assign(name, entry);
  if (state.loaded) state.entries.insert_or_assign(name, entry);
}

std::vector<std::pair<std::string, std::exception_ptr>> UpdateRecords::Save() {
  std::vector<std::pair<std::string, std::exception_ptr>> failed;
  for (auto& [folder, state] : folders_) {
    if (state.written.empty()) continue;
    try {
      SaveFolder(folder, state);
    } catch (const EInOutError&) {
      failed.emplace_back(folder + kUpdateRecordName, std::current_exception());
    }
  }
  return failed;
}

void UpdateRecords::SaveFolder(const std::string& folder, Folder& state) {
  DiskInterface& disk = *disk_;
  const std::string record = folder + kUpdateRecordName;
  const auto fail = [](int error) { return EInOutError::FromErrno(error); };

  // Lock the file that is the record. Another process may have renamed a new
  // record over it while this one waited for the lock: then the lock is on a
  // file nobody reads any more, and it starts again on the new one.
  std::optional<FileDescriptor> file;
  std::optional<FileDescriptor> same_file;
  struct stat locked {};
  while (!file) {
    // A new record gets 0666 less the umask, as any file the user makes.
    FileDescriptor opened(
        disk.Open(record.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666));
    if (opened.Get() < 0) throw fail(errno);
    // Where the file system keeps no locks (an NFS mount without a lock
    // service), a save goes on without one: two saves at once can then lose
    // entries, which only makes those thumbnails again.
    LockWholeFile(disk, opened.Get());
    if (disk.Status(opened.Get(), &locked) != 0) throw fail(errno);
    if (!S_ISREG(locked.st_mode)) throw fail(EINVAL);
    // Opened again rather than looked up: an open asks an NFS server for
    // the name afresh, where a lookup may answer from the client's cache.
    FileDescriptor named_file(disk.Open(record.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
    struct stat named {};
    if (named_file.Get() >= 0 && disk.Status(named_file.Get(), &named) == 0) {
      if (named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
        file.emplace(std::move(opened));
        // Kept open with the locked one: where only classic locks exist,
        // closing any descriptor of the file would give up the lock.
        same_file.emplace(std::move(named_file));
      }
    } else if (errno != ENOENT) {
      throw fail(errno);
    }
  }

  std::string current;
  if (const int error = ReadToEnd(disk, file->Get(), current); error != 0) throw fail(error);
  Entries merged = Parse(current);
  for (const auto& [name, entry] : state.written) merged.insert_or_assign(name, entry);
  // Thumbnails that are gone leave the record, so that it does not grow
  // without end as originals come and go.
  if (const auto names = FolderNames(folder)) {
    std::erase_if(merged, [&](const auto& item) { return !names->contains(item.first); });
  }

  // Written whole into a temporary file renamed over the record, so that a
  // crash leaves the old record or the new one. A folder that forbids new
  // files may still hold a record the user may write: it is rewritten in
  // place, under the lock. Cut short by a crash, it only loses its last
  // entries, as a reader that meets a cut line drops it.
  ReplaceOptions options;
  options.mode = locked.st_mode & 0777;
  options.in_place = ReplaceOptions::InPlace::kOpenFile;
  options.in_place_fd = file->Get();
  ReplaceFile(disk, record, Format(merged), options);
  if (const int error = file->Close(disk); error != 0) throw fail(error);

  state.entries = std::move(merged);
  state.loaded = true;
  state.written.clear();
}

}  // namespace pixlette
