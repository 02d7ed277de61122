/*
 * Runs the batch walk over small originals in a temporary folder pair and checks the files
 * written, the count returned, the hooks called and the errors raised. The fixture prepares one
 * BatchRequest, which a test adjusts and passes to RunBatch, or to RunBatchWalk when it needs the
 * failures or the stopped flag. Many tests repeat a walk with one worker and with several, because
 * the outcome must follow the order of the list and not the order in which workers finish. Request
 * and folders are shared by the rounds inside a test, so rounds that must not see earlier output
 * empty the folder or clear the entries first.
 */
#include "batch/window_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "batch/batch_engine.h"
#include "batch/collection_run.h"
#include "core/errors.h"
#include "tests/core/batch_originals.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"
#include "thumbnail/make_thumbnail.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::ReadFile;
using test::TempDir;
using test::Landscape;
using test::Sliver;
using test::Portrait;
using test::SizeOf;

// Originals in <tmp>/org, thumbnails into <tmp>/nail, the window's design values.
class BatchTest : public test::BatchFolders {
 protected:
  // The two folder names matter beyond this constructor: some tests spell out "org/..." and
  // "nail/..." below the temporary folder.
  BatchTest() : BatchFolders("org", "nail") {
    request_.originals_dir = org_.string();
    request_.thumbnails_dir = dest_.string();
    request_.prefix = "tny";
    request_.quality = 80;
    // The sizes are texts because the walk converts them itself, and several tests feed it texts
    // that are no numbers.
    request_.size_x_text = "128";
    request_.size_y_text = "128";
  }

  // An original of these bytes, listed in the request, selected or not.
  void AddListed(const std::string& name, const std::string& bytes, bool selected = true) {
    // Clearing the entries leaves the files in org, so a test that lists the same names again
    // relies on this write to put the new bytes in place.
    test::WriteFile(org_ / name, bytes);
    request_.entries.push_back({name, selected});
  }

  // The names pass through a std::set and come back sorted, not in the order of writing. Expected
  // lists must be sorted too: tnyd.jpg stands before tnym.JPG even where m.JPG is listed first.
  std::vector<std::string> Written() const {
    const std::set<std::string> names = test::NamesIn(dest_);
    return {names.begin(), names.end()};
  }

  // Empties the thumbnails' folder for another run.
  void ClearThumbnails() const {
    // remove_all deletes the folder itself, so it has to be created again. It also clears
    // subfolders and links a case has laid out there; a symlink is removed without touching the
    // original it leads to.
    fs::remove_all(dest_);
    fs::create_directory(dest_);
  }

  BatchRequest request_;
};

// The error a run raised: its type and message.
struct Raised {
  // Holds what typeid(...).name() returns. That text depends on the compiler, so it is compared
  // with other typeid names and not with a literal.
  std::string type;
  std::string message;
  bool operator==(const Raised&) const = default;
};

// Turns the outcome of a run into a value, so that runs with different worker counts can be
// compared with each other. The count RunBatch returns is dropped, and an exception that is not an
// Exception passes through and fails the test.
Raised RunAndCatch(const BatchRequest& request, const BatchHooks& hooks, int workers) {
  try {
    RunBatch(request, hooks, workers);
  } catch (const Exception& e) {
    // typeid on the reference gives the type that was thrown, not the base class, so an
    // EFCreateError and an EJPEG compare as different.
    return {typeid(e).name(), e.Message()};
  }
  // A run that ends without an error gets a text of its own, which equals none of the expected
  // errors.
  return {"nothing raised", ""};
}

// GoogleTest finds this operator through the namespace of Raised and uses it to print both sides
// of a failed comparison.
std::ostream& operator<<(std::ostream& out, const Raised& raised) {
  return out << raised.type << ": " << raised.message;
}

// The landscape is 320 x 240: its width is scaled by 128/320 = 0.4, which makes the height 96. The
// portrait has 64 rows, so it is doubled to reach 128, which shows that the fit enlarges small
// pictures as well.
TEST_F(BatchTest, WritesAFittedThumbnailOfEverySelectedOriginal) {
  AddListed("a.JPG", Landscape());
  AddListed("b.JPG", Portrait(), /*selected=*/false);
  AddListed("c.JPG", Portrait());
  EXPECT_EQ(RunBatch(request_), 2);
  EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG", "tnyc.JPG"}));
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), (ThumbSize{128, 96}));
  EXPECT_EQ(SizeOf(dest_ / "tnyc.JPG"), (ThumbSize{96, 128}));  // enlarged from 48 x 64
  const std::string thumbnail = ReadFile(dest_ / "tnya.JPG");
  // A JPEG file's start-of-image marker, followed by an APP0 marker.
  EXPECT_EQ(thumbnail.substr(0, 4), "\xFF\xD8\xFF\xE0");
}

TEST_F(BatchTest, JoinsFolderTextsWithOneSeparatorEach) {
  struct Case {
    std::string org_suffix, nail_suffix, prefix, expected;  // relative to the temporary folder
  };
  const Case cases[] = {
      {"", "", "tny", "nail/tnya.JPG"},  {"/", "", "tny", "nail/tnya.JPG"},
      {"", "/", "tny", "nail/tnya.JPG"}, {"/", "/", "pre-", "nail/pre-a.JPG"},
      {"", "", "", "nail/a.JPG"},  // an empty prefix keeps the original's name
  };
  AddListed("a.JPG", Landscape());
  for (const auto& c : cases) {
    request_.originals_dir = org_.string() + c.org_suffix;
    request_.thumbnails_dir = dest_.string() + c.nail_suffix;
    request_.prefix = c.prefix;
    EXPECT_EQ(RunBatch(request_), 1);
    EXPECT_TRUE(fs::exists(tmp_.Path() / c.expected))
        << request_.originals_dir << " + " << request_.thumbnails_dir << " + '" << c.prefix << "'";
    // Several cases expect the same file. Were it left behind, the next case would find it and
    // pass without having written anything.
    fs::remove(tmp_.Path() / c.expected);
  }
}

TEST_F(BatchTest, RelativeFolderTextsResolveAgainstTheCurrentFolder) {
  // The current folder belongs to the whole process, so the guard is set up before current_path
  // changes it.
  test::CurrentDirGuard guard;
  fs::current_path(tmp_.Path());
  AddListed("a.JPG", Landscape());
  // The request now holds bare names, while the original is written and the thumbnail looked up
  // through org_ and dest_. The two meet only if the walk resolves the names against the current
  // folder.
  request_.originals_dir = "org";
  request_.thumbnails_dir = "nail";
  EXPECT_EQ(RunBatch(request_), 1);
  EXPECT_TRUE(fs::exists(dest_ / "tnya.JPG"));
}

// Both ways of having no work, an empty list and a list with no selected entry, return 0 and raise
// nothing.
TEST_F(BatchTest, NothingSelectedWritesNothingAndCountsZero) {
  EXPECT_EQ(RunBatch(request_), 0);  // an empty list
  AddListed("a.JPG", Landscape(), false);
  AddListed("b.JPG", Landscape(), false);
  request_.size_x_text = "";  // never converted: no selected file is met
  EXPECT_EQ(RunBatch(request_), 0);
  EXPECT_TRUE(Written().empty());
}

TEST_F(BatchTest, SelectedFilesWithoutAPictureAreCountedAndSkipped) {
  AddListed("a.JPG", Landscape());
  // Pushed straight into the entries, because AddListed would create the file.
  request_.entries.push_back({"gone.JPG", true});  // deleted after the list was read
  tmp_.MakeDir("org/folder.JPG");                  // not a regular file
  request_.entries.push_back({"folder.JPG", true});
  AddListed("empty.JPG", "");  // 0 bytes: a 0 x 0 picture
  AddListed("c.JPG", Portrait());
  // The result counts the selected entries walked, not the files written: five entries, but two
  // thumbnails.
  EXPECT_EQ(RunBatch(request_), 5);
  EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG", "tnyc.JPG"}));
}

// Both texts are wrong at first, so the message tells which one is converted first. Once the width
// is mended, the same run reports the empty height.
TEST_F(BatchTest, SizeTextsAreConvertedOnlyForExistingSelectedFilesWidthFirst) {
  request_.entries.push_back({"gone.JPG", true});
  request_.size_x_text = "1a";
  request_.size_y_text = "";
  EXPECT_EQ(RunBatch(request_), 1);  // nothing to convert for

  AddListed("a.JPG", Landscape());
  try {
    RunBatch(request_);
    // Reached only if the run raises nothing. An exception of another type passes the handler and
    // fails the test as well.
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1a' は整数ではありません");  // txtSizeX is reported first
  }
  request_.size_x_text = "128";
  try {
    RunBatch(request_);
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'' は整数ではありません");
  }
  EXPECT_TRUE(Written().empty());
}

TEST_F(BatchTest, AnErrorEndsTheWalkAndKeepsEarlierThumbnails) {
  AddListed("a.JPG", Landscape());
  // The middle file fails, which separates what must stay (a.JPG's thumbnail) from what must not
  // appear (c.JPG's).
  AddListed("b.JPG", "this is text, not a JPEG image");
  AddListed("c.JPG", Landscape());
  EXPECT_THROW(RunBatch(request_), EJPEG);
  EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG"}));
  // The size is read back to show that the earlier thumbnail is a readable picture and not just a
  // name in the folder.
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), (ThumbSize{128, 96}));
}

TEST_F(BatchTest, MissingDestinationFolderCannotBeCreated) {
  AddListed("a.JPG", Landscape());
  AddListed("b.JPG", Landscape());
  request_.thumbnails_dir = (tmp_.Path() / "nowhere").string();
  // Both originals would fail here. The message must name the first one's thumbnail, with a single
  // separator after the folder.
  const std::string output = request_.thumbnails_dir + "/tnya.JPG";
  try {
    RunBatch(request_);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "ファイル " + output + " を作成できません");
  }
  // The walk must not create the missing folder on the way to its error.
  EXPECT_FALSE(fs::exists(request_.thumbnails_dir));
}

TEST_F(BatchTest, NeverOverwritesAnOriginal) {
  // Each case lays out a.JPG in org and returns what the batch is asked to do.
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below can capture nothing and get the folder and
    // the request as arguments.
    void (*lay_out)(const fs::path& tmp, BatchRequest& request);
  };
  const Case cases[] = {
      {"same folder, empty prefix",
       [](const fs::path& tmp, BatchRequest& request) {
         request.thumbnails_dir = (tmp / "org").string();
         request.prefix = "";
       }},
      {"the output path is a symlink to the original",
       [](const fs::path& tmp, BatchRequest&) {
         fs::create_symlink(tmp / "org/a.JPG", tmp / "nail/tnya.JPG");
       }},
      {"the output path is a relative symlink to the original",
       [](const fs::path& tmp, BatchRequest&) {
         // A relative link target is resolved from the folder that holds the link, here nail,
         // hence the leading "..".
         fs::create_symlink("../org/a.JPG", tmp / "nail/tnya.JPG");
       }},
      {"the output path is a hard link of the original",
       [](const fs::path& tmp, BatchRequest&) {
         // A hard link is a second name of the same file, with no link to follow. Comparing
         // resolved paths would not reveal it; the identity of the files has to be compared.
         fs::create_hard_link(tmp / "org/a.JPG", tmp / "nail/tnya.JPG");
       }},
      {"the destination folder is a symlink to the originals' folder",
       [](const fs::path& tmp, BatchRequest& request) {
         fs::create_directory_symlink(tmp / "org", tmp / "alias");
         request.thumbnails_dir = (tmp / "alias").string();
         request.prefix = "";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a folder of its own, so links made by one layout cannot affect the next.
    TempDir tmp;
    fs::create_directory(tmp.Path() / "org");
    fs::create_directory(tmp.Path() / "nail");
    test::WriteFile(tmp.Path() / "org/a.JPG", Landscape());
    // The copy brings the prefix, quality and sizes of the fixture. Folders and entries are set
    // before lay_out runs, because some layouts then replace the destination and the prefix.
    BatchRequest request = request_;
    request.originals_dir = (tmp.Path() / "org").string();
    request.thumbnails_dir = (tmp.Path() / "nail").string();
    // The entry is listed twice, yet the error expected is still the one about overwriting an
    // original.
    request.entries = {{"a.JPG", true}, {"a.JPG", true}};
    c.lay_out(tmp.Path(), request);
    // Computed after the layout, which may have changed the folder or the prefix. In the alias
    // case the message is expected to show the path as requested, through the alias, and not the
    // resolved one.
    const std::string output = ThumbnailPath(request.thumbnails_dir, request.prefix, "a.JPG");
    try {
      RunBatch(request);
      ADD_FAILURE() << "no error";
    } catch (const EOverwriteOriginalError& e) {
      EXPECT_EQ(e.Message(), "ファイル " + output + " はオリジナル画像なので上書きできません");
    }
    // Comparing the bytes shows that the output was not opened for writing before the check, which
    // would already have emptied the original.
    EXPECT_EQ(ReadFile(tmp.Path() / "org/a.JPG"), Landscape());
  }
}

TEST_F(BatchTest, TheOriginalReachedThroughASymlinkIsProtectedToo) {
  // The list shows a link; the picture it leads to lives where the thumbnail would go.
  test::WriteFile(dest_ / "tnya.JPG", Landscape());
  // org/a.JPG leads to nail/tnya.JPG, exactly the path that the prefix tny and the name a.JPG
  // produce. The output path itself is an ordinary file here, so the link has to be followed from
  // the original's side.
  fs::create_symlink(dest_ / "tnya.JPG", org_ / "a.JPG");
  request_.entries = {{"a.JPG", true}};
  EXPECT_THROW(RunBatch(request_), EOverwriteOriginalError);
  EXPECT_EQ(ReadFile(dest_ / "tnya.JPG"), Landscape());
}

TEST_F(BatchTest, ExistingThumbnailsAreReplaced) {
  AddListed("a.JPG", Landscape());
  // An ordinary file in the way that is no original is overwritten without an error, unlike the
  // files in the two tests before.
  test::WriteFile(dest_ / "tnya.JPG", "an older thumbnail");
  EXPECT_EQ(RunBatch(request_), 1);
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), (ThumbSize{128, 96}));
}

TEST_F(BatchTest, AZeroSideOfTheFitBecomesOnePixel) {
  // The height comes to 5 x 128 / 1000 = 0.64, which is cut to 0 and then raised to 1.
  AddListed("a.JPG", Sliver());  // 1000 x 5 fits 128 x 128 as 128 x 0
  EXPECT_EQ(RunBatch(request_), 1);
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), (ThumbSize{128, 1}));
  // The box comes first, then the picture. A picture of 1 x 1000 in a box of 400 x 300 is scaled
  // by 0.3, so its width of 0.3 is cut to 0 and raised to 1.
  EXPECT_EQ(FitThumbnailToBox(400, 300, 1, 1000), (ThumbSize{1, 300}));
  EXPECT_EQ(FitThumbnailToBox(128, 128, 640, 480), (ThumbSize{128, 96}));
}

TEST_F(BatchTest, HooksSeeEachLoadedPictureBeforeItIsWritten) {
  AddListed("a.JPG", Landscape());
  request_.entries.push_back({"gone.JPG", true});
  AddListed("empty.JPG", "");
  AddListed("c.JPG", Portrait());
  std::vector<std::string> seen;
  std::vector<size_t> written_when_loaded;
  BatchHooks hooks;
  hooks.before_load = [&] { seen.push_back("hide"); };
  hooks.loaded = [&](const PictureFile& picture) {
    seen.push_back(std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()));
    // Looks into the folder while the hook runs, which shows what had been written by the time
    // this picture was loaded.
    written_when_loaded.push_back(Written().size());
  };
  EXPECT_EQ(RunBatch(request_, hooks), 4);
  // gone.JPG causes neither call, while the empty file is loaded as 0 x 0 and causes both.
  EXPECT_EQ(seen, (std::vector<std::string>{"hide", "320x240", "hide", "0x0", "hide", "48x64"}));
  // Nothing is written when a.JPG is loaded. Its thumbnail is there for the next two loads, and
  // the count stays at 1 because the empty picture adds no file.
  EXPECT_EQ(written_when_loaded, (std::vector<size_t>{0, 1, 1}));
}

TEST_F(BatchTest, QualityReachesTheEncoder) {
  AddListed("a.JPG", Landscape());
  request_.quality = 100;
  RunBatch(request_);
  // Read into memory before the second run, which writes to the same path.
  const std::string best = ReadFile(dest_ / "tnya.JPG");
  request_.quality = 1;
  RunBatch(request_);
  const std::string worst = ReadFile(dest_ / "tnya.JPG");
  EXPECT_GT(best.size(), worst.size());
}

TEST_F(BatchTest, TheFirstErrorInListOrderEndsTheWalkWhateverTheWorkers) {
  // The third selected file fails, each time in another way; every file after
  // it would succeed.
  struct Case {
    const char* what;
    std::string bytes;  // of c.JPG
    // Called after the thumbnails' folder has been emptied, once for each worker count, because
    // emptying removes what the previous round laid out.
    void (*lay_out)(const fs::path& org, const fs::path& nail);
    Raised raised;
  };
  const auto nothing = [](const fs::path&, const fs::path&) {};
  const Case cases[] = {
      {"not a JPEG file",
       "this is text, not a JPEG image",
       nothing,
       {typeid(EJPEG).name(), "JPEG エラー #53"}},
      {"fails only when decoded",
       ReadFile(DataFile("bad_progression.jpg")),
       nothing,
       {typeid(EJPEG).name(), "JPEG エラー #16"}},
      {"the thumbnail's path is a folder",
       Landscape(),
       [](const fs::path&, const fs::path& nail) { fs::create_directory(nail / "tnyc.JPG"); },
       {typeid(EFCreateError).name(), "ファイル {out} を作成できません"}},
      {"the thumbnail's path leads to the original",
       Landscape(),
       [](const fs::path& org, const fs::path& nail) {
         fs::create_symlink(org / "c.JPG", nail / "tnyc.JPG");
       },
       {typeid(EOverwriteOriginalError).name(),
        "ファイル {out} はオリジナル画像なので上書きできません"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The request outlives the case, so the previous list has to go before the same names are
    // added again.
    request_.entries.clear();
    AddListed("a.JPG", Landscape());
    AddListed("b.JPG", Portrait());
    AddListed("skipped.JPG", Landscape(), /*selected=*/false);
    AddListed("c.JPG", c.bytes);
    // These files would succeed. With several workers some may be worked on before the error of
    // c.JPG is known, and their thumbnails must still not appear.
    for (const char* name : {"d.JPG", "e.JPG", "f.JPG", "g.JPG", "h.JPG", "i.JPG"}) {
      AddListed(name, Sliver());
    }
    std::map<std::string, std::string> sequential;
    Raised sequential_raised;
    // One worker has to come first: its thumbnails and its error are the reference for the round
    // with four.
    for (int workers : {1, 4}) {
      SCOPED_TRACE(workers);
      ClearThumbnails();
      c.lay_out(org_, dest_);
      // Taken after the layout, so that an entry placed at tnyc.JPG beforehand is not mistaken for
      // something the run wrote.
      const std::map<std::string, std::string> before = test::FilesIn(dest_);
      const Raised raised = RunAndCatch(request_, {}, workers);
      Raised expected = c.raised;
      // The temporary path is not known in the table of cases, so the five characters of {out} are
      // replaced here by the path of c.JPG's thumbnail. The JPEG messages hold no such mark and
      // stay as they are.
      if (const size_t at = expected.message.find("{out}"); at != std::string::npos) {
        expected.message.replace(at, 5, (dest_ / "tnyc.JPG").string());
      }
      EXPECT_EQ(raised, expected);
      std::map<std::string, std::string> written = test::FilesIn(dest_);
      for (const auto& [name, bytes] : before) written.erase(name);
      EXPECT_EQ(written.size(), 2u);
      EXPECT_TRUE(written.contains("tnya.JPG") && written.contains("tnyb.JPG"));
      if (workers == 1) {
        sequential = written;
        sequential_raised = raised;
      } else {
        // The maps hold whole image files. EXPECT_TRUE reports a difference without printing their
        // bytes.
        EXPECT_TRUE(written == sequential) << "thumbnails differ from the one-at-a-time walk's";
        EXPECT_EQ(raised, sequential_raised);
      }
    }
  }
}

// The hooks' calls and the picture the window keeps, when the walk ends at a
// file whose load fails and at one whose load succeeds but whose draw fails.
TEST_F(BatchTest, HooksAreCalledInListOrderAndTheLastLoadedPictureStays) {
  struct Case {
    const char* what;
    std::string failing;  // the bytes of d.JPG
    // One log of all three hooks: "n/6" comes from progress, "hide" from before_load and "load"
    // from loaded. gone.JPG shows as "1/6" followed directly by "2/6", with no load between them.
    // The log ends at d.JPG, so nothing of e.JPG may appear in it.
    std::vector<std::string> events;
    std::string kept;  // the bytes of the picture the window holds after the walk
  };
  // This file's header can be read, so loading reports 64 x 48, and the error comes only when the
  // picture is decoded for drawing.
  const std::string undecodable = ReadFile(DataFile("bad_progression.jpg"));
  const Case cases[] = {
      {"the load fails: the picture before it stays",
       "not a JPEG image",
       {"0/6", "hide", "load 320x240 (0 written)", "1/6", "2/6", "hide", "load 0x0 (1 written)",
        "3/6", "hide", "load 48x64 (1 written)", "4/6", "hide"},
       Portrait()},
      {"the draw fails: the failing file's own picture stays",
       undecodable,
       {"0/6", "hide", "load 320x240 (0 written)", "1/6", "2/6", "hide", "load 0x0 (1 written)",
        "3/6", "hide", "load 48x64 (1 written)", "4/6", "hide", "load 64x48 (2 written)"},
       undecodable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    request_.entries.clear();
    AddListed("a.JPG", Landscape());
    request_.entries.push_back({"gone.JPG", true});
    AddListed("empty.JPG", "");
    AddListed("c.JPG", Portrait());
    AddListed("d.JPG", c.failing);
    AddListed("e.JPG", Landscape());
    for (int workers : {1, 3}) {
      SCOPED_TRACE(workers);
      ClearThumbnails();
      // The hooks append without a lock, so this test depends on their calls not overlapping, even
      // with three workers.
      std::vector<std::string> events;
      PictureFile kept;
      BatchHooks hooks;
      hooks.before_load = [&] { events.push_back("hide"); };
      // Takes the picture as an rvalue, which lets the hook keep it without a copy. The size is
      // noted before the move.
      hooks.loaded = [&](PictureFile&& picture) {
        events.push_back("load " + std::to_string(picture.Width()) + "x" +
                         std::to_string(picture.Height()) + " (" +
                         std::to_string(Written().size()) + " written)");
        kept = std::move(picture);
      };
      hooks.progress = [&](int done, int total) {
        events.push_back(std::to_string(done) + "/" + std::to_string(total));
      };
      EXPECT_THROW(RunBatch(request_, hooks, workers), EJPEG);
      EXPECT_EQ(events, c.events);
      // When the load of d.JPG fails, the hook is not called for it, so the portrait from c.JPG is
      // still held. When only the drawing fails, the hook has already received d.JPG's own bytes.
      EXPECT_EQ(std::string(kept.Data().begin(), kept.Data().end()), c.kept);
      EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG", "tnyc.JPG"}));
    }
  }
}

TEST_F(BatchTest, ProgressCountsEverySelectedEntryOfACompleteWalk) {
  AddListed("a.JPG", Landscape());
  AddListed("b.JPG", Landscape(), /*selected=*/false);
  request_.entries.push_back({"gone.JPG", true});
  AddListed("c.JPG", Portrait());
  AddListed("d.JPG", Sliver());
  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    std::vector<std::pair<int, int>> calls;
    BatchHooks hooks;
    hooks.progress = [&](int done, int total) { calls.emplace_back(done, total); };
    EXPECT_EQ(RunBatch(request_, hooks, workers), 4);
    // Four selected entries give five calls, since 0/4 is reported before the first one. gone.JPG
    // counts as done although it yields no thumbnail, and the unselected b.JPG is not part of the
    // total.
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG", "tnyc.JPG", "tnyd.JPG"}));
  }
}

TEST_F(BatchTest, ASizeTextErrorIsRaisedAtTheFirstSelectedFileThatExists) {
  request_.entries.push_back({"gone.JPG", true});
  AddListed("a.JPG", Landscape(), /*selected=*/false);
  AddListed("b.JPG", Landscape());
  AddListed("c.JPG", Landscape());
  // The width keeps its valid 128, so the error has to come from the height.
  request_.size_y_text = "12x";
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    std::vector<std::string> events;
    BatchHooks hooks;
    hooks.before_load = [&] { events.push_back("hide"); };
    hooks.progress = [&](int done, int total) {
      events.push_back(std::to_string(done) + "/" + std::to_string(total));
    };
    const Raised raised = RunAndCatch(request_, hooks, workers);
    EXPECT_EQ(raised, (Raised{typeid(EConvertError).name(), "'12x' は整数ではありません"}));
    // The total of 3 covers gone.JPG, b.JPG and c.JPG. No "hide" follows "1/3", so the sizes are
    // converted before before_load is called for b.JPG. The unselected a.JPG exists but does not
    // set off the conversion.
    EXPECT_EQ(events, (std::vector<std::string>{"0/3", "1/3"}));  // gone.JPG only
    EXPECT_TRUE(Written().empty());
  }
}

// a.JPG's thumbnail is tnya.JPG, itself a listed original, whose thumbnail
// tnytnya.JPG is listed too: each is read only after the one before has been
// written, as the walk one file at a time reads them.
TEST_F(BatchTest, AnOriginalThatAnEarlierThumbnailReplacesIsReadAfterIt) {
  // The link stands beside org and not inside it, so emptying org between rounds leaves it in
  // place.
  fs::create_directory_symlink(org_, tmp_.Path() / "alias");
  // The thumbnail of one file alone, made in a folder of its own.
  const auto thumbnail_of = [&](const std::string& bytes) {
    // The folder goes away when the lambda returns, so the thumbnail is handed back as bytes and
    // not as a path.
    TempDir alone;
    test::WriteFile(alone.Path() / "x.JPG", bytes);
    // Copied on each call and given folders of its own, so it can also be used in the loop below,
    // where request_ already points elsewhere.
    BatchRequest request = request_;
    request.originals_dir = request.thumbnails_dir = alone.Str();
    request.entries = {{"x.JPG", true}};
    RunBatch(request);
    return ReadFile(alone.Path() / "tnyx.JPG");
  };
  // The expected chain: first is made from a.JPG, second from first and third from second. An
  // original read too early would give a thumbnail of its old picture and break the chain from
  // there on.
  const std::string first = thumbnail_of(Landscape());
  const std::string second = thumbnail_of(first);
  const std::string third = thumbnail_of(second);
  ASSERT_NE(second, thumbnail_of(Portrait()));  // the old tnya.JPG would give another file
  // Four spellings of the originals' folder. Comparing the folder texts would recognise only the
  // first, so the walk has to find out that they lead to the same place.
  for (const std::string& folder : {org_.string(), org_.string() + "/", org_.string() + "/.",
                                    (tmp_.Path() / "alias").string()}) {
    for (int workers : {1, 2, 4}) {
      SCOPED_TRACE(folder + " with " + std::to_string(workers) + " workers");
      request_.entries.clear();
      // tnyb.JPG and tnytnytnya.JPG are not written again by AddListed. Left over from an earlier
      // round, they would satisfy the checks below.
      for (const auto& entry : fs::directory_iterator(org_)) fs::remove(entry.path());
      AddListed("a.JPG", Landscape());
      AddListed("b.JPG", Portrait());
      AddListed("tnya.JPG", Portrait());  // an older photograph of that name
      // A different picture from the thumbnail that is due to replace it, so reading it too early
      // shows in tnytnytnya.JPG.
      AddListed("tnytnya.JPG", Sliver());
      request_.thumbnails_dir = folder;
      EXPECT_EQ(RunBatch(request_, {}, workers), 4);
      EXPECT_EQ(ReadFile(org_ / "tnya.JPG"), first);
      EXPECT_EQ(ReadFile(org_ / "tnytnya.JPG"), second);
      EXPECT_EQ(ReadFile(org_ / "tnytnytnya.JPG"), third);
      EXPECT_EQ(ReadFile(org_ / "tnyb.JPG"), thumbnail_of(Portrait()));
    }
  }
}

// The window reads a .jpg or .jpeg original by its name, as it always did,
// and the formats beside JPEG by their bytes; with every format, each
// original by its bytes, as pixlette-batch reads them.
TEST(WindowReadingTest, JpegNamesByTheirExtensionOtherPicturesByTheirBytes) {
  // The paths are not created, since the choice is made from the name alone. Upper and lower case
  // count the same, and a dot in a folder's name, as in /p.png/a, is no extension.
  const struct {
    const char* path;
    PictureReading by_default;
  } cases[] = {
      {"/p/a.JPG", PictureReading::kByExtension},  {"/p/a.jpeg", PictureReading::kByExtension},
      {"/p/a.HEIC", PictureReading::kByContent},   {"/p/a.heif", PictureReading::kByContent},
      {"/p/a.hif", PictureReading::kByContent},    {"/p/a.Avif", PictureReading::kByContent},
      {"/p/a.webp", PictureReading::kByContent},   {"/p/a.PNG", PictureReading::kByContent},
      {"/p/a.txt", PictureReading::kByExtension},  {"/p/a.bmp", PictureReading::kByExtension},
      {"/p.png/a", PictureReading::kByExtension},  {"/p/png", PictureReading::kByExtension},
  };
  for (const auto& c : cases) {
    // The second argument says whether every format is taken; if so, the name no longer matters.
    EXPECT_EQ(WindowReading(c.path, false), c.by_default) << c.path;
    EXPECT_EQ(WindowReading(c.path, true), PictureReading::kByContent) << c.path;
  }
}

// Any original is named by the .jpg rule; a picture under another format's
// name is read by its bytes; two originals of one thumbnail name end the walk
// at the second, naming both, the first's thumbnail kept.
TEST_F(BatchTest, OtherFormatsAreNamedJpgAndNeverShareAThumbnail) {
  AddListed("a.jpeg", Landscape());
  AddListed("b.png", Portrait());  // JPEG bytes under a PNG's name
  AddListed("c.txt", Portrait(), /*selected=*/false);
  EXPECT_EQ(RunBatch(request_), 2);
  // A name that already ends in .jpeg is kept, while .png gives way to .jpg.
  EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.jpeg", "tnyb.jpg"}));
  EXPECT_EQ(SizeOf(dest_ / "tnyb.jpg"), (ThumbSize{96, 128}));

  ClearThumbnails();
  // c.txt has to be the last entry added so far for back() to reach it.
  request_.entries.back().selected = true;  // c.txt: no picture's name
  EXPECT_EQ(RunAndCatch(request_, {}, 2),
            (Raised{typeid(EInvalidGraphic).name(), "拡張子 .txt の画像形式は処理できません"}));
  request_.every_format = true;  // read by its bytes, whatever its name
  EXPECT_EQ(RunBatch(request_), 3);
  EXPECT_EQ(SizeOf(dest_ / "tnyc.jpg"), (ThumbSize{96, 128}));

  ClearThumbnails();
  // b.jpg and b.png both lead to tnyb.jpg. c.txt no longer ends the walk before them, because
  // every_format is still set.
  AddListed("b.jpg", Landscape());
  AddListed("d.JPG", Landscape());
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    ClearThumbnails();
    const std::string nail = dest_.string();
    const std::string org = org_.string();
    EXPECT_EQ(RunAndCatch(request_, {}, workers),
              (Raised{typeid(EThumbnailNameTaken).name(),
                      "ファイル " + nail + "/tnyb.jpg は " + org + "/b.png のサムネールなので、" +
                          org + "/b.jpg のサムネールは作成できません"}));
    // 96 x 128 can only come from the portrait in b.png; the landscape in b.jpg would have made
    // 128 x 96.
    EXPECT_EQ(SizeOf(dest_ / "tnyb.jpg"), (ThumbSize{96, 128})) << "b.png's thumbnail stays";
    EXPECT_FALSE(fs::exists(dest_ / "tnyd.JPG"));
  }
}

// Each format and metadata policy the window offers: the files of
// pixlette-batch's run for the same choices, under the same names.
TEST_F(BatchTest, EachFormatAndPolicyWritesPixletteBatchsFiles) {
  AddListed("m.JPG", ReadFile(DataFile("metadata_ii.jpg")));
  AddListed("d.png", ReadFile(DataFile("png_exif6.png")));
  request_.every_format = true;
  const struct {
    const OutputFormat* format;
    MetadataPolicy metadata;
    // One flag drives two settings, smooth drawing and turning the picture upright.
    bool smooth_upright;
    std::vector<std::string> names;
  } cases[] = {
      {&kJpegOutput, MetadataPolicy::kKeep, false, {"tnyd.jpg", "tnym.JPG"}},
      {&kJpegOutput, MetadataPolicy::kPublic, true, {"tnyd.jpg", "tnym.JPG"}},
      {test::Output("webp"), MetadataPolicy::kNone, false, {"tnyd.webp", "tnym.webp"}},
      {test::Output("webp"), MetadataPolicy::kKeep, true, {"tnyd.webp", "tnym.webp"}},
      {test::Output("avif"), MetadataPolicy::kPublic, false, {"tnyd.avif", "tnym.avif"}},
      {test::Output("avif"), MetadataPolicy::kNone, true, {"tnyd.avif", "tnym.avif"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format->name << " metadata "
                                      << static_cast<int>(c.metadata) << " smooth, upright "
                                      << c.smooth_upright);
    ClearThumbnails();
    request_.format = c.format;
    request_.metadata = c.metadata;
    request_.auto_orient = c.smooth_upright;
    // Reset first, because request_ is shared by the cases and would otherwise keep the smooth
    // drawing of an earlier one.
    request_.draw = {};
    if (c.smooth_upright) request_.draw.SetSmooth();
    const BatchResult result = RunBatchWalk(request_, {}, 2);
    EXPECT_EQ(result.written, 2);
    // An assertion, since reading the files below makes no sense if one of them is missing.
    ASSERT_EQ(Written(), c.names);

    // The same choices, handed to the jobs directly. Quality and box keep their defaults here, so
    // the comparison relies on these agreeing with the fixture's 80 and 128 x 128.
    ThumbnailSettings settings;
    settings.format = c.format;
    settings.metadata = c.metadata;
    settings.auto_orient = c.smooth_upright;
    settings.draw = request_.draw;
    TempDir batch;
    std::vector<ThumbnailJob> jobs;
    for (const char* original : {"m.JPG", "d.png"}) {
      jobs.push_back({(org_ / original).string(),
                      ThumbnailPath(batch.Str(), "tny", ThumbnailName(original, *c.format))});
    }
    RunThumbnailJobs(jobs, settings, 2, [](size_t, const JobResult& done) {
      EXPECT_FALSE(done.error) << "pixlette-batch's run failed";
    });
    for (const std::string& name : c.names) {
      // Compared byte for byte, so metadata and encoder settings have to agree as well as the
      // picture.
      EXPECT_EQ(ReadFile(dest_ / name), ReadFile(batch.Path() / name)) << name;
    }
  }
}

// Going on past failures: every other original is made, each failure is kept
// with its entry's name in list order, and the walk counts as without it.
// What every later original would meet too still ends the walk.
TEST_F(BatchTest, GoingOnKeepsEachFailureAndMakesTheRest) {
  AddListed("a.JPG", Landscape());
  AddListed("b.JPG", ReadFile(DataFile("not_a_jpeg.jpg")));
  request_.entries.push_back({"gone.JPG", true});
  AddListed("c.JPG", Portrait());
  // Cut to its first 300 bytes.
  AddListed("d.JPG", ReadFile(DataFile("truncated.jpg")).substr(0, 300));
  AddListed("e.JPG", Landscape());
  request_.go_on = true;
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    ClearThumbnails();
    int loaded = 0;
    BatchHooks hooks;
    hooks.loaded = [&](PictureFile&&) { ++loaded; };
    const BatchResult result = RunBatchWalk(request_, hooks, workers);
    EXPECT_EQ(result.selected, 6);
    // The six selected entries split into three thumbnails, two failures and gone.JPG, which is
    // missing and counts as neither.
    EXPECT_EQ(result.written, 3);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG", "tnyc.JPG", "tnye.JPG"}));
    // An assertion, because the lines below index into the list.
    ASSERT_EQ(result.failures.size(), 2u);
    EXPECT_EQ(result.failures[0].name, "b.JPG");
    EXPECT_EQ(result.failures[1].name, "d.JPG");
    for (const BatchFailure& failure : result.failures) {
      // The failure keeps the exception itself, so rethrowing it shows that its type has survived.
      EXPECT_THROW(std::rethrow_exception(failure.error), EJPEG) << failure.name;
    }
  }

  // A destination that is not there, or a size text that is no number, fails
  // every original alike: raised at the first, as without going on.
  const struct {
    const char* what;
    std::string destination, width;
    Raised raised;
  } ending[] = {
      {"no destination", dest_.string() + "/gone", "128",
       {typeid(EFCreateError).name(),
        "ファイル " + dest_.string() + "/gone/tnya.JPG を作成できません"}},
      {"a width that is no number", dest_.string(), "x",
       {typeid(EConvertError).name(), "'x' は整数ではありません"}},
  };
  for (const auto& c : ending) {
    SCOPED_TRACE(c.what);
    ClearThumbnails();
    // The copy keeps go_on set and the whole list, b.JPG included. The expected message about the
    // missing folder names a.JPG's thumbnail, so the walk ended at the first original.
    BatchRequest request = request_;
    request.thumbnails_dir = c.destination;
    request.size_x_text = c.width;
    EXPECT_EQ(RunAndCatch(request, {}, 3), c.raised);
    EXPECT_TRUE(Written().empty());
  }
}

// A stop takes up no further original: what is written is the first
// originals of the list, and the walk says it stopped. The window sets the
// flag on the calling thread, as the progress hook does here.
TEST_F(BatchTest, AStopEndsTheWalkWithTheFirstOriginalsWritten) {
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    // Adding 100 keeps the numbers at three digits, p100 to p159, so sorting by name gives the
    // order of the list. The comparison with Written() depends on that.
    names.push_back("p" + std::to_string(100 + i) + ".JPG");
    AddListed(names.back(), Portrait());
  }
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    ClearThumbnails();
    // The walk gets a pointer to the flag, so the flag has to outlive the run.
    std::atomic<bool> stop{false};
    int at_stop = 0, last = 0;
    BatchHooks hooks;
    hooks.stop = &stop;
    hooks.progress = [&](int done, int) {
      last = done;
      // The second condition lets the stop be recorded once, at the third original.
      if (done == 3 && !stop) {
        stop = true;
        at_stop = done;
      }
    };
    const BatchResult result = RunBatchWalk(request_, hooks, workers);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.selected, 60);
    // Originals finished after the stop are still reported through progress, so the last call
    // matches the count written.
    EXPECT_EQ(result.written, last);
    // One worker writes exactly 3. Several may already have taken up more originals, so their
    // count may exceed 3 by at most the number of jobs allowed ahead.
    EXPECT_GE(result.written, at_stop);
    // Only what the workers had taken up by then: none with one worker.
    EXPECT_LE(result.written,
              at_stop + (workers == 1 ? 0 : static_cast<int>(JobsAhead({workers, CommitOrder::kListOrder, {}}))));
    // Whatever the count turns out to be, the files must be an unbroken run from the start of the
    // list.
    std::vector<std::string> first(names.begin(), names.begin() + result.written);
    for (std::string& name : first) name = "tny" + name;
    EXPECT_EQ(Written(), first);
  }
  // A stop after the last original is no stop.
  ClearThumbnails();
  std::atomic<bool> stop{false};
  BatchHooks hooks;
  hooks.stop = &stop;
  // The flag stays false until the call for 60 of 60, when no original is left to be held back.
  hooks.progress = [&](int done, int total) { stop = done == total; };
  EXPECT_FALSE(RunBatchWalk(request_, hooks, 2).stopped);
}

}  // namespace
}  // namespace pixlette
