// The "ネール作成" button: what a batch leaves on disk, in the settings file,
// in the lists, the preview, the cursor and the status bar, and where an
// error ends it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/unit1.h"
#include "formats/picture_file.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;

class BatchWindowTest : public testing::Test {
 public:
  BatchWindowTest() {
    bin = root.MakeDir("bin").string();
    photos = root.MakeDir("photos").string();
    thumbs = root.MakeDir("thumbs").string();
    fs::copy_file(test::DataFile("batch-320x240.jpg"), photos + "/a.JPG");
    fs::copy_file(test::DataFile("batch-48x64.jpg"), photos + "/b.JPG");
    fs::copy_file(test::DataFile("not_a_jpeg.jpg"), photos + "/c.JPG");
    fs::copy_file(test::DataFile("batch-320x240.jpg"), photos + "/d.JPG");
    fs::current_path(root.Path());
  }

  TForm1& Start() {
    form = std::make_unique<TForm1>(boxes,
                                    std::vector<std::string>{bin + "/pixlette", photos, thumbs});
    boxes.window = form.get();
    form->show();
    return *form;
  }

  void Select(TForm1& f, const Names& names) {
    const FileList& list = f.lstOrgFile->List();
    for (int i = 0; i < list.Count(); ++i) {
      f.lstOrgFile->List().SetSelected(
          i, std::find(names.begin(), names.end(), list.Name(i)) != names.end());
    }
  }

  void Press(TForm1& f) { QTest::mouseClick(f.btnCreateNail, Qt::LeftButton); }

  std::string Ini() const { return bin + "/Pixlette.ini"; }

  TempDir root;
  test::CurrentDirGuard cwd;
  std::string bin, photos, thumbs;
  test::RecordingBoxes boxes;
  std::unique_ptr<TForm1> form;
};

TEST_F(BatchWindowTest, ABatchWritesTheSelectedThumbnailsSavesTheSetAndRereadsTheLists) {
  TForm1& f = Start();
  Select(f, {"a.JPG", "b.JPG"});
  QSignalSpy status(f.StatusBar1, &QStatusBar::messageChanged);
  Press(f);

  EXPECT_TRUE(boxes.errors.empty()) << boxes.errors.front();
  EXPECT_EQ(boxes.infos, Names{"作成しました。"});
  const PictureFile a = PictureFile::Load(thumbs + "/tnya.JPG");
  EXPECT_EQ(std::pair(a.Width(), a.Height()), std::pair(128, 96));
  const PictureFile b = PictureFile::Load(thumbs + "/tnyb.JPG");
  EXPECT_EQ(std::pair(b.Width(), b.Height()), std::pair(96, 128));
  EXPECT_FALSE(fs::exists(thumbs + "/tnyc.JPG"));
  // The set is saved, the lists show the new thumbnails, the preview is
  // hidden and holds the last picture loaded.
  EXPECT_NE(test::ReadFile(Ini()).find("txtNailDir=" + thumbs + "\r\n"), std::string::npos);
  EXPECT_EQ(f.cmbSetting->count(), 1);
  EXPECT_EQ(f.lstNailFile->List().Names(), (Names{"tnya.JPG", "tnyb.JPG"}));
  EXPECT_FALSE(f.imgPrev->isVisible());
  EXPECT_EQ(f.imgPrevPicture.Width(), 48);
  // Progress went through the status bar and was cleared; the cursor is back.
  Names messages;
  for (const QList<QVariant>& call : status)
    messages.push_back(call.at(0).toString().toStdString());
  EXPECT_EQ(messages, (Names{"0 / 2", "1 / 2", "2 / 2", ""}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BatchWindowTest, NothingSelectedAsksForOriginalsSavesNothingAndRereads) {
  TForm1& f = Start();
  test::WriteFile(thumbs + "/new.JPG", "");
  Press(f);
  EXPECT_EQ(boxes.infos, Names{"オリジナル画像を選択してください。"});
  EXPECT_FALSE(fs::exists(Ini()));
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"new.JPG"});
}

TEST_F(BatchWindowTest, AFileThatFailsEndsTheBatchThereWithNothingAfterIt) {
  TForm1& f = Start();
  QTest::mouseClick(f.btnAllFile, Qt::LeftButton);
  test::WriteFile(thumbs + "/late.JPG", "");
  Press(f);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(boxes.errors[0].rfind("JPEG エラー #", 0), 0u) << boxes.errors[0];
  EXPECT_TRUE(fs::exists(thumbs + "/tnya.JPG"));
  EXPECT_TRUE(fs::exists(thumbs + "/tnyb.JPG"));
  EXPECT_FALSE(fs::exists(thumbs + "/tnyd.JPG"));
  // No notice, no save, no re-reading; the preview keeps b's picture.
  EXPECT_TRUE(boxes.infos.empty());
  EXPECT_FALSE(fs::exists(Ini()));
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{});
  EXPECT_EQ(f.imgPrevPicture.Width(), 48);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(f.StatusBar1->currentMessage().isEmpty());
}

TEST_F(BatchWindowTest, EachErrorOfTheWalkReachesTheErrorBox) {
  struct Case {
    const char* what;
    std::function<void(BatchWindowTest&, TForm1&)> arrange;
    std::function<std::string(const BatchWindowTest&)> message;
  };
  const std::vector<Case> cases = {
      {"a missing destination",
       [](BatchWindowTest& t, TForm1& f) {
         f.txtNailDir->setText(QString::fromStdString(t.thumbs + "/gone"));
       },
       [](const BatchWindowTest& t) {
         return "ファイル " + t.thumbs + "/gone/tnya.JPG を作成できません.";
       }},
      {"an empty width", [](BatchWindowTest&, TForm1& f) { f.txtSizeX->setText(""); },
       [](const BatchWindowTest&) { return std::string("'' は整数ではありません."); }},
      {"an original that cannot be read",
       [](BatchWindowTest& t, TForm1&) { fs::permissions(t.photos + "/a.JPG", fs::perms::none); },
       [](const BatchWindowTest& t) { return "ファイル " + t.photos + "/a.JPG は開けません."; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes = {};
    TForm1& f = Start();
    boxes.errors.clear();
    boxes.infos.clear();
    Select(f, {"a.JPG"});
    test::PermissionsCount permissions;
    c.arrange(*this, f);
    boxes.errors.clear();
    boxes.infos.clear();
    Press(f);
    fs::permissions(photos + "/a.JPG", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(boxes.errors, Names{c.message(*this)});
    EXPECT_TRUE(boxes.infos.empty());
    EXPECT_FALSE(fs::exists(Ini()));
    EXPECT_FALSE(fs::exists(thumbs + "/tnya.JPG"));
  }
}

TEST_F(BatchWindowTest, AReadOnlySettingsFileKeepsTheThumbnailsAndStopsBeforeTheNotice) {
  test::WriteFile(Ini(), "[x]\r\n");
  TForm1& f = Start();
  Select(f, {"b.JPG"});
  test::PermissionsCount permissions;
  fs::permissions(Ini(), fs::perms::owner_read);
  Press(f);
  EXPECT_EQ(boxes.errors, Names{Ini() + " に書き込めません."});
  EXPECT_TRUE(boxes.infos.empty());
  EXPECT_TRUE(fs::exists(thumbs + "/tnyb.JPG"));
  EXPECT_EQ(test::ReadFile(Ini()), "[x]\r\n");
}

}  // namespace
}  // namespace pixlette
