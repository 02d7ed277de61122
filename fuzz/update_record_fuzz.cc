// Any bytes as the --update record in a folder of thumbnails, as a user's
// DEST may hold one damaged, cut short, edited by hand or made to mislead:
// each answer of a run that reads it (UpToDate with this run's recipe and
// with another, IsRecordedThumbnail) is the one a second, plainly written
// reading of the record's format gives, so that no record makes a run skip a
// thumbnail that is not the very file its entry describes; a thumbnail
// rewritten just now, whose identity no input can hold, is never up to date
// nor taken for a recorded one. Then a thumbnail is noted and the record
// saved over the input: the saved file reads back, line by line, as the
// input's entries of names still in the folder plus the new one, and a new
// run finds the new thumbnail up to date and the others as before.
//
// Input: the record's bytes, except that "%I", "%J" and "%K" become the
// decimal inode numbers of the folder's three kept thumbnails, which no input
// could know otherwise (their sizes and times are fixed), so that an input
// can describe them exactly. "%I" is no escape a record may hold, so every
// line a reader could take can still be written.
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
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "collection/update_record.h"
#include "fuzz/fuzz_check.h"

namespace {

namespace fs = std::filesystem;
using pixlette::ThumbnailSettings;
using pixlette::UpdateRecords;
using pixlette::fuzz::Check;

constexpr ThumbnailSettings kRecipe{};  // 128 x 128, quality 80, as taken
constexpr ThumbnailSettings kOtherRecipe{160, 120, 90, true};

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
      inodes_.push_back(std::to_string(StatOf(Path(kept.name)).st_ino));
    }
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  std::string Path(std::string_view name) const { return folder_ + std::string(name); }
  std::string RecordPath() const { return Path(pixlette::kUpdateRecordName); }

  // The input with each kept thumbnail's marker replaced by its inode.
  std::string Record(std::string_view input) const {
    std::string record;
    record.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
      bool replaced = false;
      for (size_t k = 0; k < std::size(kKept) && !replaced; ++k) {
        if (input.substr(i, 2) == kKept[k].marker) {
          record += inodes_[k];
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
  std::vector<std::string> inodes_;
};

// The second reading. An entry's numbers in the order of the line:
// max_width max_height quality auto_orient, the thumbnail's size, mtime (s,
// ns) and inode, the original's size and mtime (s, ns).
using Numbers = std::array<__int128, 11>;
using Entries = std::map<std::string, Numbers>;

constexpr __int128 kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;
constexpr __int128 kInt64Min = INT64_MIN, kInt64Max = INT64_MAX;
// Each number is read as the integer type it is kept in; auto_orient, an
// int, must then be 0 or 1.
constexpr __int128 kRange[11][2] = {
    {kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}, {kInt32Min, kInt32Max}, {kInt32Min, kInt32Max},
    {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max}, {0, UINT64_MAX},
    {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max}, {kInt64Min, kInt64Max},
};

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

// The entries of a record, the last line of a name counting; lines_dropped:
// whole lines that do not parse, cut: a last line without its "\n".
Entries Read(std::string_view text, size_t& lines_dropped, bool& cut) {
  Entries entries;
  lines_dropped = 0;
  cut = false;
  const std::string first = std::string(pixlette::kUpdateRecordFormat) + "\n";
  if (!text.starts_with(first)) return entries;
  text.remove_prefix(first.size());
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
    Numbers numbers{};
    bool parsed = fields.size() == 12 && Name(fields[0], name);
    for (size_t k = 0; parsed && k < numbers.size(); ++k) {
      parsed = Decimal(fields[k + 1], kRange[k][0], kRange[k][1], numbers[k]);
    }
    parsed = parsed && (numbers[3] == 0 || numbers[3] == 1);
    if (parsed) {
      entries[name] = numbers;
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

// The entry a run with the recipe notes for the thumbnail made from the
// original, both as they are now.
Numbers EntryOf(const ThumbnailSettings& recipe, const struct stat& thumbnail,
                const struct stat& original) {
  return {recipe.max_width,          recipe.max_height,       recipe.quality,
          recipe.auto_orient,        thumbnail.st_size,       thumbnail.st_mtim.tv_sec,
          thumbnail.st_mtim.tv_nsec, thumbnail.st_ino,        original.st_size,
          original.st_mtim.tv_sec,   original.st_mtim.tv_nsec};
}

bool Older(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

struct Expected {
  bool up_to_date_with_recipe;
  bool up_to_date_with_other;
  bool recorded;
};

Expected ExpectedOf(const Entries& entries, const Scratch& scratch, std::string_view name) {
  const auto found = entries.find(std::string(name));
  if (found == entries.end()) return {false, false, false};
  const struct stat thumbnail = StatOf(scratch.Path(name));
  const struct stat original = StatOf(scratch.Path(kOriginal.name));
  const bool older = Older(thumbnail.st_mtim, original.st_mtim);
  const Numbers& entry = found->second;
  const Numbers now = EntryOf(kRecipe, thumbnail, original);
  return {!older && entry == EntryOf(kRecipe, thumbnail, original),
          !older && entry == EntryOf(kOtherRecipe, thumbnail, original),
          std::equal(entry.begin() + 4, entry.begin() + 8, now.begin() + 4)};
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
  std::vector<bool> answers;
  for (const std::string& name : names) {
    const std::string path = scratch.Path(name);
    const Expected expected = ExpectedOf(given, scratch, name);
    answers.push_back(run.UpToDate(original, path));
    Check(answers.back() == expected.up_to_date_with_recipe,
          "UpToDate differs from the record's second reading");
    Check(other_run.UpToDate(original, path) == expected.up_to_date_with_other,
          "UpToDate with another recipe differs from the record's second reading");
    Check(run.IsRecordedThumbnail(path) == expected.recorded,
          "IsRecordedThumbnail differs from the record's second reading");
  }
  Check(!run.UpToDate(original, fresh), "a thumbnail rewritten just now is up to date");
  Check(!run.IsRecordedThumbnail(fresh), "a thumbnail rewritten just now is a recorded one");

  // Saving a noted thumbnail over the input.
  run.Written(original, fresh);
  Check(run.UpToDate(original, fresh), "a thumbnail noted just now is not up to date");
  Check(run.Save().empty(), "the record cannot be saved");
  const std::string saved = Get(scratch.RecordPath());
  size_t dropped = 0;
  bool cut = false;
  const Entries read_back = Read(saved, dropped, cut);
  Check(
      saved.starts_with(std::string(pixlette::kUpdateRecordFormat) + "\n") && dropped == 0 && !cut,
      "the saved record has a line that does not parse");
  Entries expected;
  for (const std::string& name : names) {
    if (const auto found = given.find(name); found != given.end()) expected.insert(*found);
  }
  expected[kFreshName] = EntryOf(kRecipe, StatOf(fresh), StatOf(original));
  Check(read_back == expected,
        "the saved record is not the input's entries of the folder's names and the new one");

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
