// The two "参照" buttons of the main window, with the folder chooser run by
// a script: what a confirmed or cancelled choice does to fields and lists.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/unit1.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;

constexpr const char* kOriginalsCaption = "オリジナル画像のあるフォルダを指定してください。";
constexpr const char* kDestinationCaption = "作成先のフォルダを指定してください。";

class FolderButtonsTest : public testing::Test {
 protected:
  FolderButtonsTest()
      : photos(root.MakeDir("photos").string()),
        thumbs(root.MakeDir("thumbs").string()),
        other(root.MakeDir("other").string()) {
    root.Write("photos/b.JPG");
    root.Write("photos/A.jpg");
    root.Write("thumbs/tnyA.jpg");
    root.Write("other/x.JPG");
    fs::current_path(root.Path());
  }

  // The window on photos (originals) and thumbs (destination).
  TForm1& Start() {
    form = std::make_unique<TForm1>(
        boxes, std::vector<std::string>{"/opt/pixlette/bin/pixlette", photos, thumbs});
    boxes.window = form.get();
    form->FolderDialog1.SetRunner(&chooser);
    form->show();
    return *form;
  }

  static std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

  TempDir root;
  test::CurrentDirGuard cwd;
  std::string photos, thumbs, other;
  test::RecordingBoxes boxes;
  test::ScriptedChooser chooser;
  std::unique_ptr<TForm1> form;
};

TEST_F(FolderButtonsTest, AnOriginalsFolderChosenGoesIntoBothFieldsAndLists) {
  TForm1& f = Start();
  // The field's trailing "/" is not part of the folder the chooser opens on.
  f.txtOrgDir->setText(QString::fromStdString(photos + "/"));
  f.txtNailDir->setText(QString::fromStdString(thumbs));
  chooser.choose = other;
  QTest::mouseClick(f.btnOrgDir, Qt::LeftButton);
  EXPECT_EQ(chooser.captions, Names{kOriginalsCaption});
  EXPECT_EQ(chooser.opened_at, Names{photos});
  EXPECT_EQ(f.FolderDialog1.SelectedDir(), other);
  EXPECT_EQ(Text(f.txtOrgDir), other);
  EXPECT_EQ(Text(f.txtNailDir), other);
  EXPECT_EQ(f.lstOrgFile->List().Names(), Names{"x.JPG"});
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"x.JPG"});
  EXPECT_EQ(boxes.errors, Names{});
}

// Relative field texts name folders below the start folder, wherever the
// lists' readings have left the current folder: so does the chooser's.
TEST_F(FolderButtonsTest, ARelativeFieldOpensTheChooserBelowTheStartFolder) {
  CaptureStartFolder();  // root, as the program does first
  TForm1& f = Start();
  f.txtOrgDir->setText("photos");
  f.txtNailDir->setText("thumbs");  // read last: the current folder is thumbs now
  chooser.choose = std::nullopt;
  QTest::mouseClick(f.btnOrgDir, Qt::LeftButton);
  QTest::mouseClick(f.btnNailDir, Qt::LeftButton);
  EXPECT_EQ(chooser.opened_at, (Names{photos, thumbs}));
  EXPECT_EQ(boxes.errors, Names{});
}

TEST_F(FolderButtonsTest, ADestinationChosenChangesTheDestinationOnly) {
  TForm1& f = Start();
  chooser.choose = other;
  QTest::mouseClick(f.btnNailDir, Qt::LeftButton);
  EXPECT_EQ(chooser.captions, Names{kDestinationCaption});
  EXPECT_EQ(chooser.opened_at, Names{thumbs});
  EXPECT_EQ(Text(f.txtNailDir), other);
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"x.JPG"});
  EXPECT_EQ(Text(f.txtOrgDir), photos);
  EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
  EXPECT_EQ(boxes.errors, Names{});
}

TEST_F(FolderButtonsTest, ACancelChangesNothing) {
  TForm1& f = Start();
  chooser.choose.reset();
  for (QPushButton* button : {f.btnOrgDir, f.btnNailDir}) {
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(f.FolderDialog1.SelectedDir(), "");
    EXPECT_EQ(Text(f.txtOrgDir), photos);
    EXPECT_EQ(Text(f.txtNailDir), thumbs);
    EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
    EXPECT_EQ(f.lstNailFile->List().Names(), Names{"tnyA.jpg"});
  }
  EXPECT_EQ(chooser.captions, (Names{kOriginalsCaption, kDestinationCaption}));
  EXPECT_EQ(boxes.errors, Names{});
}

// The originals field already holds the folder: its change handler does not
// run, the list is pointed at it again without being read again (the
// selection stays), and the destination still takes the folder.
TEST_F(FolderButtonsTest, TheSameOriginalsFolderAgainStillMovesTheDestination) {
  TForm1& f = Start();
  QListView* view = f.lstOrgFile;
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(view->model()->index(1, 0)).center());
  ASSERT_TRUE(f.lstOrgFile->Selected(1));
  QSignalSpy originals_changes(f.txtOrgDir, &QLineEdit::textChanged);
  chooser.choose = photos;
  QTest::mouseClick(f.btnOrgDir, Qt::LeftButton);
  EXPECT_EQ(originals_changes.count(), 0);
  EXPECT_TRUE(f.lstOrgFile->Selected(1));
  EXPECT_EQ(Text(f.txtNailDir), photos);
  EXPECT_EQ(f.lstNailFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
  EXPECT_EQ(boxes.errors, Names{});
}

// The number of pixels of an emoji's picture that are plainly coloured: an
// empty box or a plain glyph has none.
int ColouredPixels(const QFont& font, const QString& text) {
  QImage image(64, 24, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
  painter.end();
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      const int spread = std::max({c.red(), c.green(), c.blue()}) -
                         std::min({c.red(), c.green(), c.blue()});
      if (spread > 80) ++coloured;
    }
  }
  return coloured;
}

// Emoji in folder names are drawn from a colour face in the window and in the
// chooser's tree, not as empty boxes.
TEST_F(FolderButtonsTest, EmojiInFolderNamesAreDrawnInColour) {
  const QString apple = QString::fromUtf8("🍎");
  ASSERT_TRUE(QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
      << "tools/install-deps.sh installs fonts-noto-color-emoji";
  const std::string folder = root.MakeDir("写真🍎").string();
  TForm1& f = Start();
  EXPECT_GT(ColouredPixels(f.txtOrgDir->font(), apple), 20);
  EXPECT_EQ(ColouredPixels(f.txtOrgDir->font(), QString::fromUtf8("写真")), 0);
  chooser.script = [&](FolderChooserWindow& window) {
    ASSERT_TRUE(window.SelectPath(folder));
    const QString shown = window.Tree()->currentItem()->text(0);
    EXPECT_EQ(shown.toStdString(), "写真🍎");
    EXPECT_GT(ColouredPixels(window.Tree()->font(), shown), 20);
    window.Confirm();
  };
  QTest::mouseClick(f.btnOrgDir, Qt::LeftButton);
  EXPECT_EQ(Text(f.txtOrgDir), folder);
  EXPECT_EQ(boxes.errors, Names{});
}

TEST_F(FolderButtonsTest, TheRootChosenGivesASlash) {
  TForm1& f = Start();
  chooser.choose = "/";
  QTest::mouseClick(f.btnOrgDir, Qt::LeftButton);
  EXPECT_EQ(Text(f.txtOrgDir), "/");
  EXPECT_EQ(Text(f.txtNailDir), "/");
  EXPECT_EQ(f.lstOrgFile->List().Folder(), "/");
  EXPECT_EQ(f.lstNailFile->List().Folder(), "/");
}

// Each failed list change is reported; the failure of the button's own
// ChangePath ends the handler before the destination is set.
TEST_F(FolderButtonsTest, AFolderWithoutPermissionIsReportedAndTheHandlerStops) {
  const std::string locked = root.MakeDir("locked").string();
  fs::permissions(locked, fs::perms::none);
  test::PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  TForm1& f = Start();
  chooser.choose = locked;
  QTest::mouseClick(f.btnOrgDir, Qt::LeftButton);
  EXPECT_EQ(boxes.errors, (Names{"ファイルへのアクセスが拒否されました.",
                                 "ファイルへのアクセスが拒否されました."}));
  EXPECT_EQ(Text(f.txtOrgDir), locked);
  EXPECT_EQ(Text(f.txtNailDir), thumbs);
  EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"tnyA.jpg"});
}

TEST_F(FolderButtonsTest, AChooserThatCannotBeMadeIsAnExternalException) {
  TForm1& f = Start();
  chooser.script = [](FolderChooserWindow&) { throw TFolderDialogException(); };
  QTest::mouseClick(f.btnNailDir, Qt::LeftButton);
  EXPECT_EQ(boxes.errors, Names{"外部例外 EEDFAE6."});
  EXPECT_EQ(Text(f.txtNailDir), thumbs);
  EXPECT_FALSE(f.FolderDialog1.Showing());
}

}  // namespace
}  // namespace pixlette
