// The options menu: its items, the preview and the batch that follow them,
// the keys of the settings sets; drops from a file manager, and files named
// on the command line.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "app/unit1.h"
#include "formats/jpeg_encoder.h"
#include "formats/picture_file.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"
#include "thumbnail/make_thumbnail.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;
using test::TempDir;

// "前回使用したの設定" between brackets, in Shift-JIS, as the settings file holds it.
const std::string kDefaultSection =
    "[\x91\x4f\x89\xf1\x8e\x67\x97\x70\x82\xb5\x82\xbd\x82\xcc\x90\xdd\x92\xe8]\r\n";

// A 400 x 300 photo of four grey quarters (dark top left, light bottom
// right) whose EXIF block says it is to be turned a quarter clockwise.
std::string SidewaysPhoto() {
  const std::vector<uint8_t> plain =
      EncodeJpeg(test::QuartersImage(400, 300, {0, 80, 160, 240}), 95);
  const std::vector<uint8_t> turned =
      test::SpliceAfterSoi(plain, test::ExifSegment(test::TiffBlock(false, {{0x0112, 3, 1, 6}})));
  return {turned.begin(), turned.end()};
}

class OptionsMenuTest : public testing::Test {
 protected:
  OptionsMenuTest() {
    bin = root.MakeDir("bin").string();
    photos = root.MakeDir("photos").string();
    other = root.MakeDir("other").string();
    fs::copy_file(test::DataFile("batch-320x240.jpg"), photos + "/a.JPG");
    fs::copy_file(test::DataFile("batch-48x64.jpg"), photos + "/b.JPG");
    fs::copy_file(test::DataFile("batch-320x240.jpg"), photos + "/c.JPG");
    fs::copy_file(test::DataFile("png_rgba8.png"), photos + "/d.png");
    test::WriteFile(photos + "/side.JPG", SidewaysPhoto());
    fs::copy_file(test::DataFile("batch-48x64.jpg"), other + "/x.JPG");
    fs::current_path(root.Path());
    CaptureStartFolder();  // as the program does first
    ini = bin + "/Pixlette.ini";
  }

  TForm1& Start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), bin + "/pixlette");
    form.reset();
    form = std::make_unique<TForm1>(boxes, arguments);
    boxes.window = form.get();
    form->show();
    return *form;
  }

  // A click on the named entry of the originals list, as the user makes it.
  void Click(TForm1& f, const std::string& name) {
    const Names& names = f.lstOrgFile->List().Names();
    const auto it = std::find(names.begin(), names.end(), name);
    ASSERT_NE(it, names.end()) << name;
    QListView* view = f.lstOrgFile;
    const QModelIndex index = view->model()->index(static_cast<int>(it - names.begin()), 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
  }

  static Names Selected(const TForm1& f) {
    Names names;
    const FileList& list = f.lstOrgFile->List();
    for (int i = 0; i < list.Count(); ++i) {
      if (list.Selected(i)) names.push_back(list.Name(i));
    }
    return names;
  }

  TempDir root;
  test::CurrentDirGuard cwd;
  std::string bin, photos, other, ini;
  test::RecordingBoxes boxes;
  std::unique_ptr<TForm1> form;
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

// Picks list item `index` of the set names as the user does, with the
// keyboard in the open list.
void Pick(TForm1& f, int index) {
  f.cmbSetting->showPopup();
  QAbstractItemView* view = f.cmbSetting->view();
  view->setCurrentIndex(view->model()->index(index, 0));
  QTest::keyClick(view, Qt::Key_Return);
}

TEST_F(OptionsMenuTest, TheMenuStandsBetweenFileAndHelpWithItsItemsAtTheForerunners) {
  TForm1& f = Start();
  const QList<QAction*> menus = f.MainMenu1->actions();
  ASSERT_EQ(menus.size(), 3);
  EXPECT_EQ(menus[0], f.File1->menuAction());
  EXPECT_EQ(menus[1], f.Option1->menuAction());
  EXPECT_EQ(menus[2], f.Help1->menuAction());
  EXPECT_EQ(f.Option1->title().toStdString(), "オプション(&O)");
  // Every access key of the menu bar and of the menu is its own.
  std::vector<QChar> bar_keys, item_keys;
  for (QAction* menu : menus) bar_keys.push_back(menu->text()[menu->text().indexOf('&') + 1]);
  for (QAction* item : {f.Smooth1, f.AutoOrient1, f.Crop1, f.AllFormats1, f.SkipErrors1}) {
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
  }
  for (QAction* item : f.Option1->actions()) {
    if (item->isSeparator()) continue;
    const qsizetype amp = item->text().indexOf('&');
    ASSERT_GE(amp, 0) << item->text().toStdString();
    item_keys.push_back(item->text()[amp + 1].toUpper());
  }
  EXPECT_EQ(item_keys.size(), 7u);
  EXPECT_TRUE(f.Option1->actions().contains(f.Format1->menuAction()));
  EXPECT_TRUE(f.Option1->actions().contains(f.Metadata1->menuAction()));
  // One item of each submenu is checked, JPEG without metadata at first, and
  // checking another unchecks it.
  for (auto [menu, first] :
       {std::pair{f.Format1, f.FormatJpeg1}, std::pair{f.Metadata1, f.MetadataNone1}}) {
    std::vector<QChar> keys;
    for (QAction* item : menu->actions()) {
      EXPECT_TRUE(item->isCheckable());
      EXPECT_EQ(item->isChecked(), item == first) << item->text().toStdString();
      keys.push_back(item->text()[item->text().indexOf('&') + 1].toUpper());
    }
    EXPECT_EQ(keys.size(), 3u);
    menu->actions().back()->trigger();
    EXPECT_FALSE(first->isChecked());
    first->trigger();
    EXPECT_FALSE(menu->actions().back()->isChecked());
    for (auto* unique : {&keys}) {
      std::sort(unique->begin(), unique->end());
      EXPECT_EQ(std::adjacent_find(unique->begin(), unique->end()), unique->end());
    }
  }
  for (auto* keys : {&bar_keys, &item_keys}) {
    std::sort(keys->begin(), keys->end());
    EXPECT_EQ(std::adjacent_find(keys->begin(), keys->end()), keys->end());
  }
}

// The preview is the thumbnail the batch writes, drawn again at once when
// an item is checked: turned upright, the box filled, smooth.
TEST_F(OptionsMenuTest, ThePreviewFollowsEveryItemAtOnce) {
  TForm1& f = Start({photos});
  Click(f, "side.JPG");
  const PictureFile side = PictureFile::Load(photos + "/side.JPG");
  const struct {
    QAction* item;
    QRect shown;
    bool upright;
    DrawOptions draw;
  } steps[] = {
      {nullptr, {136, 102, 128, 96}, false, {}},
      {f.AutoOrient1, {152, 86, 96, 128}, true, {}},
      {f.Crop1, {136, 86, 128, 128}, true, {Resample::kNearest, false, true}},
      {f.Smooth1, {136, 86, 128, 128}, true, {Resample::kLanczos, true, true}},
      {f.AutoOrient1, {136, 86, 128, 128}, false, {Resample::kLanczos, true, true}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.item ? step.item->text().toStdString() : "none");
    if (step.item) step.item->trigger();
    ASSERT_FALSE(f.imgPrev->isHidden());
    EXPECT_EQ(f.imgPrev->geometry(), step.shown);
    const QImage shown = f.imgPrev->pixmap().toImage().convertToFormat(QImage::Format_RGB888);
    const RgbImage expected = DrawThumbnail(side, {128, 128}, step.upright, step.draw);
    ASSERT_EQ(shown.size(), QSize(expected.width, expected.height));
    int differing = 0;
    for (int y = 0; y < expected.height; ++y) {
      differing += std::memcmp(shown.constScanLine(y),
                               expected.pixels.data() + static_cast<size_t>(y) * expected.width * 3,
                               static_cast<size_t>(expected.width) * 3) != 0;
    }
    EXPECT_EQ(differing, 0);
  }
  // Upright, the stored bottom left (160) is the top left, the stored top
  // left (0) the top right.
  f.AutoOrient1->trigger();
  f.Crop1->trigger();
  f.Smooth1->trigger();
  const QImage upright = f.imgPrev->pixmap().toImage();
  ASSERT_EQ(upright.size(), QSize(96, 128));
  EXPECT_NEAR(qRed(upright.pixel(10, 10)), 160, 8);
  EXPECT_NEAR(qRed(upright.pixel(85, 10)), 0, 8);
  EXPECT_NEAR(qRed(upright.pixel(10, 117)), 240, 8);
  EXPECT_EQ(boxes.errors, Names{});
}

// A hidden preview (nothing clicked yet, or hidden by a batch) stays hidden.
TEST_F(OptionsMenuTest, AnItemDrawsNoPreviewThatIsNotOnScreen) {
  TForm1& f = Start({photos});
  f.Smooth1->trigger();
  EXPECT_TRUE(f.imgPrev->pixmap().isNull());
  Click(f, "a.JPG");
  f.imgPrev->hide();
  f.Crop1->trigger();
  EXPECT_TRUE(f.imgPrev->isHidden());
  EXPECT_EQ(f.imgPrev->geometry(), QRect(136, 102, 128, 96));
}

// The window's batch with the items checked writes what its drawing gives,
// named by the .jpg rule; pixlette-batch's tests hold its bytes to the same.
TEST_F(OptionsMenuTest, TheBatchWritesTheCheckedDrawing) {
  const std::string thumbs = root.MakeDir("thumbs").string();
  TForm1& f = Start({photos, thumbs});
  f.AutoOrient1->trigger();
  f.Crop1->trigger();
  f.lstOrgFile->SelectNames({"side.JPG"});
  QTest::mouseClick(f.btnCreateNail, Qt::LeftButton);
  ASSERT_EQ(boxes.errors, Names{});
  const std::string written = test::ReadFile(thumbs + "/tnyside.JPG");
  const RgbImage expected = DrawThumbnail(PictureFile::Load(photos + "/side.JPG"),
                                                 {128, 128}, true, {Resample::kNearest, false, true});
  const std::vector<uint8_t> encoded = EncodeJpeg(expected, 80);
  EXPECT_EQ(written, std::string(encoded.begin(), encoded.end()));
}

// Every format: the originals list shows every picture, a PNG is previewed
// and gets a .jpg thumbnail; unchecked, the list is the forerunner's *.JPG
// and a typed mask still lists (and now makes) what it names.
TEST_F(OptionsMenuTest, EveryFormatListsPreviewsAndMakesEveryPicture) {
  const std::string thumbs = root.MakeDir("thumbs").string();
  TForm1& f = Start({photos, thumbs});
  EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"a.JPG", "b.JPG", "c.JPG", "side.JPG"}));
  Click(f, "b.JPG");
  f.AllFormats1->trigger();
  EXPECT_EQ(f.lstOrgFile->List().Mask(), AllPicturesMask());
  EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"a.JPG", "b.JPG", "c.JPG", "d.png", "side.JPG"}));
  EXPECT_EQ(Selected(f), Names{"b.JPG"}) << "the selection stays";
  EXPECT_FALSE(f.imgPrev->isHidden());
  Click(f, "d.png");
  ASSERT_EQ(boxes.errors, Names{});
  EXPECT_FALSE(f.imgPrev->isHidden());
  EXPECT_STREQ(f.imgPrevPicture.Format().name, "PNG");
  f.lstOrgFile->SelectNames({"a.JPG", "d.png"});
  QTest::mouseClick(f.btnCreateNail, Qt::LeftButton);
  ASSERT_EQ(boxes.errors, Names{});
  EXPECT_TRUE(fs::exists(thumbs + "/tnya.JPG"));
  EXPECT_TRUE(fs::exists(thumbs + "/tnyd.jpg"));

  Click(f, "d.png");
  f.AllFormats1->trigger();
  EXPECT_EQ(f.lstOrgFile->List().Mask(), "*.JPG");
  EXPECT_TRUE(f.imgPrev->isHidden()) << "the previewed file is no longer listed";

  fs::remove(thumbs + "/tnyd.jpg");
  f.txtOrgDir->setText(QString::fromStdString(photos + "/*.png"));
  f.txtNailDir->setText(QString::fromStdString(thumbs));
  EXPECT_EQ(f.lstOrgFile->List().Names(), Names{"d.png"});
  f.btnAllFile->click();
  QTest::mouseClick(f.btnCreateNail, Qt::LeftButton);
  EXPECT_EQ(boxes.errors, Names{});
  EXPECT_TRUE(fs::exists(thumbs + "/tnyd.jpg"));
}

// Two originals with one thumbnail name: the second is refused, naming both.
TEST_F(OptionsMenuTest, TwoOriginalsOfOneThumbnailNameEndTheBatchAtTheSecond) {
  fs::copy_file(test::DataFile("batch-48x64.jpg"), photos + "/e.jpg");
  fs::copy_file(test::DataFile("png_rgba8.png"), photos + "/e.PNG");
  const std::string thumbs = root.MakeDir("thumbs").string();
  TForm1& f = Start({photos, thumbs});
  f.AllFormats1->trigger();
  f.btnAllFile->click();
  QTest::mouseClick(f.btnCreateNail, Qt::LeftButton);
  EXPECT_EQ(boxes.errors, Names{"ファイル " + thumbs + "/tnye.jpg は " + photos +
                                "/e.jpg のサムネールなので、" + photos +
                                "/e.PNG のサムネールは作成できません."});
  EXPECT_EQ(test::ReadFile(thumbs + "/tnye.jpg"), test::ReadFile(thumbs + "/tnyb.JPG"))
      << "e.jpg's thumbnail stays";
  EXPECT_FALSE(fs::exists(thumbs + "/tnyside.JPG")) << "the batch ended at e.PNG";
}

// A set saved with nothing checked is the forerunner's, byte for byte: a
// file the forerunner wrote (its own keys in its order, a key of another
// program, CR LF, Shift-JIS) stays as it is.
TEST_F(OptionsMenuTest, ASaveWithNothingCheckedLeavesTheForerunnersFileAsItIs) {
  const std::string file = "[other]\r\ntxtBefore=o_\r\n" + kDefaultSection + "txtOrgDir=" +
                           photos + "\r\ntxtNailDir=" + photos +
                           "\r\ntxtBefore=tny\r\nSpnQuality=80\r\nMemo=\x8e\xca\x90\x5e\r\n" +
                           "txtSizeX=128\r\ntxtSizeY=128\r\n";
  test::WriteFile(ini, file);
  TForm1& f = Start();
  f.SaveSettingsSet();
  EXPECT_EQ(test::ReadFile(ini), file);
}

// Each item is its own key, written after the six when checked, "0" once
// unchecked where the set has it (the format and the metadata their keyword,
// "jpeg" and "none" only where the set has the key); a set loads each item
// from its key, a set without the keys unchecks them all.
TEST_F(OptionsMenuTest, EachItemIsSavedAndLoadedAsAKeyOfItsOwn) {
  const std::string six = "txtOrgDir=" + photos + "\r\ntxtNailDir=" + photos +
                          "\r\ntxtBefore=tny\r\nSpnQuality=80\r\ntxtSizeX=128\r\ntxtSizeY=128\r\n";
  TForm1& f = Start({photos});
  const struct {
    QAction* item;
    std::string keys;  // after the six
    QAction* off;      // the item that turns it off again
    std::string off_keys;
  } cases[] = {
      {f.Smooth1, "Smooth1=1\r\n", f.Smooth1, "Smooth1=0\r\n"},
      {f.AutoOrient1, "AutoOrient1=1\r\n", f.AutoOrient1, "AutoOrient1=0\r\n"},
      {f.Crop1, "Crop1=1\r\n", f.Crop1, "Crop1=0\r\n"},
      {f.AllFormats1, "AllFormats1=1\r\n", f.AllFormats1, "AllFormats1=0\r\n"},
      {f.SkipErrors1, "SkipErrors1=1\r\n", f.SkipErrors1, "SkipErrors1=0\r\n"},
      {f.FormatWebp1, "Format1=webp\r\n", f.FormatJpeg1, "Format1=jpeg\r\n"},
      {f.FormatAvif1, "Format1=avif\r\n", f.FormatJpeg1, "Format1=jpeg\r\n"},
      {f.MetadataKeep1, "Metadata1=keep\r\n", f.MetadataNone1, "Metadata1=none\r\n"},
      {f.MetadataPublic1, "Metadata1=public\r\n", f.MetadataNone1, "Metadata1=none\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    fs::remove(ini);
    c.item->trigger();
    f.SaveSettingsSet();
    EXPECT_EQ(test::ReadFile(ini), kDefaultSection + six + c.keys);
    c.off->trigger();
    f.SaveSettingsSet();
    EXPECT_EQ(test::ReadFile(ini), kDefaultSection + six + c.off_keys);
  }
  fs::remove(ini);
  f.SaveSettingsSet();
  EXPECT_EQ(test::ReadFile(ini), kDefaultSection + six);

  // A forerunner's file with keys put in by hand, in any order and spelling.
  test::WriteFile(ini, "[plain]\r\ntxtBefore=p_\r\n" + kDefaultSection + "Crop1=1\r\n" + six +
                           "AllFormats1= 1 \r\nSmooth1=yes\r\n[all]\r\nSmooth1=1\r\n" +
                           "AutoOrient1=$1\r\nCrop1=7\r\nAllFormats1=1\r\n");
  TForm1& g = Start();
  EXPECT_EQ(g.CheckedOptions(), (SetOptions{false, false, true, true}));
  EXPECT_EQ(g.lstOrgFile->List().Mask(), AllPicturesMask());
  Pick(g, 2);
  EXPECT_EQ(g.CheckedOptions(), (SetOptions{true, true, true, true}));
  Pick(g, 0);
  EXPECT_EQ(Text(g.txtBefore), "p_");
  EXPECT_EQ(g.CheckedOptions(), SetOptions{});
  EXPECT_EQ(g.lstOrgFile->List().Mask(), "*.JPG");
  EXPECT_EQ(boxes.errors, Names{});

  // The later items load as the four do, the format with its label and the
  // destination list.
  test::WriteFile(ini, kDefaultSection + six + "SkipErrors1=1\r\nFormat1=AVIF\r\nMetadata1=keep\r\n" +
                           "[web]\r\nFormat1=webp\r\nMetadata1=public\r\n[none]\r\n");
  TForm1& h = Start();
  SetOptions loaded;
  loaded.skip_errors = true;
  loaded.format = FindOutputFormat("avif");
  loaded.metadata = MetadataPolicy::kKeep;
  EXPECT_EQ(h.CheckedOptions(), loaded);
  EXPECT_TRUE(h.FormatAvif1->isChecked() && h.MetadataKeep1->isChecked() && h.SkipErrors1->isChecked());
  EXPECT_EQ(h.Label4->text().toStdString(), "+Filename+.avif");
  Pick(h, 1);
  EXPECT_TRUE(h.FormatWebp1->isChecked() && h.MetadataPublic1->isChecked());
  EXPECT_FALSE(h.SkipErrors1->isChecked());
  EXPECT_EQ(h.Label4->text().toStdString(), "+Filename+.webp");
  Pick(h, 2);
  EXPECT_EQ(h.CheckedOptions(), SetOptions{});
  EXPECT_EQ(h.Label4->text().toStdString(), "+Filename+.jpg");
  EXPECT_EQ(boxes.errors, Names{});
}

// The format chosen: the name label shows its extension, the destination
// list shows its thumbnails beside the JPEG ones, and the batch writes, under
// the format's names, the files pixlette-batch writes from the set it saved.
TEST_F(OptionsMenuTest, AFormatAndPolicyChosenWritePixletteBatchsFilesForTheSet) {
  test::WriteFile(photos + "/m.JPG", test::ReadFile(test::DataFile("metadata_ii.jpg")));
  const std::string thumbs = root.MakeDir("thumbs").string();
  const std::string batch = root.MakeDir("batch").string();
  TForm1& f = Start({photos, thumbs});
  f.cmbSetting->setEditText("web");
  const struct {
    QAction* format;
    QAction* metadata;
    const char* label;
    const char* mask;
    const char* extension;
  } cases[] = {
      {f.FormatWebp1, f.MetadataPublic1, "+Filename+.webp", "*.JPG;*.WEBP", ".webp"},
      {f.FormatAvif1, f.MetadataKeep1, "+Filename+.avif", "*.JPG;*.AVIF", ".avif"},
      {f.FormatJpeg1, f.MetadataKeep1, "+Filename+.jpg", "*.JPG", ".JPG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(thumbs);
    fs::remove_all(batch);
    fs::create_directory(thumbs);
    fs::create_directory(batch);
    test::WriteFile(thumbs + "/old.JPG", "");
    c.format->trigger();
    c.metadata->trigger();
    EXPECT_EQ(f.Label4->text().toStdString(), c.label);
    EXPECT_LE(f.Label4->fontMetrics().horizontalAdvance(f.Label4->text()), f.Label4->width());
    EXPECT_EQ(f.lstNailFile->List().Mask(), c.mask);
    f.lstOrgFile->SelectNames({"m.JPG", "side.JPG"});
    QTest::mouseClick(f.btnCreateNail, Qt::LeftButton);
    ASSERT_EQ(boxes.errors, Names{});
    const std::string m = std::string("tnym") + c.extension;
    const std::string side = std::string("tnyside") + c.extension;
    EXPECT_EQ(f.lstNailFile->List().Names(), (Names{"old.JPG", m, side}));

    const std::string command = std::string("'") + PIXLETTE_BATCH_BINARY + "' --quiet --settings-file '" +
                                ini + "' --set web '" + photos + "' '" + batch + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const std::string& name : {m, side}) {
      EXPECT_EQ(test::ReadFile(thumbs + "/" + name), test::ReadFile(batch + "/" + name)) << name;
    }
  }
}

// A drop as a file manager makes it, on a widget of the window; whether the
// drag and the drop were taken.
std::pair<bool, bool> SendDrop(QWidget* target, const std::vector<QUrl>& urls) {
  QMimeData data;
  data.setUrls(QList<QUrl>(urls.begin(), urls.end()));
  QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(2, 2), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                  Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return {enter.isAccepted(), drop.isAccepted()};
}

void Drop(QWidget* target, const std::vector<QUrl>& urls) {
  EXPECT_EQ(SendDrop(target, urls), std::pair(true, true));
}

QUrl Local(const std::string& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

TEST_F(OptionsMenuTest, DropsOpenTheFirstFolderOrTheFirstFilesFolder) {
  TForm1& f = Start({other, other});
  // A drag over the lists goes on to the window, which takes it.
  EXPECT_FALSE(f.lstOrgFile->viewport()->acceptDrops());
  EXPECT_FALSE(f.lstNailFile->viewport()->acceptDrops());
  struct Case {
    const char* what;
    QWidget* target;
    std::vector<QUrl> urls;
    std::string originals, destination;  // the fields' texts after the drop
    Names selected;
  };
  const QUrl remote("https://example.invalid/photos/a.JPG");
  const std::vector<Case> cases = {
      {"a folder on the originals field", f.txtOrgDir, {Local(photos)}, photos, photos, {}},
      {"a folder on the destination field", f.txtNailDir, {Local(photos)}, other, photos, {}},
      {"files on the window", &f, {Local(photos + "/c.JPG"), Local(photos + "/a.JPG")}, photos,
       photos, {"a.JPG", "c.JPG"}},
      {"a remote address, a file, a file elsewhere, a folder on the prefix field",
       f.txtBefore,
       {remote, Local(photos + "/b.JPG"), Local(other + "/x.JPG"), Local(root.Str()),
        Local(photos + "/side.JPG")},
       photos,
       photos,
       {"b.JPG", "side.JPG"}},
      {"two folders on the destination field", f.txtNailDir, {Local(photos), Local(root.Str())},
       other, photos, {}},
      {"files on the destination field open the originals", f.txtNailDir,
       {Local(photos + "/a.JPG")}, photos, photos, {"a.JPG"}},
      {"a remote address alone", f.txtOrgDir, {remote}, other, other, {}},
      {"a file that is not there", &f, {Local(photos + "/none.JPG")}, other, other, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.txtOrgDir->setText(QString::fromStdString(other));
    f.txtNailDir->setText(QString::fromStdString(other));
    f.txtBefore->setText("tny");
    f.imgPrev->hide();
    Drop(c.target, c.urls);
    EXPECT_EQ(Text(f.txtOrgDir), c.originals);
    EXPECT_EQ(Text(f.txtNailDir), c.destination);
    EXPECT_EQ(f.lstOrgFile->List().Folder(), c.originals);
    EXPECT_EQ(f.lstNailFile->List().Folder(), c.destination);
    EXPECT_EQ(Text(f.txtBefore), "tny") << "no address typed into a field";
    EXPECT_EQ(Selected(f), c.selected);
    // The first selected file is previewed.
    EXPECT_EQ(f.imgPrev->isHidden(), c.selected.empty());
  }
  // A photo listed only with every format checks that item, as a file
  // argument does, and is selected and previewed.
  ASSERT_FALSE(f.AllFormats1->isChecked());
  Drop(&f, {Local(photos + "/d.png")});
  EXPECT_TRUE(f.AllFormats1->isChecked());
  EXPECT_EQ(Selected(f), Names{"d.png"});
  EXPECT_FALSE(f.imgPrev->isHidden());
  EXPECT_EQ(boxes.errors, Names{});
  EXPECT_EQ(boxes.infos, Names{});
}

// Nothing is dropped during a batch: drops that arrive while it runs (here at
// each step of its progress, on the window, the fields and the list) are
// refused and change neither the folders nor the selection. The same drop
// afterwards is taken.
TEST_F(OptionsMenuTest, NothingIsDroppedDuringABatch) {
  const std::string thumbs = root.MakeDir("thumbs").string();
  TForm1& f = Start({photos, thumbs});
  f.lstOrgFile->SelectNames({"a.JPG", "c.JPG"});
  const std::vector<std::pair<QWidget*, std::vector<QUrl>>> drops = {
      {&f, {Local(other)}},
      {f.txtOrgDir, {Local(other)}},
      {f.txtNailDir, {Local(other)}},
      {&f, {Local(other + "/x.JPG")}},
      {f.lstOrgFile->viewport(), {Local(other + "/x.JPG")}},
  };
  // What the window shows of the folders and the selection.
  const auto state = [&] {
    return Names{Text(f.txtOrgDir), Text(f.txtNailDir), f.lstOrgFile->List().Folder(),
                 f.lstNailFile->List().Folder(), testing::PrintToString(Selected(f))};
  };
  const Names before = state();
  std::vector<std::string> steps;
  const QMetaObject::Connection during =
      QObject::connect(f.StatusBar1, &QStatusBar::messageChanged, [&](const QString& message) {
        if (message.isEmpty()) return;  // cleared at the end
        steps.push_back(message.toStdString());
        for (const auto& [target, urls] : drops) {
          EXPECT_EQ(SendDrop(target, urls), std::pair(false, false)) << message.toStdString();
        }
        EXPECT_EQ(state(), before) << message.toStdString();
      });
  QTest::mouseClick(f.btnCreateNail, Qt::LeftButton);
  QObject::disconnect(during);
  EXPECT_EQ(steps, (Names{"0 / 2", "1 / 2", "2 / 2"}));
  EXPECT_EQ(boxes.errors, Names{});
  EXPECT_EQ(boxes.infos, Names{"作成しました。"});
  EXPECT_EQ(test::NamesIn(thumbs), (std::set<std::string>{"tnya.JPG", "tnyc.JPG"}));
  EXPECT_EQ(Text(f.txtOrgDir), photos);
  EXPECT_EQ(Text(f.txtNailDir), thumbs);

  Drop(&f, {Local(other + "/x.JPG")});
  EXPECT_EQ(Text(f.txtOrgDir), other);
  EXPECT_EQ(Selected(f), Names{"x.JPG"});
}

// A photo of a format the forerunner's list leaves out checks "すべての画像形式(E)",
// so that it is listed and selected as asked; a file that is no picture's is
// not selected, and the item stays as it was.
TEST_F(OptionsMenuTest, AFileArgumentOpensItsFolderWithTheFileSelectedAndPreviewed) {
  const std::string thumbs = root.MakeDir("thumbs").string();
  test::WriteFile(photos + "/notes.txt", "x");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::string originals, destination;
    Names selected;
    bool every_format = false;
  };
  const std::vector<Case> cases = {
      {"a file", {photos + "/b.JPG"}, photos, photos, {"b.JPG"}},
      {"a file below the start folder", {"photos/./b.JPG"}, photos, photos, {"b.JPG"}},
      {"a file and a destination", {photos + "/b.JPG", thumbs}, photos, thumbs, {"b.JPG"}},
      {"files chosen together", {photos + "/c.JPG", photos + "/a.JPG", other + "/x.JPG"}, photos,
       photos, {"a.JPG", "c.JPG"}},
      {"a photo listed only with every format", {photos + "/d.png"}, photos, photos, {"d.png"},
       true},
      {"such a photo among others", {photos + "/b.JPG", photos + "/d.png"}, photos, photos,
       {"b.JPG", "d.png"}, true},
      {"a file that is no picture's", {photos + "/notes.txt"}, photos, photos, {}},
      {"a folder, as before", {photos}, photos, photos, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TForm1& f = Start(c.arguments);
    EXPECT_EQ(Text(f.txtOrgDir), c.originals);
    EXPECT_EQ(Text(f.txtNailDir), c.destination);
    EXPECT_EQ(f.lstOrgFile->List().Folder(), c.originals);
    EXPECT_EQ(Selected(f), c.selected);
    EXPECT_EQ(f.AllFormats1->isChecked(), c.every_format);
    EXPECT_EQ(f.lstOrgFile->List().Mask(), OriginalsMask(c.every_format));
    if (!c.selected.empty()) {
      EXPECT_EQ(f.lstOrgFile->FocusedFilePath(), photos + "/" + c.selected.front());
      EXPECT_TRUE(f.imgPrev->isVisible());
    }
  }
  EXPECT_EQ(boxes.errors, Names{});
}

}  // namespace
}  // namespace pixlette
