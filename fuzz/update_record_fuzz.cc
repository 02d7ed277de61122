// Any bytes as the --update record in a folder of thumbnails, as a user's
// DEST may hold one damaged, cut short, edited by hand or made to mislead:
// each answer of a run that reads it (UpToDate with this run's recipe and
// with two others, which differ in the box, the quality and each drawing
// choice, IsRecordedThumbnail) is the one a second, plainly written
// reading of the record's format gives, so that no record makes a run skip a
// thumbnail that is not the very file its entry describes, made from the
// original as it is; a thumbnail rewritten just now, whose identity no input
// can hold, is never up to date nor taken for a recorded one. Then a
// thumbnail is put in place with its entry and the record compacted: the
// compacted file reads back, line by line, as the input's entry of the file
// now under each name plus the new one, and a new run finds the new
// thumbnail up to date and the others as before.
//
// Input: the record's bytes, except that "%I", "%J" and "%K" become the
// decimal inode numbers of the folder's three kept thumbnails, "%O" the
// original's, and "%C" the original's change time (seconds, a space,
// nanoseconds), which no input could know otherwise (their sizes and
// modification times are fixed), so that an input can describe them exactly.
// "%I" and the others are no escape a record may hold, so every line a
// reader could take can still be written.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "collection/update_record.h"
#include "core/files.h"
#include "formats/picture_file.h"
#include "fuzz/fuzz_check.h"
#include "thumbnail/thumbnail_file.h"

namespace {

namespace fs = std::filesystem;
using pixlette::OutputFormat;
using pixlette::Resample;
using pixlette::ThumbnailSettings;
using pixlette::UpdateRecords;
using pixlette::fuzz::Check;

// The run's recipe and two others. Between them each pair of the four
// choices differs somewhere (auto_orient and Lanczos in the second, Lanczos
// and sRGB in the third, whose background is no white either), each has a
// format of its own (JPEG, WebP, AVIF) and a metadata policy of its own
// (none, keep, public), so a reading that swapped two bits, or lost one,
// answers one of them wrongly.
constexpr ThumbnailSettings kRecipe{};  // 128 x 128, quality 80, nothing chosen, JPEG
const ThumbnailSettings kOtherRecipe{160,
                                         120,
                                         90,
                                         true,
                                         {Resample::kLanczos, false, false},
                                         pixlette::FindOutputFormat("webp"),
                                         pixlette::MetadataPolicy::kKeep};
const ThumbnailSettings kDrawnRecipe{128,
                                         128,
                                         80,
                                         false,
                                         {Resample::kLanczos, true, false, 0x102030},
                                         pixlette::FindOutputFormat("avif"),
                                         pixlette::MetadataPolicy::kPublic};

struct KeptFile {
  const char* name;
  size_t size;
  timespec mtime;
  const char* marker;  // what an input writes for its inode
};

constexpr KeptFile kOriginal{"IMG_0001.JPG", 64, {1'600'000'000, 250'000'000}, nullptr};
// Newer than the original; as old as it (still up to date), with a name that
// the record escapes; older than it (never up to date).
constexpr KeptFile kKept[] = {
    {"tnyIMG_0001.JPG", 32, {1'600'000'100, 500'000'000}, "%I"},
    {"tny写真 1.JPG", 48, {1'600'000'000, 250'000'000}, "%J"},
    {"tnyold.JPG", 16, {1'500'000'000, 0}, "%K"},
};
// Rewritten before each input, then noted and saved.
constexpr const char* kFreshName = "tny新しい 100%.JPG";

void Put(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr, "cannot write into the scratch folder");
  Check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size(),
        "cannot write into the scratch folder");
  Check(std::fclose(file) == 0, "cannot write into the scratch folder");
}

std::string Get(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  Check(file != nullptr, "cannot read the saved record");
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

struct stat StatOf(const std::string& path) {
  struct stat status {};
  Check(::stat(path.c_str(), &status) == 0, "a file of the scratch folder is gone");
  return status;
}

// One folder for the run, under $TMPDIR, holding the original and the kept
// thumbnails; it goes when the process ends normally.
class Scratch {
 public:
  Scratch() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/pixlette-update-record-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch folder");
    folder_ = pattern + "/";
    Make(kOriginal);
    for (const KeptFile& kept : kKept) {
      Make(kept);
      markers_.emplace_back(kept.marker, std::to_string(StatOf(Path(kept.name)).st_ino));
    }
    const struct stat original = StatOf(Path(kOriginal.name));
    markers_.emplace_back("%O", std::to_string(original.st_ino));
    markers_.emplace_back("%C", std::to_string(original.st_ctim.tv_sec) + " " +
                                    std::to_string(original.st_ctim.tv_nsec));
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string Path(std::string_view name) const { return folder_ + std::string(name); }
  std::string RecordPath() const { return Path(pixlette::kUpdateRecordName); }

  // The input with each marker replaced by what it stands for.
  std::string Record(std::string_view input) const {
    std::string record;
    record.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
      bool replaced = false;
      for (size_t k = 0; k < markers_.size() && !replaced; ++k) {
        if (input.substr(i, 2) == markers_[k].first) {
          record += markers_[k].second;
          ++i;
          replaced = true;
        }
      }
      if (!replaced) record += input[i];
    }
    return record;
  }

  // A new file under the fresh name: a new inode and the time of now.
  void RewriteFresh() const {
    const std::string temporary = Path("fresh.tmp");
    Put(temporary, "a thumbnail of just now");
    Check(std::rename(temporary.c_str(), Path(kFreshName).c_str()) == 0,
          "cannot rewrite the fresh thumbnail");
  }

 private:
  void Make(const KeptFile& file) const {
    const std::string path = Path(file.name);
    Put(path, std::string(file.size, 'x'));
    const timespec times[2] = {{0, UTIME_OMIT}, file.mtime};
    Check(::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "cannot set a file's time");
  }

  std::string folder_;  // ending in "/"
  std::vector<std::pair<std::string_view, std::string>> markers_;
};

// The second reading. An entry's numbers in the order of the line:
// max_width max_height quality choices, the thumbnail's size, mtime (s, ns)
// and inode, then, when the original is known, its size, mtime (s, ns),
// change time (s, ns) and inode.
struct Entry {
  std::array<__int128, 8> thumbnail{};
  std::optional<std::array<__int128, 6>> original;
  bool operator==(const Entry&) const = default;
};
using Entries = std::map<std::string, std::vector<Entry>>;

constexpr __int128 kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;
constexpr __int128 kInt64Min = INT64_MIN, kInt64Max = INT64_MAX;
// Each number is read as the integer type it is kept in; choices, read as
// an int64, must then be a ValidChoices value.
constexpr __int128 kThumbnailRange[8][2] = {
    {kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}, {kInt64Min, kInt64Max},
    {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max}, {0, UINT64_MAX},
};
constexpr __int128 kOriginalRange[6][2] = {
    {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max},
    {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max}, {0, UINT64_MAX},
};

// The drawing choices as the record's bits: 1 auto_orient, 2 Lanczos
// resampling, 4 sRGB, 8 crop; above them, times 16, the background's
// 0xRRGGBB exclusive-or white (0 for the default white): any value below
// 2^28; above that, times 2^28, the format, 0 JPEG, 1 WebP or 2 AVIF; and the
// metadata policy times 2^30: 0 none, 1 keep, 2 public. The earlier format
// wrote only auto_orient there, 0 or 1.
//
// A line under the earlier format's first line is read the same way, any
// valid value too, as the record does, and on purpose: a run of this version appends its
// lines, with any choices, to a record that still starts with that line (it
// rewrites the first line only when it compacts, which it cannot without a
// lock), so such a line may be this version's own. A twelve-field line
// holding choices above 1, which the earlier format never wrote, is read
// likewise: it only ever tells a thumbnail from an original, which no choice
// changes, and dropping it would take the thumbnail for an original.
bool ValidChoices(__int128 choices) {
  const __int128 format = choices / (__int128{1} << 28) % 4;
  const __int128 policy = choices / (__int128{1} << 30);
  return choices >= 0 && format <= 3 && policy <= 2;
}

__int128 ChoicesOf(const ThumbnailSettings& recipe) {
  const int policy = recipe.metadata == pixlette::MetadataPolicy::kKeep     ? 1
                     : recipe.metadata == pixlette::MetadataPolicy::kPublic ? 2
                                                                            : 0;
  return (recipe.auto_orient ? 1 : 0) | (recipe.draw.resample == Resample::kLanczos ? 2 : 0) |
         (recipe.draw.to_srgb ? 4 : 0) | (recipe.draw.crop ? 8 : 0) |
         __int128{recipe.draw.background ^ 0xFFFFFFu} << 4 |
         __int128{recipe.format->record_number} << 28 | __int128{policy} << 30;
}

// A decimal number in [low, high]: a "-" where negatives fit, then digits.
bool Decimal(std::string_view text, __int128 low, __int128 high, __int128& value) {
  const bool negative = low < 0 && text.starts_with('-');
  if (negative) text.remove_prefix(1);
  if (text.empty()) return false;
  __int128 magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > high + 1) return false;  // past every range, and no overflow
  }
  value = negative ? -magnitude : magnitude;
  return value >= low && value <= high;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name as the record writes it: "!".."~" but "%" as themselves, any byte
// as "%" and two upper-case hexadecimal digits; never one that no file of
// the folder other than the record can have.
bool Name(std::string_view text, std::string& name) {
  name.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 >= text.size()) return false;
      const int high = Hex(text[i + 1]), low = Hex(text[i + 2]);
      if (high < 0 || low < 0) return false;
      name += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (c >= '!' && c <= '~') {
      name += static_cast<char>(c);
    } else {
      return false;
    }
  }
  return !name.empty() && name != "." && name != ".." && name != pixlette::kUpdateRecordName &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The entries of a record, each name's in the order of their lines;
// lines_dropped: whole lines that do not parse, cut: a last line without its
// "\n". A line has fifteen fields, the last six all "-" for an original of no
// known state, or the earlier format's twelve, whose last three are numbers
// that say nothing of the original.
Entries Read(std::string_view text, size_t& lines_dropped, bool& cut) {
  Entries entries;
  lines_dropped = 0;
  cut = false;
  const std::string current = std::string(pixlette::kUpdateRecordFormat) + "\n";
  if (!text.starts_with(current) && !text.starts_with("pixlette-batch update record 1\n")) {
    return entries;
  }
  text.remove_prefix(current.size());
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      cut = true;
      break;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t space; (space = line.find(' ', start)) != std::string_view::npos;
         start = space + 1) {
      fields.push_back(line.substr(start, space - start));
    }
    fields.push_back(line.substr(start));
    std::string name;
    Entry entry;
    bool parsed = (fields.size() == 15 || fields.size() == 12) && Name(fields[0], name);
    for (size_t k = 0; parsed && k < entry.thumbnail.size(); ++k) {
      parsed =
          Decimal(fields[k + 1], kThumbnailRange[k][0], kThumbnailRange[k][1], entry.thumbnail[k]);
    }
    parsed = parsed && ValidChoices(entry.thumbnail[3]);
    if (parsed && fields.size() == 12) {
      __int128 ignored = 0;
      for (size_t k = 0; parsed && k < 3; ++k) {
        parsed = Decimal(fields[k + 9], kInt64Min, kInt64Max, ignored);
      }
    } else if (parsed && !std::all_of(fields.begin() + 9, fields.end(),
                                      [](std::string_view f) { return f == "-"; })) {
      std::array<__int128, 6> original{};
      for (size_t k = 0; parsed && k < original.size(); ++k) {
        parsed = Decimal(fields[k + 9], kOriginalRange[k][0], kOriginalRange[k][1], original[k]);
      }
      entry.original = original;
    }
    if (parsed) {
      entries[name].push_back(entry);
    } else {
      ++lines_dropped;
    }
  }
  return entries;
}

Entries Read(std::string_view text) {
  size_t dropped = 0;
  bool cut = false;
  return Read(text, dropped, cut);
}

std::array<__int128, 4> ThumbnailFileOf(const struct stat& thumbnail) {
  return {thumbnail.st_size, thumbnail.st_mtim.tv_sec, thumbnail.st_mtim.tv_nsec, thumbnail.st_ino};
}

std::array<__int128, 6> OriginalOf(const struct stat& original) {
  return {original.st_size,        original.st_mtim.tv_sec,  original.st_mtim.tv_nsec,
          original.st_ctim.tv_sec, original.st_ctim.tv_nsec, original.st_ino};
}

bool Older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The newest entry of the name that describes the file now under it.
const Entry* Current(const Entries& entries, const Scratch& scratch, std::string_view name) {
  const auto found = entries.find(std::string(name));
  if (found == entries.end()) return nullptr;
  const std::array<__int128, 4> now = ThumbnailFileOf(StatOf(scratch.Path(name)));
  for (auto entry = found->second.rbegin(); entry != found->second.rend(); ++entry) {
    if (std::equal(now.begin(), now.end(), entry->thumbnail.begin() + 4)) return &*entry;
  }
  return nullptr;
}

struct Expected {
  bool up_to_date_with_recipe;
  bool up_to_date_with_other;
  bool up_to_date_with_drawn;
  bool recorded;
};

Expected ExpectedOf(const Entries& entries, const Scratch& scratch, std::string_view name) {
  const Entry* entry = Current(entries, scratch, name);
  if (!entry) return {false, false, false, false};
  const struct stat thumbnail = StatOf(scratch.Path(name));
  const struct stat original = StatOf(scratch.Path(kOriginal.name));
  const bool current = !Older(thumbnail.st_mtim, original.st_mtim) && entry->original &&
                       *entry->original == OriginalOf(original);
  auto same_recipe = [&](const ThumbnailSettings& recipe) {
    return entry->thumbnail[0] == recipe.max_width && entry->thumbnail[1] == recipe.max_height &&
           entry->thumbnail[2] == recipe.quality && entry->thumbnail[3] == ChoicesOf(recipe);
  };
  return {current && same_recipe(kRecipe), current && same_recipe(kOtherRecipe),
          current && same_recipe(kDrawnRecipe), true};
}

// The original as a run reads it.
std::optional<pixlette::FileIdentity> AsRead(const std::string& path) {
  pixlette::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  Check(file.Get() >= 0, "cannot open the original");
  return pixlette::SettledIdentity(file.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Scratch scratch;
  const std::string record = scratch.Record({reinterpret_cast<const char*>(data), size});
  Put(scratch.RecordPath(), record);
  scratch.RewriteFresh();
  const Entries given = Read(record);

  const std::string original = scratch.Path(kOriginal.name);
  const std::string fresh = scratch.Path(kFreshName);
  std::vector<std::string> names = {kOriginal.name, kFreshName};
  for (const KeptFile& kept : kKept) names.push_back(kept.name);

  // Reading: every answer is the second reading's.
  UpdateRecords run(kRecipe);
  UpdateRecords other_run(kOtherRecipe);
  UpdateRecords drawn_run(kDrawnRecipe);
  std::vector<bool> answers;
  for (const std::string& name : names) {
    const std::string path = scratch.Path(name);
    const Expected expected = ExpectedOf(given, scratch, name);
    answers.push_back(run.UpToDate(original, path));
    Check(answers.back() == expected.up_to_date_with_recipe,
          "UpToDate differs from the record's second reading");
    Check(other_run.UpToDate(original, path) == expected.up_to_date_with_other,
          "UpToDate with another recipe differs from the record's second reading");
    Check(drawn_run.UpToDate(original, path) == expected.up_to_date_with_drawn,
          "UpToDate with other drawing choices differs from the record's second reading");
    Check(run.IsRecordedThumbnail(path) == expected.recorded,
          "IsRecordedThumbnail differs from the record's second reading");
  }
  Check(!run.UpToDate(original, fresh), "a thumbnail rewritten just now is up to date");
  Check(!run.IsRecordedThumbnail(fresh), "a thumbnail rewritten just now is a recorded one");

  // A thumbnail put in place over the input, and the record compacted.
  const std::vector<uint8_t> bytes = {'n', 'e', 'w'};
  pixlette::StagedFile staged = pixlette::StageThumbnailFile(fresh, bytes);
  const std::optional<pixlette::FileIdentity> read = AsRead(original);
  Check(read.has_value(), "the original's state cannot be vouched for");
  run.Commit(fresh, read, staged);
  Check(run.UpToDate(original, fresh), "a thumbnail put in place just now is not up to date");
  Check(run.Finish().empty(), "the record cannot be written");
  const std::string saved = Get(scratch.RecordPath());
  size_t dropped = 0;
  bool cut = false;
  const Entries read_back = Read(saved, dropped, cut);
  Check(
      saved.starts_with(std::string(pixlette::kUpdateRecordFormat) + "\n") && dropped == 0 && !cut,
      "the compacted record has a line that does not parse");
  Entries expected;
  for (const std::string& name : names) {
    if (name == kFreshName) continue;
    if (const Entry* entry = Current(given, scratch, name)) expected[name] = {*entry};
  }
  Entry fresh_entry;
  const struct stat fresh_file = StatOf(fresh);
  const std::array<__int128, 4> file = ThumbnailFileOf(fresh_file);
  fresh_entry.thumbnail = {kRecipe.max_width, kRecipe.max_height,
                           kRecipe.quality,   ChoicesOf(kRecipe),
                           file[0],           file[1],
                           file[2],           file[3]};
  fresh_entry.original = OriginalOf(StatOf(original));
  expected[kFreshName] = {fresh_entry};
  Check(read_back == expected,
        "the compacted record is not the input's entries of the files in place and the new one");

  UpdateRecords next_run(kRecipe);
  Check(next_run.UpToDate(original, fresh), "the saved thumbnail is not up to date in a new run");
  Check(next_run.IsRecordedThumbnail(fresh), "the saved thumbnail is no recorded one in a new run");
  for (size_t k = 0; k < names.size(); ++k) {
    if (names[k] == kFreshName) continue;
    Check(next_run.UpToDate(original, scratch.Path(names[k])) == answers[k],
          "a thumbnail's answer changed by the save of another");
  }
  return 0;
}
