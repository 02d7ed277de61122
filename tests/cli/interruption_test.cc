// pixlette-batch killed, interrupted and run several times at once over one
// tree, as a demanding user runs it: afterwards every thumbnail is whole, a
// further --update run makes exactly what is missing, no thumbnail of a
// thumbnail exists, and no temporary file stays.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "collection/update_record.h"
#include "core/temporary_file.h"
#include "tests/cli/batch_process.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::Batch;
using test::DataFile;
using test::Finished;
using test::ReadFile;
using test::RunToEnd;
using test::TempDir;

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The folders a run's report says it wrote thumbnails into.
std::set<std::string> WrittenFolders(const std::string& report) {
  std::set<std::string> folders;
  const std::string key = "\"output\":\"";
  for (size_t line = 0; line < report.size();) {
    const size_t end = report.find('\n', line);
    const std::string text = report.substr(line, end - line);
    line = end == std::string::npos ? report.size() : end + 1;
    const size_t at = text.find(key);
    if (text.find("\"status\":\"written\"") == std::string::npos || at == std::string::npos) {
      continue;
    }
    const size_t start = at + key.size();
    folders.insert(fs::path(text.substr(start, text.find('"', start) - start)).parent_path());
  }
  return folders;
}

// Originals in folders org, org/a and org/b, all the same photograph, so
// that every thumbnail has the same bytes.
class Interruption : public ::testing::Test {
 protected:
  void MakeTree(size_t per_folder) {
    for (const std::string folder : {"", "a/", "b/"}) {
      for (size_t i = 0; i < per_folder; ++i) {
        const fs::path path = org_ / (folder + "IMG_" + std::to_string(i) + ".JPG");
        fs::create_directories(path.parent_path());
        fs::copy_file(DataFile("batch-320x240.jpg"), path);
        ++originals_;
      }
    }
  }

  // The thumbnail's bytes, from a run over one original.
  std::string ThumbnailBytes() const {
    const TempDir one;
    fs::copy_file(DataFile("batch-320x240.jpg"), one.Path() / "IMG.JPG");
    EXPECT_EQ(RunToEnd({one.Str()}).status, 0);
    return ReadFile(one.Path() / "tnyIMG.JPG");
  }

  // Every file of the tree by kind: thumbnails (each checked whole),
  // thumbnails of thumbnails, temporary files by folder.
  struct Tree {
    size_t thumbnails = 0;
    size_t of_thumbnails = 0;
    std::set<std::string> temporary_folders;
  };
  Tree Look(const fs::path& root, const std::string& bytes) const {
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string name = entry.path().filename().string();
      if (IsTemporaryName(name)) tree.temporary_folders.insert(entry.path().parent_path());
      if (!name.starts_with("tny")) continue;
      if (name.starts_with("tnytny")) ++tree.of_thumbnails;
      ++tree.thumbnails;
      EXPECT_EQ(ReadFile(entry.path()), bytes) << entry.path() << " is not a whole thumbnail";
    }
    return tree;
  }

  TempDir tmp_;
  const fs::path org_ = tmp_.Path() / "org";
  size_t originals_ = 0;
};

// Killed at random moments, with the thumbnails beside their originals: the
// next --update run makes exactly the thumbnails that are missing, takes no
// thumbnail for an original, and removes what the dead run left in the
// folders it writes into.
TEST_F(Interruption, AfterAKillTheNextUpdateMakesExactlyWhatIsMissing) {
  MakeTree(40);
  const std::string bytes = ThumbnailBytes();
  std::mt19937 random(14);
  for (int attempt = 0; attempt < 6; ++attempt) {
    SCOPED_TRACE(attempt);
    for (const auto& entry : fs::recursive_directory_iterator(org_)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("tny") || name.starts_with(".")) fs::remove(entry.path());
    }
    {
      Batch batch({"-r", "--update", "--jobs", "2", "-q", org_.string()});
      std::this_thread::sleep_for(
          std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 250)(random)));
      batch.Signal(SIGKILL);
      batch.Wait();
    }
    const Tree killed = Look(org_, bytes);
    EXPECT_EQ(killed.of_thumbnails, 0u);

    const Finished next = RunToEnd({"-r", "--update", "--report", "json", org_.string()});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Count(next.out, "\"status\":\"written\""), originals_ - killed.thumbnails);
    EXPECT_EQ(Count(next.out, "\"status\":\"up-to-date\""), killed.thumbnails);
    const Tree after = Look(org_, bytes);
    EXPECT_EQ(after.thumbnails, originals_);
    EXPECT_EQ(after.of_thumbnails, 0u);
    for (const std::string& folder : after.temporary_folders) {
      EXPECT_FALSE(WrittenFolders(next.out).contains(folder))
          << "a temporary file stays in " << folder;
    }

    const Finished again = RunToEnd({"-r", "--update", org_.string()});
    EXPECT_EQ(again.out, "0 thumbnails written, " + std::to_string(originals_) +
                             " up to date, 0 failed\n");
  }
}

// SIGINT and SIGTERM: no new photo is started, no temporary file stays, what
// was written is recorded, and the status tells the signal.
TEST_F(Interruption, SigintAndSigtermEndTheRunCleanly) {
  MakeTree(100);
  const std::string bytes = ThumbnailBytes();
  const fs::path dest = tmp_.MakeDir("dest");
  struct Case {
    int signal;
    int status;
    const char* message;
  };
  for (const Case c : {Case{SIGINT, 130, "pixlette-batch: stopped by SIGINT\n"},
                       Case{SIGTERM, 143, "pixlette-batch: stopped by SIGTERM\n"}}) {
    SCOPED_TRACE(c.signal);
    fs::remove_all(dest);
    fs::create_directory(dest);
    Batch batch({"-r", "--update", "--jobs", "1", org_.string(), dest.string()});
    // Signalled once a few thumbnails are there.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Look(dest, bytes).thumbnails < 3 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    batch.Signal(c.signal);
    EXPECT_EQ(batch.Wait(), c.status);
    EXPECT_TRUE(batch.Errors().ends_with(c.message)) << batch.Errors();
    const Tree stopped = Look(dest, bytes);
    EXPECT_LT(stopped.thumbnails, originals_);
    EXPECT_EQ(stopped.temporary_folders, std::set<std::string>());
    // The summary counts what was done before the stop.
    EXPECT_EQ(batch.Output(),
              std::to_string(stopped.thumbnails) + " thumbnails written, 0 failed\n");

    const Finished next = RunToEnd({"-r", "--update", "--report", "json", org_.string(), dest.string()});
    EXPECT_EQ(Count(next.out, "\"status\":\"up-to-date\""), stopped.thumbnails);
    EXPECT_EQ(Count(next.out, "\"status\":\"written\""), originals_ - stopped.thumbnails);
  }
}

// Two and four runs at once over one tree, the thumbnails beside the
// originals or in DEST: a further --update run writes nothing, and there is
// no thumbnail of a thumbnail.
TEST_F(Interruption, RunsAtOnceLeaveNothingToDoAgain) {
  MakeTree(16);
  const std::string bytes = ThumbnailBytes();
  for (const size_t runs : {2u, 4u}) {
    for (const bool beside : {true, false}) {
      SCOPED_TRACE(::testing::Message() << runs << " runs, beside " << beside);
      const fs::path tree = tmp_.Path() / "tree";
      fs::remove_all(tree);
      fs::create_directories(tree / "dest");
      fs::copy(org_, tree / "org", fs::copy_options::recursive | fs::copy_options::create_hard_links);
      std::vector<std::string> folders = {(tree / "org").string()};
      if (!beside) folders.push_back((tree / "dest").string());
      {
        std::vector<std::unique_ptr<Batch>> batches;
        for (size_t k = 0; k < runs; ++k) {
          std::vector<std::string> args = {"-r", "--update", "-q", "--jobs",
                                           std::to_string(k % 2 + 1)};
          args.insert(args.end(), folders.begin(), folders.end());
          batches.push_back(std::make_unique<Batch>(args));
        }
        for (auto& batch : batches) EXPECT_EQ(batch->Wait(), 0) << batch->Errors();
      }
      std::vector<std::string> args = {"-r", "--update"};
      args.insert(args.end(), folders.begin(), folders.end());
      const Finished further = RunToEnd(args);
      EXPECT_EQ(further.out, "0 thumbnails written, " + std::to_string(originals_) +
                                 " up to date, 0 failed\n");
      const Tree after = Look(tree, bytes);
      EXPECT_EQ(after.thumbnails, originals_);
      EXPECT_EQ(after.of_thumbnails, 0u);
      EXPECT_EQ(after.temporary_folders, std::set<std::string>());
    }
  }
}

// An original replaced while its thumbnail is made (by a rename, or
// rewritten in place with its old time) is never taken as current: the next
// --update run either makes the thumbnail again or finds it made from the
// new photograph.
TEST_F(Interruption, AnOriginalReplacedWhileItsThumbnailIsMadeIsNeverTakenAsCurrent) {
  const fs::path photos = tmp_.MakeDir("photos");
  // Slow to decode (progressive, 12 megapixels), against a small one whose
  // thumbnail stands upright (96 x 128).
  const fs::path big = test::CjpegEncode(photos, "big.JPG", test::SyntheticPhoto(4000, 3000),
                                         "-progressive");
  const fs::path small =
      test::CjpegEncode(photos, "small.JPG", test::SyntheticPhoto(48, 64), "");
  for (const bool by_rename : {true, false}) {
    SCOPED_TRACE(by_rename);
    const fs::path s = tmp_.Path() / "s", d = tmp_.Path() / "d";
    fs::remove_all(s);
    fs::remove_all(d);
    fs::create_directories(s);
    fs::create_directories(d);
    fs::copy_file(big, s / "BIG.JPG");
    const timespec old_time[2] = {{0, UTIME_OMIT}, {1'577'836'800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (s / "BIG.JPG").c_str(), old_time, 0), 0);
    {
      Batch batch({"--jobs", "1", "--update", "-q", s.string(), d.string()});
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      const fs::path target = by_rename ? s / ".n" : s / "BIG.JPG";
      fs::copy_file(small, target, fs::copy_options::overwrite_existing);
      ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), old_time, 0), 0);
      if (by_rename) fs::rename(target, s / "BIG.JPG");
      // Copied over in place, the file is for a moment the old one's first
      // bytes and nothing more: a run that reads it then finds it cut short,
      // and says so.
      const int status = batch.Wait();
      if (by_rename || status == 0) {
        EXPECT_EQ(status, 0) << batch.Errors();
      } else {
        EXPECT_EQ(status, 1);
        EXPECT_NE(batch.Errors().find("BIG.JPG: cut short"), std::string::npos) << batch.Errors();
      }
    }
    const Finished next = RunToEnd({"--update", "--report", "json", s.string(), d.string()});
    EXPECT_EQ(next.status, 0) << next.err;
    // Current only when made from the new photograph (a slow machine may read
    // the original after the change).
    if (next.out.find("\"status\":\"up-to-date\"") != std::string::npos) {
      EXPECT_EQ(PictureFile::Load((d / "tnyBIG.JPG").string()).Width(), 96)
          << "taken as current with the old photograph's thumbnail";
    }
    EXPECT_EQ(PictureFile::Load((d / "tnyBIG.JPG").string()).Width(), 96) << next.out;
  }
}

// What a dead run left in a folder goes with the next run that writes into
// it; a temporary file whose writer still runs stays, as does anything that
// only looks like one.
TEST_F(Interruption, TheNextRunRemovesOnlyWhatDeadRunsLeft) {
  MakeTree(1);
  const fs::path dest = tmp_.MakeDir("dest");
  const fs::path dead = dest / ".tnyIMG_0.JPG.pixlette-tmp.Dead00";
  const fs::path other = dest / ".tnyIMG_0.JPG.Ab12Cd";  // rsync's, say
  test::WriteFile(dead, "half a thumbnail");
  test::WriteFile(other, "someone else's");
  HeldTemporaryFile live;
  ASSERT_EQ(live.Create((dest / "tnyIMG_0.JPG").string()), 0);
  const fs::path untouched = tmp_.MakeDir("untouched");
  test::WriteFile(untouched / ".x.pixlette-tmp.Dead00", "a folder nobody writes into");

  const Finished run = RunToEnd({"-q", org_.string(), dest.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(live.Path()));
  EXPECT_TRUE(fs::exists(untouched / ".x.pixlette-tmp.Dead00"));
}

}  // namespace
}  // namespace pixlette
