/*
 * Keeps thumbnails and records of failed attempts as PNG files named by the MD5 of the original's
 * URI. Each entry carries the original's URI, modification time and size as text chunks, which
 * CacheEntryText composes and ReadChunks compares, so an entry for a changed original is not taken
 * as current. Lookup tries the thumbnail first, then the failure record. Put and PutFailure both
 * go through Write, which fills a temporary file and renames it into place. A ThumbnailCache holds
 * only its folder, size and disk; what lasts between calls is on the disk.
 */
#include "desktop/thumbnail_cache.h"

#include <fcntl.h>
#include <md5.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/errors.h"
#include "core/files.h"
#include "core/paths.h"
#include "core/temporary_file.h"

namespace pixlette {
namespace {

// Indexed by the value of CacheSize, as is kSides: both arrays must keep the enumeration's order
// and the same length.
constexpr const char* kFolderNames[] = {"normal", "large", "x-large", "xx-large"};
constexpr int32_t kSides[] = {128, 256, 512, 1024};

// The failure entries' folder below fail/: each program keeps its own, by
// name and version, as a failure of one version says nothing of another's.
constexpr const char* kFailureFolder = "pixlette-" PIXLETTE_VERSION;

// Enough of an entry for its text chunks, which follow its header: an
// entry whose chunks reach further (a URI of thousands of bytes) is read
// whole.
constexpr size_t kHeadBytes = 4096;

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The bytes 0, 0, 1, 2 give 258.
uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The decimal digits of value, exactly, as the entry must hold them.
bool SaysNumber(std::string_view text, int64_t value) {
  return value >= 0 && text == std::to_string(value);
}

enum class Verdict { kDescribes, kDescribesNothing, kReadMore };

// The chunks of png, from its signature on, read as DescribesOriginal says.
// kReadMore when the bytes end before the answer is known and complete is
// false.
Verdict ReadChunks(std::span<const uint8_t> png, std::string_view uri, const OriginalState& state,
                   bool complete) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < 8) return complete ? Verdict::kDescribesNothing : Verdict::kReadMore;
  if (std::memcmp(png.data(), kSignature, 8) != 0) return Verdict::kDescribesNothing;
  bool uri_matched = false, mtime_matched = false;
  size_t at = 8;
  for (;;) {
    // A chunk is at least 12 bytes: length, type and checksum, four each. The two checks here keep
    // at within png.size(), so the subtractions cannot wrap.
    if (png.size() - at < 12) break;
    const uint32_t length = BigEndian32(&png[at]);
    if (length > png.size() - at - 12) break;
    const std::string_view type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    const std::string_view data(reinterpret_cast<const char*>(&png[at + 8]), length);
    if (type == "tEXt") {
      // A tEXt chunk holds a key, a NUL and the value; one without the NUL is passed over.
      const size_t nul = data.find('\0');
      if (nul != std::string_view::npos) {
        const std::string_view key = data.substr(0, nul);
        const std::string_view value = data.substr(nul + 1);
        if (key == "Thumb::URI") {
          // One value that differs settles the matter, whatever the other chunks say.
          if (value != uri) return Verdict::kDescribesNothing;
          uri_matched = true;
        } else if (key == "Thumb::MTime") {
          if (!SaysNumber(value, state.mtime)) return Verdict::kDescribesNothing;
          mtime_matched = true;
        } else if (key == "Thumb::Size") {
          // The size is optional: a wrong one rejects the entry, but no flag records a right one,
          // so an entry without it can still match.
          if (!SaysNumber(value, state.size)) return Verdict::kDescribesNothing;
        }
      }
    } else if (uri_matched && mtime_matched) {
      // The first chunk of another type after both matches ends the search, so the picture data
      // need not be read. The header chunk does not end it, as nothing has matched by then.
      return Verdict::kDescribes;
    }
    at += 12 + length;
  }
  // While bytes are still to come, even two matches are not enough: a Thumb::Size that disagrees
  // may follow.
  if (uri_matched && mtime_matched && complete) return Verdict::kDescribes;
  return complete ? Verdict::kDescribesNothing : Verdict::kReadMore;
}

// The verdict on the file at path: its head, and the rest only when the
// head cannot tell.
bool FileDescribesOriginal(DiskInterface& disk, const std::string& path, std::string_view uri,
                           const OriginalState& state) {
  // O_NOFOLLOW makes the opening fail when the entry is a symbolic link, which then counts as no
  // entry.
  const int fd = disk.Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) return false;
  FileDescriptor file(fd);
  std::vector<uint8_t> bytes(kHeadBytes);
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = disk.Read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) return false;
      break;
    }
    got += static_cast<size_t>(n);
  }
  // Only the end of the file leaves the buffer short. A file of exactly 4096 bytes fills it and is
  // not yet known to be whole, so it may need the second read below.
  const bool whole = got < bytes.size();
  bytes.resize(got);
  const Verdict verdict = ReadChunks(bytes, uri, state, whole);
  if (verdict != Verdict::kReadMore) return verdict == Verdict::kDescribes;
  if (ReadToEnd(disk, fd, bytes) != 0) return false;
  // This pass starts again at the signature, and with complete true it cannot answer kReadMore.
  return ReadChunks(bytes, uri, state, true) == Verdict::kDescribes;
}

// Makes each missing folder of path below the cache's own parent, the
// user's alone.
void MakeFolders(const std::string& path, DiskInterface& disk) {
  // The search starts at 1 to skip the root's slash. For "/home/u/.cache" the loop handles "/home"
  // and "/home/u", and the call after it handles the full path.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    MakeFolder(folder, 0700, disk);
  }
  MakeFolder(path, 0700, disk);
}

// A 1 x 1 fully transparent picture: what a failure entry shows.
RgbImage Transparent() {
  RgbImage image{1, 1, {0, 0, 0}};
  image.alpha = {0};
  return image;
}

}  // namespace

const char* CacheFolderName(CacheSize size) { return kFolderNames[static_cast<int>(size)]; }

int32_t CacheSide(CacheSize size) { return kSides[static_cast<int>(size)]; }

std::optional<CacheSize> CacheSizeNamed(std::string_view name) {
  // Hyphens and letter case are ignored, and a side in pixels is accepted as well: "X-Large",
  // "xlarge" and "512" all give index 2. An empty name matches nothing.
  std::string lower;
  for (const char c : name) {
    if (c == '-') continue;
    lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  for (int i = 0; i < 4; ++i) {
    std::string folder;
    for (const char* c = kFolderNames[i]; *c; ++c) {
      if (*c != '-') folder += *c;
    }
    if (lower == folder || lower == std::to_string(kSides[i])) return static_cast<CacheSize>(i);
  }
  return std::nullopt;
}

CacheEnvironment ProcessCacheEnvironment() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  return {cache ? cache : "", home ? home : ""};
}

std::string ThumbnailCacheFolder(const CacheEnvironment& environment) {
  // Stops at one character so that the root "/" is not emptied.
  const auto without_trailing_slashes = [](std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
  };
  // A relative value is treated like an unset one, and HOME is tried next; with neither absolute
  // the result is "".
  if (environment.xdg_cache_home.starts_with('/')) {
    return JoinPath(without_trailing_slashes(environment.xdg_cache_home), "thumbnails");
  }
  if (environment.home.starts_with('/')) {
    return JoinPath(without_trailing_slashes(environment.home), ".cache/thumbnails");
  }
  return "";
}

std::string CacheEntryName(std::string_view uri) {
  char hex[MD5_DIGEST_STRING_LENGTH];
  // Writes 32 hexadecimal digits and a closing NUL into hex, so the entry's name is 36 characters
  // long with its ".png".
  MD5Data(reinterpret_cast<const uint8_t*>(uri.data()), uri.size(), hex);
  return std::string(hex) + ".png";
}

bool DescribesOriginal(std::span<const uint8_t> png, std::string_view uri,
                       const OriginalState& state) {
  return ReadChunks(png, uri, state, true) == Verdict::kDescribes;
}

std::vector<PngText> CacheEntryText(std::string_view uri, const OriginalState& state,
                                    std::string_view mime_type, int32_t width, int32_t height) {
  // ReadChunks requires the first two of these and checks the third, so the keys and the decimal
  // form must agree with what it compares.
  std::vector<PngText> text = {{"Thumb::URI", std::string(uri)},
                               {"Thumb::MTime", std::to_string(state.mtime)},
                               {"Thumb::Size", std::to_string(state.size)}};
  if (!mime_type.empty()) text.push_back({"Thumb::Mimetype", std::string(mime_type)});
  // Both sides must be known, or neither is written; PutFailure passes zeros for this reason.
  if (width > 0 && height > 0) {
    text.push_back({"Thumb::Image::Width", std::to_string(width)});
    text.push_back({"Thumb::Image::Height", std::to_string(height)});
  }
  text.push_back({"Software", "Pixlette " PIXLETTE_VERSION});
  return text;
}

ThumbnailCache::ThumbnailCache(std::string folder, CacheSize size, DiskInterface& disk)
    : folder_(std::move(folder)), size_(size), disk_(&disk) {}

std::string ThumbnailCache::EntryPath(std::string_view uri) const {
  return JoinPath(JoinPath(folder_, CacheFolderName(size_)), CacheEntryName(uri));
}

std::string ThumbnailCache::FailurePath(std::string_view uri) const {
  // The thumbnail size is not part of this path, so one failure record answers for all four sizes.
  return JoinPath(JoinPath(JoinPath(folder_, "fail"), kFailureFolder), CacheEntryName(uri));
}

CacheLookup ThumbnailCache::Lookup(std::string_view uri, const OriginalState& state) const {
  // A current thumbnail outranks a failure record. An entry that cannot be opened or read counts
  // as absent and raises nothing here.
  if (FileDescribesOriginal(*disk_, EntryPath(uri), uri, state)) return CacheLookup::kCurrent;
  if (FileDescribesOriginal(*disk_, FailurePath(uri), uri, state)) return CacheLookup::kFailed;
  return CacheLookup::kMissing;
}

void ThumbnailCache::Write(const std::string& folder, const std::string& path,
                           std::span<const uint8_t> bytes) const {
  // The folders must come first, because the temporary file is made beside path.
  MakeFolders(folder, *disk_);
  HeldTemporaryFile temporary;
  // Whichever step raises from here on, the destructor of temporary removes the unfinished file,
  // and an older entry at path stays as it was.
  if (const int error = temporary.Create(path, *disk_); error != 0) RaiseInOutError(error);
  if (!WriteAll(*disk_, temporary.Fd(), bytes.data(), bytes.size())) RaiseInOutError(errno);
  // Flushing before the rename brings out a write error the file system had deferred while the old
  // entry is still in place.
  if (const int error = temporary.Flush(); error != 0) RaiseInOutError(error);
  if (const int error = temporary.RenameIntoPlace(path); error != 0) RaiseInOutError(error);
}

void ThumbnailCache::Put(std::string_view uri, std::span<const uint8_t> png) const {
  // The failure record is removed only after the thumbnail is in place; if Write raises, the
  // record stays. The removal's result is ignored, as there may be no record.
  Write(JoinPath(folder_, CacheFolderName(size_)), EntryPath(uri), png);
  ::unlink(FailurePath(uri).c_str());
}

void ThumbnailCache::PutFailure(std::string_view uri, const OriginalState& state) const {
  // The state is recorded with the failure, so once the original's modification time or size
  // changes, Lookup no longer answers kFailed.
  const std::vector<PngText> text = CacheEntryText(uri, state, "", 0, 0);
  const std::vector<uint8_t> png = EncodePng(Transparent(), {}, text);
  Write(JoinPath(JoinPath(folder_, "fail"), kFailureFolder), FailurePath(uri), png);
}

void ThumbnailCache::MakeSizeFolder() const {
  MakeFolders(JoinPath(folder_, CacheFolderName(size_)), *disk_);
}

void ThumbnailCache::RemoveAbandonedFiles() const {
  // Only this size's folder is looked through. A folder that cannot be opened counts as having
  // nothing to remove.
  RemoveAbandonedTemporaryFiles(JoinPath(folder_, CacheFolderName(size_)), *disk_);
}

}  // namespace pixlette
