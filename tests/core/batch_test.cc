/*
 * Runs RunBatch on real files and checks what it leaves behind: the returned count, the names and
 * sizes in the thumbnails' folder, or the exception. The fixture's constructor fills one request,
 * and most tests change just the fields they are about before running it. A request and its
 * folders live as long as the test, so a second run in the same test meets the thumbnails of the
 * first. The count covers selected entries, with or without a thumbnail to show for them, which is
 * why count and folder are checked apart. Several error cases compare the whole message, so a
 * change of wording shows up here.
 */
#include "thumbnail/batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::ReadFile;
using test::TempDir;

// A 320 x 240 original, a 1000 x 5 one and a 48 x 64 one.
const std::string& Landscape() {
  // Read on the first call and kept until the program ends, so the reference handed out stays
  // valid and later calls don't touch the disk.
  static const std::string bytes = ReadFile(DataFile("batch-320x240.jpg"));
  return bytes;
}
const std::string& Sliver() {
  static const std::string bytes = ReadFile(DataFile("batch-1000x5.jpg"));
  return bytes;
}
const std::string& Portrait() {
  static const std::string bytes = ReadFile(DataFile("batch-48x64.jpg"));
  return bytes;
}

// Takes the size from the saved file itself, so a check made with it also shows that the file can
// be loaded as a picture.
ThumbSize SizeOf(const fs::path& path) {
  const Picture picture = Picture::Load(path.string());
  return {picture.Width(), picture.Height()};
}

// Originals in <tmp>/org, thumbnails into <tmp>/nail, the window's design values.
class BatchTest : public ::testing::Test {
 protected:
  BatchTest() : org_(tmp_.MakeDir("org")), nail_(tmp_.MakeDir("nail")) {
    request_.originals_dir = org_.string();
    request_.thumbnails_dir = nail_.string();
    request_.prefix = "tny";
    request_.quality = 80;
    // The box is given as texts because the batch converts them itself; the tests of conversion
    // errors put unusable texts here.
    request_.size_x_text = "128";
    request_.size_y_text = "128";
  }

  // Writes the file and lists it in one step. Entries keep the order of the calls, which is the
  // order the batch walks them in. A test that wants a listed name without a file pushes the entry
  // itself.
  void AddOriginal(const std::string& name, const std::string& bytes, bool selected = true) {
    test::WriteFile(org_ / name, bytes);
    request_.entries.push_back({name, selected});
  }

  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(nail_))
      names.push_back(entry.path().filename());
    // A directory iterator gives names in no particular order, so they are sorted to be comparable
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before the two paths: members are initialised in the order of declaration,
  // and both folders are made through tmp_.
  TempDir tmp_;
  fs::path org_;
  fs::path nail_;
  BatchRequest request_;
};

TEST_F(BatchTest, WritesAFittedThumbnailOfEverySelectedOriginal) {
  AddOriginal("a.JPG", Landscape());
  AddOriginal("b.JPG", Portrait(), /*selected=*/false);
  AddOriginal("c.JPG", Portrait());
  EXPECT_EQ(RunBatch(request_), 2);
  EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG", "tnyc.JPG"}));
  // The larger side meets the box: 320 x 240 is scaled by 128 / 320 = 0.4, which gives 128 x 96.
  EXPECT_EQ(SizeOf(nail_ / "tnya.JPG"), (ThumbSize{128, 96}));
  EXPECT_EQ(SizeOf(nail_ / "tnyc.JPG"), (ThumbSize{96, 128}));  // enlarged from 48 x 64
  // A JPEG start marker followed directly by an APP0 segment, so the file opens the way a JFIF
  // file does.
  const std::string thumbnail = ReadFile(nail_ / "tnya.JPG");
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
  AddOriginal("a.JPG", Landscape());
  for (const auto& c : cases) {
    request_.originals_dir = org_.string() + c.org_suffix;
    request_.thumbnails_dir = nail_.string() + c.nail_suffix;
    request_.prefix = c.prefix;
    EXPECT_EQ(RunBatch(request_), 1);
    EXPECT_TRUE(fs::exists(tmp_.Path() / c.expected))
        << request_.originals_dir << " + " << request_.thumbnails_dir << " + '" << c.prefix << "'";
    // Three of the cases expect the same file; without the removal a later one could pass on what
    // an earlier one left.
    fs::remove(tmp_.Path() / c.expected);
  }
}

TEST_F(BatchTest, RelativeFolderTextsResolveAgainstTheCurrentFolder) {
  test::CurrentDirGuard guard;
  fs::current_path(tmp_.Path());
  AddOriginal("a.JPG", Landscape());
  // With the temporary folder as the current one, these texts name the same folders as org_ and
  // nail_, so the original is found and the thumbnail can be looked up by its full path.
  request_.originals_dir = "org";
  request_.thumbnails_dir = "nail";
  EXPECT_EQ(RunBatch(request_), 1);
  EXPECT_TRUE(fs::exists(nail_ / "tnya.JPG"));
}

TEST_F(BatchTest, NothingSelectedWritesNothingAndCountsZero) {
  EXPECT_EQ(RunBatch(request_), 0);  // an empty list
  AddOriginal("a.JPG", Landscape(), false);
  AddOriginal("b.JPG", Landscape(), false);
  request_.size_x_text = "";  // never converted: no selected file is met
  EXPECT_EQ(RunBatch(request_), 0);
  EXPECT_TRUE(Written().empty());
}

TEST_F(BatchTest, SelectedFilesWithoutAPictureAreCountedAndSkipped) {
  AddOriginal("a.JPG", Landscape());
  request_.entries.push_back({"gone.JPG", true});  // deleted after the list was read
  tmp_.MakeDir("org/folder.JPG");                  // not a regular file
  request_.entries.push_back({"folder.JPG", true});
  AddOriginal("empty.JPG", "");  // 0 bytes: a 0 x 0 picture
  AddOriginal("c.JPG", Portrait());
  // All five entries are selected and counted, though the missing file, the folder and the empty
  // file give no thumbnail. c.JPG comes last to show that the walk goes on past them.
  EXPECT_EQ(RunBatch(request_), 5);
  EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG", "tnyc.JPG"}));
}

TEST_F(BatchTest, SizeTextsAreConvertedOnlyForExistingSelectedFilesWidthFirst) {
  request_.entries.push_back({"gone.JPG", true});
  request_.size_x_text = "1a";
  request_.size_y_text = "";
  EXPECT_EQ(RunBatch(request_), 1);  // nothing to convert for

  // Now a selected file exists while both texts are bad. The message quotes the width's text, and
  // only after that is mended below does the height's empty text get reported.
  AddOriginal("a.JPG", Landscape());
  try {
    RunBatch(request_);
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

// Entries are walked in list order: a.JPG is saved before b.JPG fails, and c.JPG, a good picture,
// gets no thumbnail because the exception has ended the walk.
TEST_F(BatchTest, AnErrorEndsTheWalkAndKeepsEarlierThumbnails) {
  AddOriginal("a.JPG", Landscape());
  AddOriginal("b.JPG", "this is text, not a JPEG image");
  AddOriginal("c.JPG", Landscape());
  EXPECT_THROW(RunBatch(request_), EJPEG);
  EXPECT_EQ(Written(), (std::vector<std::string>{"tnya.JPG"}));
  EXPECT_EQ(SizeOf(nail_ / "tnya.JPG"), (ThumbSize{128, 96}));
}

TEST_F(BatchTest, MissingDestinationFolderCannotBeCreated) {
  AddOriginal("a.JPG", Landscape());
  AddOriginal("b.JPG", Landscape());
  request_.thumbnails_dir = (tmp_.Path() / "nowhere").string();
  // The path of the first original's thumbnail. As b.JPG is listed too, finding this path in the
  // message shows that the first failed save ends the batch.
  const std::string output = request_.thumbnails_dir + "/tnya.JPG";
  try {
    RunBatch(request_);
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "ファイル " + output + " を作成できません");
  }
  // The batch must not make the missing folder on its own.
  EXPECT_FALSE(fs::exists(request_.thumbnails_dir));
}

TEST_F(BatchTest, NeverOverwritesAnOriginal) {
  // Each case lays out a.JPG in org and returns what the batch is asked to do.
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything; whatever a
    // case needs has to come in through the two arguments.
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
         // A relative target is resolved from the folder that holds the link, here nail, so this
         // leads to org/a.JPG.
         fs::create_symlink("../org/a.JPG", tmp / "nail/tnya.JPG");
       }},
      {"the output path is a hard link of the original",
       [](const fs::path& tmp, BatchRequest&) {
         // Two names for one file, with no link to follow: comparing resolved paths would not
         // reveal that they are the same.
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
    // A folder of its own for each case, since the links one case makes in nail would stand in the
    // way of the next.
    TempDir tmp;
    fs::create_directory(tmp.Path() / "org");
    fs::create_directory(tmp.Path() / "nail");
    test::WriteFile(tmp.Path() / "org/a.JPG", Landscape());
    // A copy, so size texts, quality and prefix come from the fixture and a case's changes to the
    // prefix or folders don't reach the next case.
    BatchRequest request = request_;
    request.originals_dir = (tmp.Path() / "org").string();
    request.thumbnails_dir = (tmp.Path() / "nail").string();
    request.entries = {{"a.JPG", true}, {"a.JPG", true}};
    c.lay_out(tmp.Path(), request);
    // The message is expected to quote the path as joined from the request's texts, not as
    // resolved: in the last case it ends in alias/a.JPG, although the file reached is org/a.JPG.
    const std::string output = ThumbnailPath(request.thumbnails_dir, request.prefix, "a.JPG");
    try {
      RunBatch(request);
      ADD_FAILURE() << "no error";
    } catch (const EOverwriteOriginalError& e) {
      EXPECT_EQ(e.Message(), "ファイル " + output + " はオリジナル画像なので上書きできません");
    }
    EXPECT_EQ(ReadFile(tmp.Path() / "org/a.JPG"), Landscape());
  }
}

TEST_F(BatchTest, TheOriginalReachedThroughASymlinkIsProtectedToo) {
  // The list shows a link; the picture it leads to lives where the thumbnail would go.
  test::WriteFile(nail_ / "tnya.JPG", Landscape());
  fs::create_symlink(nail_ / "tnya.JPG", org_ / "a.JPG");
  // Set directly, because AddOriginal would write through the link into the file in nail.
  request_.entries = {{"a.JPG", true}};
  EXPECT_THROW(RunBatch(request_), EOverwriteOriginalError);
  EXPECT_EQ(ReadFile(nail_ / "tnya.JPG"), Landscape());
}

TEST_F(BatchTest, ExistingThumbnailsAreReplaced) {
  AddOriginal("a.JPG", Landscape());
  test::WriteFile(nail_ / "tnya.JPG", "an older thumbnail");
  EXPECT_EQ(RunBatch(request_), 1);
  // The older content is plain text, so reading a picture size back shows that it was replaced.
  EXPECT_EQ(SizeOf(nail_ / "tnya.JPG"), (ThumbSize{128, 96}));
}

TEST_F(BatchTest, AZeroSideOfTheFitBecomesOnePixel) {
  AddOriginal("a.JPG", Sliver());  // 1000 x 5 fits 128 x 128 as 128 x 0
  // The scale is 128 / 1000 = 0.128, and 5 * 0.128 = 0.64 is cut to 0, then raised to 1 because a
  // picture needs at least one row.
  EXPECT_EQ(RunBatch(request_), 1);
  EXPECT_EQ(SizeOf(nail_ / "tnya.JPG"), (ThumbSize{128, 1}));
  // The box comes first, then the picture: 1 x 1000 in a 400 x 300 box is scaled by 0.3, and the
  // width of 0.3 ends as 1 instead of 0.
  EXPECT_EQ(ThumbnailSize(400, 300, 1, 1000), (ThumbSize{1, 300}));
  EXPECT_EQ(ThumbnailSize(128, 128, 640, 480), (ThumbSize{128, 96}));
}

TEST_F(BatchTest, HooksSeeEachLoadedPictureBeforeItIsDrawn) {
  AddOriginal("a.JPG", Landscape());
  request_.entries.push_back({"gone.JPG", true});
  AddOriginal("empty.JPG", "");
  AddOriginal("c.JPG", Portrait());
  std::vector<std::string> seen;
  std::vector<size_t> written_when_loaded;
  BatchHooks hooks;
  hooks.before_load = [&] { seen.push_back("hide"); };
  hooks.loaded = [&](const Picture& picture) {
    seen.push_back(std::to_string(picture.Width()) + "x" + std::to_string(picture.Height()));
    written_when_loaded.push_back(Written().size());
  };
  EXPECT_EQ(RunBatch(request_, hooks), 4);
  // gone.JPG is counted but calls neither hook, so four entries give three pairs. The empty file
  // does call both, with a 0 x 0 picture.
  EXPECT_EQ(seen, (std::vector<std::string>{"hide", "320x240", "hide", "0x0", "hide", "48x64"}));
  // Nothing is written yet when a.JPG is loaded. Its thumbnail is there when empty.JPG is loaded,
  // and the number is still 1 at c.JPG because the empty file added none.
  EXPECT_EQ(written_when_loaded, (std::vector<size_t>{0, 1, 1}));
}

TEST_F(BatchTest, QualityReachesTheEncoder) {
  AddOriginal("a.JPG", Landscape());
  request_.quality = 100;
  RunBatch(request_);
  // Read before the second run, which writes to the same path.
  const std::string best = ReadFile(nail_ / "tnya.JPG");
  request_.quality = 1;
  RunBatch(request_);
  const std::string worst = ReadFile(nail_ / "tnya.JPG");
  EXPECT_GT(best.size(), worst.size());
}

}  // namespace
}  // namespace pixlette
