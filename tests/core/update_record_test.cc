#include "collection/update_record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/core/faulty_disk.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr timespec kOriginalTime{1'600'000'000, 123'456'789};
constexpr timespec kThumbnailTime{1'600'000'100, 5};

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

void SetMtime(const fs::path& path, timespec time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A run's originals in <tmp>/org, its thumbnails in <tmp>/dest.
class UpdateRecordTest : public ::testing::Test {
 protected:
  UpdateRecordTest() {
    SetMtime(source_, kOriginalTime);
    fs::create_directory(dest_);
  }

  // A thumbnail file as a run leaves it, after its original.
  std::string Thumbnail(const std::string& name, const std::string& bytes = "thumbnail") const {
    const fs::path path = dest_ / name;
    WriteFile(path, bytes);
    SetMtime(path, kThumbnailTime);
    return path.string();
  }

  // A thumbnail written and noted by a run with the recipe, saved.
  std::string SavedThumbnail(const std::string& name, const ThumbnailSettings& recipe) const {
    const std::string path = Thumbnail(name);
    UpdateRecords run(recipe);
    run.Written(source_, path);
    EXPECT_TRUE(run.Save().empty());
    return path;
  }

  bool UpToDateInNewRun(const std::string& output, const ThumbnailSettings& recipe) const {
    UpdateRecords run(recipe);
    return run.UpToDate(source_, output);
  }

  fs::path Record() const { return dest_ / kUpdateRecordName; }

  TempDir tmp_;
  const std::string source_ = tmp_.Write("org/IMG.JPG", "original").string();
  const fs::path dest_ = tmp_.Path() / "dest";
  const ThumbnailSettings recipe_{160, 120, 85, false};
};

TEST_F(UpdateRecordTest, WrittenThumbnailIsUpToDateInThisRunAndTheNext) {
  UpdateRecords run(recipe_);
  const std::string thumbnail = Thumbnail("tnyIMG.JPG");
  EXPECT_FALSE(run.UpToDate(source_, thumbnail));  // no record yet
  run.Written(source_, thumbnail);
  EXPECT_TRUE(run.UpToDate(source_, thumbnail));
  EXPECT_FALSE(fs::exists(Record()));  // only Save writes
  EXPECT_TRUE(run.Save().empty());
  EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
  EXPECT_TRUE(run.UpToDate(source_, thumbnail));
}

// A thumbnail lying beside its original is known as one, whatever recipe
// made it, until anything else rewrites it.
TEST_F(UpdateRecordTest, ARecordedThumbnailIsKnownAsOneWhileItIsTheSameFile) {
  const std::string thumbnail = SavedThumbnail("tnyIMG.JPG", recipe_);
  EXPECT_TRUE(UpdateRecords(recipe_).IsRecordedThumbnail(thumbnail));
  EXPECT_TRUE(UpdateRecords({64, 64, 50, true}).IsRecordedThumbnail(thumbnail));
  EXPECT_FALSE(UpdateRecords(recipe_).IsRecordedThumbnail(source_));
  EXPECT_FALSE(UpdateRecords(recipe_).IsRecordedThumbnail(Thumbnail("tnyOTHER.JPG")));
  WriteFile(thumbnail, "rewritten");  // by the window, say: a photo of its own now
  EXPECT_FALSE(UpdateRecords(recipe_).IsRecordedThumbnail(thumbnail));
}

TEST_F(UpdateRecordTest, RunThatWritesNothingLeavesNoRecord) {
  const std::string thumbnail = Thumbnail("tnyIMG.JPG");
  UpdateRecords run(recipe_);
  EXPECT_FALSE(run.UpToDate(source_, thumbnail));
  EXPECT_TRUE(run.Save().empty());
  EXPECT_FALSE(fs::exists(Record()));
}

// Whatever changed since the run wrote the thumbnail makes it again; only an
// untouched pair is skipped.
TEST_F(UpdateRecordTest, ChangesSinceTheRunMakeTheThumbnailAgain) {
  struct Case {
    const char* label;
    std::function<void(const fs::path& thumbnail)> change;
    bool up_to_date;
  };
  const fs::path source = source_;
  const Case cases[] = {
      {"nothing changed", [](const fs::path&) {}, true},
      {"original touched, now newer than the thumbnail",
       [&](const fs::path&) { SetMtime(source, Plus(kThumbnailTime, 1)); }, false},
      {"original touched, still older than the thumbnail",
       [&](const fs::path&) { SetMtime(source, Plus(kOriginalTime, 1)); }, false},
      {"original replaced by other bytes with its old time",
       [&](const fs::path&) {
         WriteFile(source, "another original");
         SetMtime(source, kOriginalTime);
       },
       false},
      {"thumbnail rewritten in place with the same size",
       [](const fs::path& thumbnail) {
         WriteFile(thumbnail, "THUMBNAIL");
         SetMtime(thumbnail, Plus(kThumbnailTime, 1));
       },
       false},
      {"thumbnail rewritten in place with another size, time put back",
       [](const fs::path& thumbnail) {
         WriteFile(thumbnail, "small");
         SetMtime(thumbnail, kThumbnailTime);
       },
       false},
      {"thumbnail replaced by another file of the same size and time",
       [](const fs::path& thumbnail) {
         const fs::path other = thumbnail.string() + ".new";
         WriteFile(other, "THUMBNAIL");
         SetMtime(other, kThumbnailTime);
         fs::rename(other, thumbnail);
       },
       false},
      {"thumbnail removed", [](const fs::path& thumbnail) { fs::remove(thumbnail); }, false},
      {"thumbnail replaced by a folder",
       [](const fs::path& thumbnail) {
         fs::remove(thumbnail);
         fs::create_directory(thumbnail);
       },
       false},
      {"record removed", [&](const fs::path&) { fs::remove(Record()); }, false},
      {"record of another version",
       [&](const fs::path&) {
         std::string text = ReadFile(Record());
         text.replace(0, std::string(kUpdateRecordFormat).size(), "pixlette-batch update record 2");
         WriteFile(Record(), text);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    WriteFile(source, "original");
    SetMtime(source, kOriginalTime);
    const std::string thumbnail = SavedThumbnail("tnyIMG.JPG", recipe_);
    c.change(thumbnail);
    EXPECT_EQ(UpToDateInNewRun(thumbnail, recipe_), c.up_to_date);
  }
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
  auto with = [](Resample resample, bool to_srgb, bool crop, bool auto_orient) {
    ThumbnailSettings recipe{160, 120, 85, auto_orient};
    recipe.draw = {resample, to_srgb, crop};
    return recipe;
  };
  const ThumbnailSettings recipes[] = {
      with(Resample::kNearest, false, false, false), with(Resample::kLanczos, false, false, false),
      with(Resample::kNearest, true, false, false),  with(Resample::kNearest, false, true, false),
      with(Resample::kLanczos, true, false, false),  with(Resample::kLanczos, true, true, true),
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

// A thumbnail older than its original is made again, even when the record
// describes both as they are (a clock set wrong, an original dated ahead).
TEST_F(UpdateRecordTest, ThumbnailOlderThanItsOriginalIsNeverUpToDate) {
  struct Case {
    long nanoseconds_after_original;
    bool up_to_date;
  };
  for (const Case c :
       {Case{-1, false}, Case{-1'000'000'000, false}, Case{0, true}, Case{1, true}}) {
    SCOPED_TRACE(c.nanoseconds_after_original);
    const std::string thumbnail = Thumbnail("tnyIMG.JPG");
    SetMtime(thumbnail, Plus(kOriginalTime, c.nanoseconds_after_original));
    UpdateRecords run(recipe_);
    run.Written(source_, thumbnail);
    ASSERT_TRUE(run.Save().empty());
    EXPECT_EQ(UpToDateInNewRun(thumbnail, recipe_), c.up_to_date);
  }
}

TEST_F(UpdateRecordTest, OutputPathWithoutFolderUsesTheCurrentFolder) {
  test::CurrentDirGuard guard;
  fs::current_path(dest_);
  Thumbnail("tnyIMG.JPG");
  UpdateRecords run(recipe_);
  run.Written(source_, "tnyIMG.JPG");
  ASSERT_TRUE(run.Save().empty());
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
  for (const std::string& name : names) run.Written(source_, Thumbnail(name));
  ASSERT_TRUE(run.Save().empty());

  // One line for the format and one for each name: no name breaks a line.
  const std::string text = ReadFile(Record());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(names.size() + 1));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(UpToDateInNewRun((dest_ / name).string(), recipe_));
  }
}

// However a record is cut (a crash while it was written in place, a full
// disk), the entries whose whole line survives stay and nothing else counts.
TEST_F(UpdateRecordTest, RecordCutAtEveryLengthKeepsOnlyWholeLines) {
  const std::vector<std::string> names = {"tnyA.JPG", "tnyB.JPG", "tnyC.JPG"};
  UpdateRecords run(recipe_);
  for (const std::string& name : names) run.Written(source_, Thumbnail(name));
  ASSERT_TRUE(run.Save().empty());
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

  // A save over a cut record puts the lost entries back beside its own.
  WriteFile(Record(), text.substr(0, text.size() / 2));
  UpdateRecords again(recipe_);
  again.Written(source_, Thumbnail("tnyD.JPG"));
  ASSERT_TRUE(again.Save().empty());
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyA.JPG").string(), recipe_));
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyD.JPG").string(), recipe_));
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
  const std::string last_field = line_a.substr(line_a.rfind(' '));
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
      {"choices unknown", replaced(" 85 0 ", " 85 16 ")},
      {"choices below zero", replaced(" 85 0 ", " 85 -1 ")},
  };
  for (const auto& [label, bad] : bad_lines) {
    SCOPED_TRACE(label);
    WriteFile(Record(), header + bad + "\n" + line_b);
    EXPECT_FALSE(UpToDateInNewRun(a, recipe_));
    EXPECT_TRUE(UpToDateInNewRun(b, recipe_));
  }
  // Bytes that are no record at all.
  for (const std::string& garbage : {std::string("\0\0\0\n\n", 5), std::string(4096, '\xff'),
                                     "pixlette-batch update record 1" + line_a + "\n",
                                     "pixlette-batch update record 10\n" + line_a + "\n"}) {
    WriteFile(Record(), garbage);
    EXPECT_FALSE(UpToDateInNewRun(a, recipe_));
  }
}

// Two runs into one folder (two processes as GNU parallel starts them): each
// save merges into what the other left.
TEST_F(UpdateRecordTest, RunsSavingIntoOneFolderKeepEachOthersEntries) {
  const ThumbnailSettings other{320, 240, 90, true};
  UpdateRecords first(recipe_);
  UpdateRecords second(other);
  const std::string a = Thumbnail("tnyA.JPG");
  const std::string shared = Thumbnail("tnyShared.JPG");
  EXPECT_FALSE(second.UpToDate(source_, a));  // the second run has read the empty record
  first.Written(source_, a);
  first.Written(source_, shared);
  // The second run writes the shared thumbnail anew after the first.
  fs::remove(shared);
  Thumbnail("tnyShared.JPG", "other thumbnail");
  second.Written(source_, shared);
  const std::string c = Thumbnail("tnyC.JPG");
  second.Written(source_, c);

  ASSERT_TRUE(first.Save().empty());
  ASSERT_TRUE(second.Save().empty());
  EXPECT_TRUE(UpToDateInNewRun(a, recipe_));
  EXPECT_TRUE(UpToDateInNewRun(c, other));
  EXPECT_TRUE(UpToDateInNewRun(shared, other));
  EXPECT_FALSE(UpToDateInNewRun(shared, recipe_));

  // Saved the other way round, the first run's entry of the file it no
  // longer is wins: the thumbnail is made again, whatever the recipe.
  UpdateRecords stale(recipe_);
  stale.Written(source_, shared);
  fs::remove(shared);
  Thumbnail("tnyShared.JPG", "third, longer thumbnail");
  UpdateRecords fresh(other);
  fresh.Written(source_, shared);
  ASSERT_TRUE(fresh.Save().empty());
  ASSERT_TRUE(stale.Save().empty());
  EXPECT_FALSE(UpToDateInNewRun(shared, recipe_));
  EXPECT_FALSE(UpToDateInNewRun(shared, other));
  EXPECT_TRUE(UpToDateInNewRun(c, other));
}

TEST_F(UpdateRecordTest, EntriesOfThumbnailsThatAreGoneLeaveTheRecord) {
  UpdateRecords run(recipe_);
  run.Written(source_, Thumbnail("tnyGone.JPG"));
  run.Written(source_, Thumbnail("tnyKept.JPG"));
  ASSERT_TRUE(run.Save().empty());
  ASSERT_NE(ReadFile(Record()).find("tnyGone.JPG"), std::string::npos);
  fs::remove(dest_ / "tnyGone.JPG");

  UpdateRecords later(recipe_);
  later.Written(source_, Thumbnail("tnyNew.JPG"));
  ASSERT_TRUE(later.Save().empty());
  const std::string text = ReadFile(Record());
  EXPECT_EQ(text.find("tnyGone.JPG"), std::string::npos);
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyKept.JPG").string(), recipe_));
  EXPECT_TRUE(UpToDateInNewRun((dest_ / "tnyNew.JPG").string(), recipe_));
}

// Processes saving into one record at the same moment, round after round:
// the lock and the merge lose no entry.
TEST_F(UpdateRecordTest, ProcessesSavingAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kRounds = 8;
  constexpr int kPerRound = 40;
  auto name = [](int process, int round, int k) {
    char text[48];
    std::snprintf(text, sizeof text, "p%dr%dk%d.JPG", process, round, k);
    return std::string(text);
  };
  for (int p = 0; p < kProcesses; ++p) {
    for (int r = 0; r < kRounds; ++r) {
      for (int k = 0; k < kPerRound; ++k) Thumbnail(name(p, r, k));
    }
  }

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
        for (int k = 0; k < kPerRound; ++k) run.Written(source_, (dest_ / name(p, r, k)).string());
        if (!run.Save().empty()) ::_exit(1);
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
  for (const auto& entry : fs::directory_iterator(dest_)) {
    EXPECT_EQ(entry.path().filename().string().rfind(".pixlette-batch.", 0), std::string::npos)
        << "temporary file left: " << entry.path();
  }
}

// A new record is made like any file the user makes; an existing one keeps
// the mode it was given.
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
  struct stat status {};
  ASSERT_EQ(::stat(Record().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(UpdateRecordTest, RecordInAFolderThatIsGoneIsReported) {
  const fs::path gone = tmp_.MakeDir("gone");
  WriteFile(gone / "tnyIMG.JPG", "thumbnail");
  UpdateRecords run(recipe_);
  run.Written(source_, (gone / "tnyIMG.JPG").string());
  fs::remove_all(gone);
  const auto failed = run.Save();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, (gone / kUpdateRecordName).string());
  EXPECT_EQ(test::FailureOf(failed[0].second), EInOutError::FromErrno(ENOENT).Message());
}

TEST_F(UpdateRecordTest, ReadOnlyFolderIsReportedThenSavedLaterOrRewrittenInPlace) {
  test::PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "permission bits do not count for this process";
  const std::string thumbnail = Thumbnail("tnyIMG.JPG");
  UpdateRecords run(recipe_);
  run.Written(source_, thumbnail);
  fs::permissions(dest_, fs::perms::owner_read | fs::perms::owner_exec);

  // No record can be made: reported, and the entries wait for a later save.
  auto failed = run.Save();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].first, Record().string());
  EXPECT_EQ(test::FailureOf(failed[0].second), EInOutError::FromErrno(EACCES).Message());
  EXPECT_FALSE(UpToDateInNewRun(thumbnail, recipe_));
  fs::permissions(dest_, fs::perms::owner_all);
  EXPECT_TRUE(run.Save().empty());
  EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));

  // A record already there that the user may write is rewritten in place.
  const std::string other = Thumbnail("tnyOther.JPG");
  fs::permissions(dest_, fs::perms::owner_read | fs::perms::owner_exec);
  UpdateRecords later(recipe_);
  later.Written(source_, other);
  EXPECT_TRUE(later.Save().empty());
  EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
  EXPECT_TRUE(UpToDateInNewRun(other, recipe_));
  fs::permissions(dest_, fs::perms::owner_all);
}

// Where the file system keeps no locks, or only classic ones, the record
// is still saved.
TEST_F(UpdateRecordTest, SavesWithClassicLocksOrWithoutLocksWhereThatIsAllThereIs) {
  using Call = test::FaultyDisk::Call;
  const struct {
    const char* what;
    int first_error;   // of the open-file-description lock
    int second_error;  // of the classic lock, when asked for; 0 for none
    std::vector<int> commands;
  } cases[] = {
      {"open-file-description locks", 0, 0, {F_OFD_SETLKW}},
      {"classic locks only", EINVAL, 0, {F_OFD_SETLKW, F_SETLKW}},
      {"no lock service", ENOLCK, 0, {F_OFD_SETLKW}},
      {"classic locks without a lock service", EINVAL, ENOLCK, {F_OFD_SETLKW, F_SETLKW}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Record());
    const std::string thumbnail = Thumbnail("tnyIMG.JPG");
    test::FaultyDisk disk;
    if (c.first_error != 0) disk.Fail(Call::kLock, c.first_error, 1);
    if (c.second_error != 0) disk.Fail(Call::kLock, c.second_error, 1);
    UpdateRecords run(recipe_, disk);
    run.Written(source_, thumbnail);
    EXPECT_TRUE(run.Save().empty());
    EXPECT_EQ(disk.lock_commands, c.commands);
    EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
  }
}

// A record that cannot be written is reported with what failed; the old
// record stays, no temporary file is left, and a later save writes it.
TEST_F(UpdateRecordTest, EachDiskFailureIsReportedAndKeepsTheOldRecord) {
  using Call = test::FaultyDisk::Call;
  const struct {
    const char* what;
    Call call;
    int error_value;
    const char* message;
  } cases[] = {
      {"a full disk", Call::kWrite, ENOSPC, "ディスクがいっぱいです"},
      {"an I/O error", Call::kWrite, EIO, "I/O エラー (5)"},
      {"a deferred write error", Call::kClose, EIO, "I/O エラー (5)"},
      {"a failed lock", Call::kLock, EDEADLK, "I/O エラー (35)"},
      {"a refused rename", Call::kRename, EACCES, "ファイルへのアクセスが拒否されました"},
      {"no room for a new file", Call::kMakeTemporary, ENOSPC, "ディスクがいっぱいです"},
      {"a record that cannot be read", Call::kRead, EIO, "I/O エラー (5)"},
  };
  const std::string first = SavedThumbnail("tnyFirst.JPG", recipe_);
  const std::string record = ReadFile(Record());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string thumbnail = Thumbnail("tnyIMG.JPG");
    test::FaultyDisk disk;
    disk.Fail(c.call, c.error_value, 1);
    UpdateRecords run(recipe_, disk);
    run.Written(source_, thumbnail);
    const auto failed = run.Save();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].first, Record().string());
    EXPECT_EQ(test::FailureOf(failed[0].second), c.message);
    EXPECT_EQ(ReadFile(Record()), record);
    EXPECT_EQ(test::Names(dest_),
              (std::vector<std::string>{kUpdateRecordName, "tnyFirst.JPG", "tnyIMG.JPG"}));
    // The fault has passed: the entries noted are saved now.
    EXPECT_TRUE(run.Save().empty());
    EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
    EXPECT_TRUE(UpToDateInNewRun(first, recipe_));
    fs::remove(thumbnail);
    UpdateRecords reset(recipe_);
    reset.Written(source_, first);
    ASSERT_TRUE(reset.Save().empty());
    ASSERT_EQ(ReadFile(Record()), record);
  }
}

// A folder that takes no new file: the record is rewritten in place, and
// short writes still write all of it.
TEST_F(UpdateRecordTest, ARecordRewrittenInPlaceOrWithShortWritesIsWhole) {
  const std::string first = SavedThumbnail("tnyFirst.JPG", recipe_);
  const std::string thumbnail = Thumbnail("tnyIMG.JPG");
  test::FaultyDisk disk;
  disk.Fail(test::FaultyDisk::Call::kMakeTemporary, EPERM, 1);
  disk.ShortWrites(5);
  UpdateRecords run(recipe_, disk);
  run.Written(source_, thumbnail);
  EXPECT_TRUE(run.Save().empty());
  EXPECT_EQ(disk.temporaries, 1);
  EXPECT_TRUE(UpToDateInNewRun(thumbnail, recipe_));
  EXPECT_TRUE(UpToDateInNewRun(first, recipe_));
  EXPECT_EQ(test::Names(dest_),
            (std::vector<std::string>{kUpdateRecordName, "tnyFirst.JPG", "tnyIMG.JPG"}));
}

}  // namespace
}  // namespace pixlette
