#include "collection/update_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/temporary_file.h"
#include "tests/core/faulty_disk.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/test_support.h"
#include "thumbnail/thumbnail_file.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::TemporaryFilesIn;
using test::WriteFile;

constexpr timespec kOriginalTime{1'600'000'000, 123'456'789};

void SetMtime(const fs::path& path, timespec time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

timespec MtimeOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mtim;
}

timespec Plus(timespec time, long nanoseconds) {
  time.tv_nsec += nanoseconds;
  while (time.tv_nsec >= 1'000'000'000) {
    time.tv_nsec -= 1'000'000'000;
    ++time.tv_sec;
  }
  while (time.tv_nsec < 0) {
    time.tv_nsec += 1'000'000'000;
    --time.tv_sec;
  }
  return time;
}

// The original as a run reads it: looked at on the descriptor it is read from.
std::optional<FileIdentity> AsRead(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_GE(file.Get(), 0) << path;
  return SettledIdentity(file.Get());
}

// A run's originals in <tmp>/org, its thumbnails in <tmp>/dest.
class UpdateRecordTest : public ::testing::Test {
 protected:
  UpdateRecordTest() {
    SetMtime(source_, kOriginalTime);
    fs::create_directory(dest_);
  }

  // A thumbnail put in place by the run, from the original as read.
  std::string Commit(UpdateRecords& run, const std::string& name,
                     const std::string& bytes = "thumbnail") const {
    return Commit(run, name, AsRead(source_), bytes);
  }
  std::string Commit(UpdateRecords& run, const std::string& name,
                     const std::optional<FileIdentity>& original,
                     const std::string& bytes = "thumbnail") const {
    const std::string path = (dest_ / name).string();
    StagedFile staged = StageThumbnailFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    run.Commit(path, original, staged);
    return path;
  }

  // A thumbnail written by a whole run with the recipe.
  std::string SavedThumbnail(const std::string& name, const ThumbnailSettings& recipe) const {
    UpdateRecords run(recipe);
    const std::string path = Commit(run, name);
    EXPECT_TRUE(run.Finish().empty());
    return path;
  }

  bool UpToDateInNewRun(const std::string& output, const ThumbnailSettings& recipe) const {
    UpdateRecords run(recipe);
    return run.UpToDate(source_, output);
  }
  bool RecordedInNewRun(const std::string& path) const {
    UpdateRecords run(recipe_);
    return run.IsRecordedThumbnail(path);
  }

  fs::path Record() const { return dest_ / kUpdateRecordName; }
  size_t RecordLines() const {
    const std::string text = ReadFile(Record());
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  TempDir tmp_;
  const std::string source_ = tmp_.Write("org/IMG.JPG", "original").string();
  const fs::path dest_ = tmp_.Path() / "dest";
  const ThumbnailSettings recipe_{160, 120, 85, false};
};

// The entry is in the record as soon as the thumbnail is in place: a run
// that dies before its end loses nothing it wrote.
TEST_F(UpdateRecordTest, AThumbnailIsRecordedAsItIsPutInPlace) {
  UpdateRecords run(recipe_);
  const std::string thumbnail = (dest_ / "tnyIMG.JPG").string();
  EXPECT_FALSE(run.UpToDate(source_, thumbnail));  // no record yet
  Commit(run, "tnyIMG.JPG");
  EXPECT_TRUE(run.UpToDate(source_, thumbnail));
  EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));  // before Finish
  EXPECT_TRUE(RecordedInNewRun(thumbnail));
  EXPECT_TRUE(run.Finish().empty());
  EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
  EXPECT_EQ(RecordLines(), 2u);
}

// A thumbnail lying beside its original is known as one, whatever recipe
// made it, until anything else rewrites it.
TEST_F(UpdateRecordTest, ARecordedThumbnailIsKnownAsOneWhileItIsTheSameFile) {
  const std::string thumbnail = SavedThumbnail("tnyIMG.JPG", recipe_);
  EXPECT_TRUE(UpdateRecords(recipe_).IsRecordedThumbnail(thumbnail));
  EXPECT_TRUE(UpdateRecords({64, 64, 50, true}).IsRecordedThumbnail(thumbnail));
  EXPECT_FALSE(UpdateRecords(recipe_).IsRecordedThumbnail(source_));
  WriteFile(dest_ / "tnyOTHER.JPG", "thumbnail");
  EXPECT_FALSE(UpdateRecords(recipe_).IsRecordedThumbnail((dest_ / "tnyOTHER.JPG").string()));
  WriteFile(thumbnail, "rewritten");  // by the window, say: a photo of its own now
  EXPECT_FALSE(UpdateRecords(recipe_).IsRecordedThumbnail(thumbnail));
}

TEST_F(UpdateRecordTest, RunThatWritesNothingLeavesNoRecord) {
  WriteFile(dest_ / "tnyIMG.JPG", "thumbnail");
  UpdateRecords run(recipe_);
  EXPECT_FALSE(run.UpToDate(source_, (dest_ / "tnyIMG.JPG").string()));
  EXPECT_TRUE(run.Finish().empty());
  EXPECT_FALSE(fs::exists(Record()));
}

// Whatever changed since the run wrote the thumbnail makes it again; only an
// untouched pair is skipped.
TEST_F(UpdateRecordTest, ChangesSinceTheRunMakeTheThumbnailAgain) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& source, const fs::path& thumbnail)> change;
    bool up_to_date;
  };
  const auto replace_by_rename = [](const fs::path& path, const std::string& bytes,
                                    timespec time) {
    const fs::path other = path.string() + ".new";
    WriteFile(other, bytes);
    SetMtime(other, time);
    fs::rename(other, path);
  };
  const Case cases[] = {
      {"nothing changed", [](const fs::path&, const fs::path&) {}, true},
      {"original touched",
       [](const fs::path& source, const fs::path&) { SetMtime(source, Plus(kOriginalTime, 1)); },
       false},
      {"original's time set again to what it was",
       [](const fs::path& source, const fs::path&) { SetMtime(source, kOriginalTime); }, false},
      {"original rewritten in place, same size, its time put back (cp -p)",
       [](const fs::path& source, const fs::path&) {
         WriteFile(source, "ORIGINAL");
         SetMtime(source, kOriginalTime);
       },
       false},
      {"original replaced by a file of the same size and time (cp -p, mv)",
       [&](const fs::path& source, const fs::path&) {
         replace_by_rename(source, "ORIGINAL", kOriginalTime);
       },
       false},
      {"original's permissions changed",
       [](const fs::path& source, const fs::path&) {
         fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
       },
       false},
      {"thumbnail rewritten in place with the same size",
       [](const fs::path&, const fs::path& thumbnail) {
         const timespec time = MtimeOf(thumbnail);
         WriteFile(thumbnail, "THUMBNAIL");
         SetMtime(thumbnail, Plus(time, 1));
       },
       false},
      {"thumbnail rewritten in place with another size, time put back",
       [](const fs::path&, const fs::path& thumbnail) {
         const timespec time = MtimeOf(thumbnail);
         WriteFile(thumbnail, "small");
         SetMtime(thumbnail, time);
       },
       false},
      {"thumbnail replaced by another file of the same size and time",
       [&](const fs::path&, const fs::path& thumbnail) {
         replace_by_rename(thumbnail, "THUMBNAIL", MtimeOf(thumbnail));
       },
       false},
      {"thumbnail removed",
       [](const fs::path&, const fs::path& thumbnail) { fs::remove(thumbnail); }, false},
      {"thumbnail replaced by a folder",
       [](const fs::path&, const fs::path& thumbnail) {
         fs::remove(thumbnail);
         fs::create_directory(thumbnail);
       },
       false},
      {"record removed",
       [&](const fs::path&, const fs::path&) { fs::remove(Record()); }, false},
      {"record of another version",
       [&](const fs::path&, const fs::path&) {
         std::string text = ReadFile(Record());
         text.replace(0, std::string(kUpdateRecordFormat).size(), "pixlette-batch update record 9");
         WriteFile(Record(), text);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    fs::remove(source_);
    WriteFile(source_, "original");
    SetMtime(source_, kOriginalTime);
    const std::string thumbnail = SavedThumbnail("tnyIMG.JPG", recipe_);
    ASSERT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
    c.change(source_, thumbnail);
    EXPECT_EQ(UpToDateInNewRun(thumbnail, recipe_), c.up_to_date);
  }
}

// The original is recorded as it was read: a change between the read and
// the moment the thumbnail is put in place (while it is decoded, say) leaves
// the entry describing a state the original no longer has.
TEST_F(UpdateRecordTest, AnOriginalThatChangesAfterItsReadIsNeverCurrent) {
  struct Case {
    const char* label;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"replaced by another photo of the same size and time, renamed over it",
       [&] {
         WriteFile(source_ + ".n", "ORIGINAL");
         SetMtime(source_ + ".n", kOriginalTime);
         fs::rename(source_ + ".n", source_);
       }},
      {"rewritten in place with its time put back",
       [&] {
         WriteFile(source_, "ORIGINAL");
         SetMtime(source_, kOriginalTime);
       }},
      {"rewritten in place, a new time", [&] { WriteFile(source_, "another original"); }},
      {"grown", [&] { WriteFile(source_, "original and more"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(source_, "original");
    SetMtime(source_, kOriginalTime);
    const std::optional<FileIdentity> read = AsRead(source_);
    ASSERT_TRUE(read);
    c.change();
    UpdateRecords run(recipe_);
    const std::string thumbnail = Commit(run, "tnyIMG.JPG", read);
    EXPECT_TRUE(run.Finish().empty());
    EXPECT_FALSE(UpToDateInNewRun(thumbnail, recipe_));
    EXPECT_TRUE(RecordedInNewRun(thumbnail));  // a thumbnail all the same
  }
}

// Without a state of the original to vouch for, the entry only tells that
// the file is a thumbnail.
TEST_F(UpdateRecordTest, AnOriginalOfNoKnownStateLeavesAThumbnailThatIsNeverCurrent) {
  UpdateRecords run(recipe_);
  const std::string thumbnail = Commit(run, "tnyIMG.JPG", std::nullopt);
  EXPECT_FALSE(run.UpToDate(source_, thumbnail));
  ASSERT_TRUE(run.Finish().empty());
  EXPECT_FALSE(UpToDateInNewRun(thumbnail, recipe_));
  EXPECT_TRUE(RecordedInNewRun(thumbnail));
}

TEST_F(UpdateRecordTest, OnlyTheSameRecipeIsUpToDate) {
  const std::string thumbnail = SavedThumbnail("tnyIMG.JPG", recipe_);
  struct Case {
    ThumbnailSettings recipe;
    bool up_to_date;
  };
  const Case cases[] = {
      {{160, 120, 85, false}, true},  {{161, 120, 85, false}, false},
      {{160, 121, 85, false}, false}, {{160, 120, 84, false}, false},
      {{160, 120, 85, true}, false},  {{120, 160, 85, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.recipe.max_width << "x" << c.recipe.max_height << " q"
                                      << c.recipe.quality << " orient " << c.recipe.auto_orient);
    EXPECT_EQ(UpToDateInNewRun(thumbnail, c.recipe), c.up_to_date);
  }
}

// The drawing choices are part of the recipe: a thumbnail drawn one way is
// made again for a run that draws another, and each way survives the file.
TEST_F(UpdateRecordTest, TheDrawingChoicesArePartOfTheRecipe) {
  auto with = [](Resample resample, bool to_srgb, bool crop, bool auto_orient,
                 uint32_t background = DrawOptions::kWhite,
                 const OutputFormat* format = &kJpegOutput) {
    ThumbnailSettings recipe{160, 120, 85, auto_orient};
    recipe.draw = {resample, to_srgb, crop, background};
    recipe.format = format;
    return recipe;
  };
  const ThumbnailSettings recipes[] = {
      with(Resample::kNearest, false, false, false),
      with(Resample::kLanczos, false, false, false),
      with(Resample::kNearest, true, false, false),
      with(Resample::kNearest, false, true, false),
      with(Resample::kLanczos, true, false, false),
      with(Resample::kLanczos, true, true, true),
      // What transparency is laid on: black, and a colour of every bit.
      with(Resample::kNearest, false, false, false, 0x000000),
      with(Resample::kLanczos, true, true, true, 0x123456),
      // The output format, also beside the background's every bit.
      with(Resample::kNearest, false, false, false, DrawOptions::kWhite, test::Output("webp")),
      with(Resample::kNearest, false, false, false, DrawOptions::kWhite, test::Output("avif")),
      with(Resample::kLanczos, true, true, true, 0x000000, test::Output("avif")),
  };
  for (const ThumbnailSettings& made : recipes) {
    const std::string thumbnail = SavedThumbnail("tnyIMG.JPG", made);
    for (const ThumbnailSettings& run : recipes) {
      EXPECT_EQ(UpToDateInNewRun(thumbnail, run), made == run)
          << "made " << (made.draw.resample == Resample::kLanczos) << made.draw.to_srgb
          << made.draw.crop << made.auto_orient << ", run "
          << (run.draw.resample == Resample::kLanczos) << run.draw.to_srgb << run.draw.crop
          << run.auto_orient;
    }
  }
}

// The choices field as written: the format at bits 28 and 29, above the
// background's 24 bits, and a JPEG recipe's field as before the formats.
TEST_F(UpdateRecordTest, TheFormatIsWrittenAboveTheBackground) {
  struct Case {
    const OutputFormat* format;
    uint32_t background;
    bool crop;
    std::string field;
  };
  const Case cases[] = {
      {&kJpegOutput, DrawOptions::kWhite, true, "8"},
      {test::Output("webp"), DrawOptions::kWhite, false, "268435456"},
      {test::Output("avif"), DrawOptions::kWhite, true, "536870920"},
      // Every bit below the format's: 2 << 28 | 0xFFFFFF << 4.
      {test::Output("avif"), 0x000000, false, "805306352"},
      {test::Output("png"), DrawOptions::kWhite, false, "805306368"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ThumbnailSettings recipe{160, 120, 85, false};
    recipe.draw.crop = c.crop;
    recipe.draw.background = c.background;
    recipe.format = c.format;
    const std::string thumbnail = SavedThumbnail("tnyIMG.JPG", recipe);
    const std::string text = ReadFile(Record());
    EXPECT_NE(text.find("\ntnyIMG.JPG 160 120 85 " + c.field + " "), std::string::npos) << text;
    EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe));
  }
}

// A thumbnail older than its original is made again, even when the record
// describes both as they are (a clock set wrong, an original dated ahead).
TEST_F(UpdateRecordTest, ThumbnailOlderThanItsOriginalIsNeverUpToDate) {
  struct Case {
    long nanoseconds_after_thumbnail;
    bool up_to_date;
  };
  for (const Case c :
       {Case{1, false}, Case{1'000'000'000, false}, Case{0, true}, Case{-1, true}}) {
    SCOPED_TRACE(c.nanoseconds_after_thumbnail);
    const std::string path = (dest_ / "tnyIMG.JPG").string();
    StagedFile staged = StageThumbnailFile(path, {1, 2, 3});
    const FileTime written = staged.Written().mtime;
    SetMtime(source_, Plus({static_cast<time_t>(written.seconds), written.nanoseconds},
                           c.nanoseconds_after_thumbnail));
    UpdateRecords run(recipe_);
    run.Commit(path, AsRead(source_), staged);
    ASSERT_TRUE(run.Finish().empty());
    EXPECT_EQ(UpToDateInNewRun(path, recipe_), c.up_to_date);
  }
}

TEST_F(UpdateRecordTest, OutputPathWithoutFolderUsesTheCurrentFolder) {
  test::CurrentDirGuard guard;
  fs::current_path(dest_);
  UpdateRecords run(recipe_);
  StagedFile staged = StageThumbnailFile("tnyIMG.JPG", {1, 2, 3});
  run.Commit("tnyIMG.JPG", AsRead(source_), staged);
  ASSERT_TRUE(run.Finish().empty());
  EXPECT_TRUE(fs::is_regular_file(Record()));
  EXPECT_TRUE(UpToDateInNewRun("tnyIMG.JPG", recipe_));
  EXPECT_TRUE(UpToDateInNewRun(dest_.string() + "/tnyIMG.JPG", recipe_));
}

TEST_F(UpdateRecordTest, AnyNameRoundTrips) {
  const std::vector<std::string> names = {
      "new\nline.JPG", "tab\there.JPG", "sp ace.JPG", "cr\r.JPG",        "\xff\xfe\x81.JPG",
      "日本語.JPG",    "100%.JPG",      "%41.JPG",    "back\\slash.JPG", "-.JPG",
  };
  UpdateRecords run(recipe_);
  for (const std::string& name : names) Commit(run, name);
  ASSERT_TRUE(run.Finish().empty());

  // One line for the format and one for each name: no name breaks a line.
  EXPECT_EQ(RecordLines(), names.size() + 1);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(UpToDateInNewRun((dest_ / name).string(), recipe_));
  }
}

// However a record is cut (a crash while it was appended to, a full disk),
// the entries whose whole line survives stay and nothing else counts.
TEST_F(UpdateRecordTest, RecordCutAtEveryLengthKeepsOnlyWholeLines) {
  const std::vector<std::string> names = {"tnyA.JPG", "tnyB.JPG", "tnyC.JPG"};
  UpdateRecords run(recipe_);
  for (const std::string& name : names) Commit(run, name);
  const std::string text = ReadFile(Record());

  for (size_t length = 0; length <= text.size(); ++length) {
    SCOPED_TRACE(length);
    WriteFile(Record(), text.substr(0, length));
    UpdateRecords later(recipe_);
    for (const std::string& name : names) {
      const size_t line_end = text.find('\n', text.find("\n" + name + " ") + 1);
      EXPECT_EQ(later.UpToDate(source_, (dest_ / name).string()), line_end < length) << name;
    }
  }

  // The next entry after a cut line is not lost with it, and the cut line
  // goes at the compaction.
  WriteFile(Record(), text.substr(0, text.size() - 5));
  UpdateRecords again(recipe_);
  Commit(again, "tnyD.JPG");
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyD.JPG").string(), recipe_));
  ASSERT_TRUE(again.Finish().empty());
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyA.JPG").string(), recipe_));
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyD.JPG").string(), recipe_));
  EXPECT_FALSE(UpToDateInNewRun((dest_ / "tnyC.JPG").string(), recipe_));
  EXPECT_EQ(RecordLines(), 4u) << ReadFile(Record());  // the format, tnyA, tnyB, tnyD
}

// Damaged lines of tnyA.JPG, most of which a lax reader would take for its
// valid entry, are dropped; the good line after them still counts.
TEST_F(UpdateRecordTest, LinesThatDoNotParseAreDropped) {
  const std::string a = SavedThumbnail("tnyA.JPG", recipe_);
  std::string text = ReadFile(Record());
  const std::string header = std::string(kUpdateRecordFormat) + "\n";
  const std::string line_a = text.substr(header.size(), text.size() - header.size() - 1);
  const std::string b = SavedThumbnail("tnyB.JPG", recipe_);
  text = ReadFile(Record());
  const std::string line_b = text.substr(text.find("\ntnyB.JPG ") + 1);

  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string line = line_a;
    line.replace(line.find(from), from.size(), to);
    return line;
  };
  auto field = [&](size_t index) {
    size_t start = 0;
    for (size_t k = 0; k < index; ++k) start = line_a.find(' ', start) + 1;
    return std::pair{start, line_a.find(' ', start)};
  };
  auto with_field = [&](size_t index, const std::string& to) {
    const auto [start, end] = field(index);
    std::string line = line_a;
    line.replace(start, end == std::string::npos ? std::string::npos : end - start, to);
    return line;
  };
  const std::vector<std::pair<std::string, std::string>> bad_lines = {
      {"trailing space", line_a + " "},
      {"leading space", " " + line_a},
      {"two spaces", replaced(" 160 ", "  160 ")},
      {"extra field", line_a + " 0"},
      {"field missing", line_a.substr(0, line_a.rfind(' '))},
      {"sign", replaced(" 85 ", " +85 ")},
      {"letters after a number", replaced(" 85 ", " 85x ")},
      {"carriage return", line_a + "\r"},
      {"escape cut short", replaced("tnyA.JPG", "tnyA.JPG%4")},
      {"escape of no hex digits", replaced("tnyA.JPG", "%GGtnyA.JPG")},
      {"escape of a folder separator", replaced("tnyA.JPG", "x%2FtnyA.JPG")},
      {"number too big", replaced(" 160 ", " 99999999999999999999 ")},
      {"one field of the original unknown", with_field(12, "-")},
      {"the thumbnail's inode unknown", with_field(8, "-")},
      {"the change time's nanoseconds in letters", with_field(13, "x")},
      {"choices of no metadata policy", with_field(4, "3221225472")},
      {"choices below zero", with_field(4, "-1")},
  };
  for (const auto& [label, bad] : bad_lines) {
    SCOPED_TRACE(label);
    WriteFile(Record(), header + bad + "\n" + line_b);
    EXPECT_FALSE(UpToDateInNewRun(a, recipe_));
    EXPECT_FALSE(RecordedInNewRun(a));
    EXPECT_TRUE(UpToDateInNewRun(b, recipe_));
  }
  // Bytes that are no record at all.
  for (const std::string& garbage : {std::string("\0\0\0\n\n", 5), std::string(4096, '\xff'),
                                     "pixlette-batch update record 2" + line_a + "\n",
                                     "pixlette-batch update record 20\n" + line_a + "\n"}) {
    WriteFile(Record(), garbage);
    EXPECT_FALSE(UpToDateInNewRun(a, recipe_));
  }
}

// A record of the earlier format, whose entries lack the original's change
// time and inode: its thumbnails are still no originals, but every one is
// made again once; its entries are kept through a compaction, as entries of
// no known original.
TEST_F(UpdateRecordTest, RecordOfTheEarlierFormatTellsThumbnailsButIsNeverCurrent) {
  const std::string a = SavedThumbnail("tnyA.JPG", recipe_);
  struct stat thumbnail {};
  struct stat original {};
  ASSERT_EQ(::stat(a.c_str(), &thumbnail), 0);
  ASSERT_EQ(::stat(source_.c_str(), &original), 0);
  char line[256];
  std::snprintf(line, sizeof line, "tnyA.JPG 160 120 85 0 %lld %lld %ld %llu %lld %lld %ld\n",
                static_cast<long long>(thumbnail.st_size),
                static_cast<long long>(thumbnail.st_mtim.tv_sec), thumbnail.st_mtim.tv_nsec,
                static_cast<unsigned long long>(thumbnail.st_ino),
                static_cast<long long>(original.st_size),
                static_cast<long long>(original.st_mtim.tv_sec), original.st_mtim.tv_nsec);
  WriteFile(Record(), std::string("pixlette-batch update record 1\n") + line);
  EXPECT_TRUE(RecordedInNewRun(a));
  EXPECT_FALSE(UpToDateInNewRun(a, recipe_));

  UpdateRecords run(recipe_);
  Commit(run, "tnyB.JPG");
  ASSERT_TRUE(run.Finish().empty());
  EXPECT_TRUE(ReadFile(Record()).starts_with(std::string(kUpdateRecordFormat) + "\n"));
  EXPECT_TRUE(RecordedInNewRun(a));
  EXPECT_FALSE(UpToDateInNewRun(a, recipe_));
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyB.JPG").string(), recipe_));
}

// Where no lock lets a run compact it, a record of the earlier format keeps
// its first line under the lines this version appends: their drawing
// choices, any of them, still count.
TEST_F(UpdateRecordTest, DrawingChoicesAppendedToARecordOfTheEarlierFormatCount) {
  const std::string earlier_line = "tnyA.JPG 160 120 85 0 9 1600000000 0 1 64 1600000000 0\n";
  WriteFile(Record(), "pixlette-batch update record 1\n" + earlier_line);
  ThumbnailSettings drawn = recipe_;
  drawn.draw = {Resample::kLanczos, true, true};
  test::FaultyDisk disk;
  disk.Fail(test::FaultyDisk::Call::kLock, ENOLCK);  // no lock service
  UpdateRecords run(drawn, disk);
  const std::string b = Commit(run, "tnyB.JPG");
  ASSERT_TRUE(run.Finish().empty());
  ASSERT_TRUE(ReadFile(Record()).starts_with("pixlette-batch update record 1\n" + earlier_line))
      << ReadFile(Record());
  EXPECT_TRUE(UpToDateInNewRun(b, drawn));
  EXPECT_FALSE(UpToDateInNewRun(b, recipe_));
}

// Two runs writing one thumbnail: each entry describes the file its own run
// wrote, so whichever run ends last, the entry that counts is the one of the
// file in place, and no run's entry speaks for the other's file.
TEST_F(UpdateRecordTest, RunsWritingOneThumbnailEachRecordTheirOwnFile) {
  const ThumbnailSettings other{320, 240, 90, true};
  for (const bool first_finishes_first : {true, false}) {
    SCOPED_TRACE(first_finishes_first);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    UpdateRecords first(recipe_);
    UpdateRecords second(other);
    const std::string shared = (dest_ / "tnyShared.JPG").string();
    EXPECT_FALSE(first.UpToDate(source_, shared));  // both have read the empty record
    EXPECT_FALSE(second.UpToDate(source_, shared));
    // The first stages its file, the second puts its own in place meanwhile.
    StagedFile staged = StageThumbnailFile(shared, {1, 2, 3});
    Commit(second, "tnyShared.JPG", "the second run's thumbnail");
    first.Commit(shared, AsRead(source_), staged);
    Commit(second, "tnyShared.JPG", "the second run's thumbnail, again");
    if (first_finishes_first) {
      ASSERT_TRUE(first.Finish().empty());
      ASSERT_TRUE(second.Finish().empty());
    } else {
      ASSERT_TRUE(second.Finish().empty());
      ASSERT_TRUE(first.Finish().empty());
    }
    EXPECT_EQ(ReadFile(shared), "the second run's thumbnail, again");
    EXPECT_TRUE(UpToDateInNewRun(shared, other));
    EXPECT_FALSE(UpToDateInNewRun(shared, recipe_));
    EXPECT_FALSE(first.UpToDate(source_, shared));
    EXPECT_TRUE(second.UpToDate(source_, shared));
    EXPECT_EQ(RecordLines(), 2u);
  }
}

// An entry whose file never came to its name (a run killed between the two)
// hides no older entry of the file that is there.
TEST_F(UpdateRecordTest, AnEntryOfAFileNeverPutInPlaceDescribesNothing) {
  const std::string a = SavedThumbnail("tnyA.JPG", recipe_);
  const std::string text = ReadFile(Record());
  std::string dead_line = text.substr(text.find("\ntnyA.JPG ") + 1);
  dead_line.replace(dead_line.find(" 160 120 85 0 "), 14, " 160 120 85 0 9");  // another size
  WriteFile(Record(), text + dead_line);
  EXPECT_TRUE(UpToDateInNewRun(a, recipe_));

  UpdateRecords run(recipe_);
  Commit(run, "tnyB.JPG");
  ASSERT_TRUE(run.Finish().empty());
  EXPECT_TRUE(UpToDateInNewRun(a, recipe_));
  EXPECT_EQ(RecordLines(), 3u);  // the format, tnyA as it is, tnyB
}

TEST_F(UpdateRecordTest, EntriesOfThumbnailsThatAreGoneLeaveTheRecord) {
  UpdateRecords run(recipe_);
  Commit(run, "tnyGone.JPG");
  Commit(run, "tnyKept.JPG");
  ASSERT_TRUE(run.Finish().empty());
  ASSERT_NE(ReadFile(Record()).find("tnyGone.JPG"), std::string::npos);
  fs::remove(dest_ / "tnyGone.JPG");

  UpdateRecords later(recipe_);
  Commit(later, "tnyNew.JPG");
  ASSERT_TRUE(later.Finish().empty());
  EXPECT_EQ(ReadFile(Record()).find("tnyGone.JPG"), std::string::npos);
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyKept.JPG").string(), recipe_));
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyNew.JPG").string(), recipe_));
}

// Processes putting thumbnails in place and compacting one record at the
// same moment, round after round: the lock loses no entry, and leaves no
// temporary file.
TEST_F(UpdateRecordTest, ProcessesWritingAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 6;
  constexpr int kPerRound = 30;
  auto name = [](int process, int round, int k) {
    char text[48];
    std::snprintf(text, sizeof text, "p%dr%dk%d.JPG", process, round, k);
    return std::string(text);
  };
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char byte;
      while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
      }
      for (int r = 0; r < kRounds; ++r) {
        UpdateRecords run(recipe_);
        for (int k = 0; k < kPerRound; ++k) Commit(run, name(p, r, k));
        if (!run.Finish().empty()) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(start[1]);  // all children start now
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  UpdateRecords later(recipe_);
  int missing = 0;
  for (int p = 0; p < kProcesses; ++p) {
    for (int r = 0; r < kRounds; ++r) {
      for (int k = 0; k < kPerRound; ++k) {
        missing += later.UpToDate(source_, (dest_ / name(p, r, k)).string()) ? 0 : 1;
      }
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(TemporaryFilesIn(dest_), std::vector<std::string>());
}

// A run killed at any moment: every thumbnail under its final name is
// complete and recorded, whatever the moment.
TEST_F(UpdateRecordTest, ARunKilledAtAnyMomentLeavesEveryThumbnailInPlaceRecorded) {
  std::mt19937 random(20261216);
  const std::string bytes(20000, 'x');
  int attempts_with_thumbnails = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    SCOPED_TRACE(attempt);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      UpdateRecords run(recipe_);
      const std::optional<FileIdentity> original = AsRead(source_);
      for (int k = 0;; ++k) {
        Commit(run, "tny" + std::to_string(k % 400) + ".JPG", original, bytes);
        if (k % 150 == 149) run.Finish();
      }
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(5000, 60000)(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    UpdateRecords later(recipe_);
    int thumbnails = 0;
    for (const auto& entry : fs::directory_iterator(dest_)) {
      const std::string file = entry.path().filename().string();
      if (file == kUpdateRecordName || IsTemporaryName(file)) continue;
      ++thumbnails;
      EXPECT_EQ(ReadFile(entry.path()), bytes) << file;
      EXPECT_TRUE(later.UpToDate(source_, entry.path().string())) << file;
    }
    attempts_with_thumbnails += thumbnails > 0;
    RemoveAbandonedTemporaryFiles(dest_.string());
    EXPECT_EQ(TemporaryFilesIn(dest_), std::vector<std::string>());
  }
  EXPECT_GE(attempts_with_thumbnails, 6);
}

// A new record is made like any file the user makes; an existing one keeps
// the mode it was given, through appends and compactions.
TEST_F(UpdateRecordTest, RecordModeFollowsTheUmaskAndIsKept) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
    SCOPED_TRACE(mask);
    fs::remove(Record());
    const mode_t saved = ::umask(mask);
    SavedThumbnail("tnyIMG.JPG", recipe_);
    ::umask(saved);
    struct stat status {};
    ASSERT_EQ(::stat(Record().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  }
  ASSERT_EQ(::chmod(Record().c_str(), 0640), 0);
  SavedThumbnail("tnyOther.JPG", recipe_);
  SavedThumbnail("tnyOther.JPG", recipe_);  // compacted: a new file
  struct stat status {};
  ASSERT_EQ(::stat(Record().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// A record that cannot be written is reported once for its folder, and the
// thumbnails are in place all the same.
TEST_F(UpdateRecordTest, ARecordThatCannotBeWrittenIsReportedAndTheThumbnailsStay) {
  fs::create_directory(Record());
  UpdateRecords run(recipe_);
  const std::string a = Commit(run, "tnyA.JPG");
  const std::string b = Commit(run, "tnyB.JPG");
  EXPECT_EQ(ReadFile(a), "thumbnail");
  EXPECT_EQ(ReadFile(b), "thumbnail");
  const auto failed = run.Finish();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, Record().string());
  EXPECT_EQ(test::FailureOf(failed[0].second), EInOutError::FromErrno(EISDIR).Message());
  EXPECT_TRUE(run.Finish().empty());  // told once
}

TEST_F(UpdateRecordTest, ReadOnlyFolderIsReportedOrItsRecordAppendedTo) {
  test::PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "permission bits do not count for this process";
  WriteFile(dest_ / "tnyIMG.JPG", "an earlier thumbnail");
  fs::permissions(dest_, fs::perms::owner_read | fs::perms::owner_exec);

  // No record can be made: reported; the thumbnail, written in place, stays.
  UpdateRecords run(recipe_);
  const std::string thumbnail = Commit(run, "tnyIMG.JPG");
  auto failed = run.Finish();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, Record().string());
  EXPECT_EQ(test::FailureOf(failed[0].second), EInOutError::FromErrno(EACCES).Message());
  EXPECT_EQ(ReadFile(thumbnail), "thumbnail");
  EXPECT_FALSE(UpToDateInNewRun(thumbnail, recipe_));

  // A record already there that the user may write is appended to; with no
  // room for a new record beside it, it is left uncompacted.
  fs::permissions(dest_, fs::perms::owner_all);
  SavedThumbnail("tnyOther.JPG", recipe_);
  fs::permissions(dest_, fs::perms::owner_read | fs::perms::owner_exec);
  UpdateRecords later(recipe_);
  Commit(later, "tnyIMG.JPG");
  Commit(later, "tnyIMG.JPG");
  EXPECT_TRUE(later.Finish().empty());
  EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyOther.JPG").string(), recipe_));
  EXPECT_EQ(RecordLines(), 4u);
  fs::permissions(dest_, fs::perms::owner_all);
}

// Where the file system keeps no locks, or only classic ones, the entries
// are still appended; without any lock the record is never compacted, as
// another run's entry could be lost between the reading and the rename.
TEST_F(UpdateRecordTest, RecordsWithClassicLocksOrWithoutLocksWhereThatIsAllThereIs) {
  using Call = test::FaultyDisk::Call;
  const struct {
    const char* what;
    std::vector<int> errors;  // of the lock calls, in order; 0 for one that works
    std::vector<int> commands;
    bool compacted;
  } cases[] = {
      // The compaction's new record is held under a lock of its own.
      {"open-file-description locks", {}, {F_OFD_SETLKW, F_OFD_SETLKW, F_OFD_SETLK}, true},
      {"classic locks only",
       {EINVAL, 0, EINVAL},
       {F_OFD_SETLKW, F_SETLKW, F_OFD_SETLKW, F_SETLKW, F_OFD_SETLK},
       true},
      {"no lock service", {ENOLCK, ENOLCK}, {F_OFD_SETLKW, F_OFD_SETLKW}, false},
      {"classic locks without a lock service",
       {EINVAL, ENOLCK, EINVAL, ENOLCK},
       {F_OFD_SETLKW, F_SETLKW, F_OFD_SETLKW, F_SETLKW},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    const std::string earlier = SavedThumbnail("tnyIMG.JPG", recipe_);
    SavedThumbnail("tnyIMG.JPG", recipe_);  // the earlier entry stays until a compaction
    test::FaultyDisk disk;
    int working = 0;  // lock calls that work before the next fault
    for (const int error : c.errors) {
      if (error == 0) {
        ++working;
        continue;
      }
      disk.Fail(Call::kLock, error, 1, working);
      working = 0;
    }
    UpdateRecords run(recipe_, disk);
    const std::string thumbnail = (dest_ / "tnyIMG.JPG").string();
    StagedFile staged = StageThumbnailFile(thumbnail, {4, 5, 6});
    run.Commit(thumbnail, AsRead(source_), staged);
    EXPECT_TRUE(run.Finish().empty());
    EXPECT_EQ(disk.lock_commands, c.commands);
    EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
    EXPECT_EQ(RecordLines(), c.compacted ? 2u : 3u) << ReadFile(Record());
  }
}

// A record that cannot be appended to is reported with what failed, and
// stays as it was: a write cut short is taken back, so no broken line is
// left. The thumbnail is in place all the same. A compaction that fails is
// no failure: the record it would have replaced is whole.
TEST_F(UpdateRecordTest, EachDiskFailureIsReportedOrLeavesTheRecordWhole) {
  using Call = test::FaultyDisk::Call;
  const struct {
    const char* what;
    Call call;
    int error_value;
    int skip;
    const char* message;  // "" for no failure reported
    bool up_to_date;
  } cases[] = {
      {"a full disk", Call::kWrite, ENOSPC, 0, "ディスクがいっぱいです", false},
      {"a write cut short by a full disk", Call::kWrite, ENOSPC, 2, "ディスクがいっぱいです",
       false},
      {"an I/O error", Call::kWrite, EIO, 0, "I/O エラー (5)", false},
      {"a failed lock", Call::kLock, EDEADLK, 0, "I/O エラー (35)", false},
      {"a refused open", Call::kOpen, EACCES, 0, "ファイルへのアクセスが拒否されました", false},
      {"compaction: no room for a new record", Call::kMakeTemporary, ENOSPC, 0, "", true},
      {"compaction: a refused rename", Call::kRename, EACCES, 0, "", true},
      {"compaction: a record that cannot be read", Call::kRead, EIO, 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    const std::string first = SavedThumbnail("tnyFirst.JPG", recipe_);
    const std::string record = ReadFile(Record());
    test::FaultyDisk disk;
    disk.ShortWrites(40);
    disk.Fail(c.call, c.error_value, 1, c.skip);
    UpdateRecords run(recipe_, disk);
    const std::string thumbnail = (dest_ / "tnyIMG.JPG").string();
    StagedFile staged = StageThumbnailFile(thumbnail, {4, 5, 6});
    run.Commit(thumbnail, AsRead(source_), staged);
    EXPECT_EQ(ReadFile(thumbnail), std::string("\4\5\6"));
    const auto failed = run.Finish();
    if (*c.message) {
      ASSERT_EQ(failed.size(), 1u);
      EXPECT_EQ(failed[0].first, Record().string());
      EXPECT_EQ(test::FailureOf(failed[0].second), c.message);
      EXPECT_EQ(ReadFile(Record()), record);
    } else {
      EXPECT_TRUE(failed.empty());
    }
    EXPECT_EQ(UpToDateInNewRun(thumbnail, recipe_), c.up_to_date);
    EXPECT_TRUE(UpToDateInNewRun(first, recipe_));
    EXPECT_EQ(TemporaryFilesIn(dest_), std::vector<std::string>());
    // The fault has passed: the next run records what it writes.
    SavedThumbnail("tnyIMG.JPG", recipe_);
    EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
    EXPECT_EQ(RecordLines(), 3u);
  }
}

}  // namespace
}  // namespace pixlette
