// The preview area: what a click in either list shows, where, and when it
// stays hidden.
#include "browse/preview.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QPixmap>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/unit1.h"
#include "formats/jpeg_encoder.h"
#include "formats/picture_file.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"
#include "thumbnail/draw.h"

namespace pixlette {
namespace {

using test::TempDir;
using Names = std::vector<std::string>;

// A picture in four coloured quarters: red, green above; blue, white below.
// A turned, mirrored or channel-swapped drawing shows in any corner.
void WriteQuarters(const std::filesystem::path& path, int width, int height) {
  RgbImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      static constexpr uint8_t kColours[4][3] = {
          {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
      const uint8_t* c = kColours[(y >= height / 2) * 2 + (x >= width / 2)];
      std::copy(c, c + 3, image.pixels.begin() + (static_cast<size_t>(y) * width + x) * 3);
    }
  }
  const std::vector<uint8_t> jpeg = EncodeJpeg(image, 95);
  test::WriteFile(path, std::string(jpeg.begin(), jpeg.end()));
}

class PreviewTest : public testing::Test {
 protected:
  PreviewTest() : photos(root.MakeDir("photos").string()) {
    std::filesystem::current_path(root.Path());
  }

  // The window with both lists on the photos folder; the files must be there.
  TForm1& Start() {
    form = std::make_unique<TForm1>(boxes,
                                    std::vector<std::string>{"/opt/pixlette/bin/pixlette", photos});
    boxes.window = form.get();
    form->show();
    return *form;
  }

  // A click on the named entry, as the user makes it.
  void Click(TFileListBox* list, const std::string& name, Qt::KeyboardModifiers keys = {}) {
    const Names& names = list->List().Names();
    const auto it = std::find(names.begin(), names.end(), name);
    ASSERT_NE(it, names.end()) << name;
    QListView* view = list;
    const QModelIndex index = view->model()->index(static_cast<int>(it - names.begin()), 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, keys, view->visualRect(index).center());
  }

  std::string Photo(const std::string& name) const { return photos + "/" + name; }

  TempDir root;
  test::CurrentDirGuard cwd;
  std::string photos;
  test::RecordingBoxes boxes;
  std::unique_ptr<TForm1> form;
};

TEST_F(PreviewTest, AtStartThePanelShowsAnEmptyPicture) {
  TForm1& f = Start();
  EXPECT_TRUE(f.imgPrev->isVisible());
  EXPECT_TRUE(f.imgPrev->pixmap().isNull());
  EXPECT_EQ(f.imgPrev->parentWidget(), f.Panel1);
  EXPECT_EQ(f.Panel1->geometry(), QRect(240, 0, 400, 300));
}

// Each picture is fitted into the size fields' box and centred on the
// panel's (200, 150), in either list.
TEST_F(PreviewTest, ThePictureIsFittedAndCentredOnThePanel) {
  const struct {
    const char* name;
    int width, height;
    const char *max_x, *max_y;
    QRect shown;  // in the panel's coordinates
  } cases[] = {
      {"landscape.JPG", 640, 480, "128", "128", {136, 102, 128, 96}},
      {"portrait.JPG", 480, 640, "128", "128", {152, 86, 96, 128}},
      {"large.JPG", 4000, 3000, "400", "300", {0, 0, 400, 300}},
      // A fitted width of 97: left 200 - 48.
      {"odd.JPG", 388, 512, "128", "128", {152, 86, 97, 128}},
      // Smaller than the box: enlarged.
      {"small.JPG", 64, 48, "128", "128", {136, 102, 128, 96}},
      // The fit gives a height of 0; the thumbnail, and so the preview, has 1.
      {"thin.JPG", 1000, 5, "128", "128", {136, 150, 128, 1}},
      // A name that is not UTF-8 is loaded by its bytes.
      {"\x83\x65\x83\x58\x83\x67.JPG", 640, 480, "128", "128", {136, 102, 128, 96}},
  };
  for (const auto& c : cases) WriteQuarters(Photo(c.name), c.width, c.height);
  TForm1& f = Start();
  for (TFileListBox* list : {f.lstOrgFile, f.lstNailFile}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      f.txtSizeX->setText(c.max_x);
      f.txtSizeY->setText(c.max_y);
      Click(list, c.name);
      EXPECT_TRUE(f.imgPrev->isVisible());
      EXPECT_EQ(f.imgPrev->geometry(), c.shown);
      EXPECT_EQ(f.imgPrev->mapTo(f.centralWidget(), QPoint(0, 0)),
                c.shown.topLeft() + QPoint(240, 0));
      EXPECT_EQ(f.imgPrev->pixmap().size(), c.shown.size());
      EXPECT_EQ(f.imgPrevPicture.Width(), c.width);
      EXPECT_EQ(f.imgPrevPicture.Height(), c.height);
    }
  }
  EXPECT_EQ(boxes.errors, Names{});
}

// The preview is the thumbnail's own drawing: the same pixels, upright, in
// the right colours.
TEST_F(PreviewTest, ThePreviewShowsTheThumbnailsPixels) {
  WriteQuarters(Photo("a.JPG"), 640, 480);
  TForm1& f = Start();
  Click(f.lstOrgFile, "a.JPG");
  const QImage shown = f.imgPrev->pixmap().toImage();
  ASSERT_EQ(shown.size(), QSize(128, 96));
  const RgbImage thumbnail = DecodeStretched(PictureFile::Load(Photo("a.JPG")), 128, 96);
  int differing = 0;
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 128; ++x) {
      const uint8_t* p = &thumbnail.pixels[(static_cast<size_t>(y) * 128 + x) * 3];
      differing += shown.pixel(x, y) != qRgb(p[0], p[1], p[2]);
    }
  }
  EXPECT_EQ(differing, 0);
  const struct {
    QPoint at;
    QColor colour;
  } corners[] = {
      {{8, 8}, Qt::red}, {{119, 8}, Qt::green}, {{8, 87}, Qt::blue}, {{119, 87}, Qt::white}};
  for (const auto& corner : corners) {
    const QColor got = shown.pixelColor(corner.at);
    EXPECT_LT(std::abs(got.red() - corner.colour.red()) +
                  std::abs(got.green() - corner.colour.green()) +
                  std::abs(got.blue() - corner.colour.blue()),
              40)
        << corner.at.x() << "," << corner.at.y() << " is " << got.name().toStdString();
  }
}

// A size text that is no integer stops the click before anything changes.
TEST_F(PreviewTest, ABadSizeTextKeepsThePreviousPreview) {
  WriteQuarters(Photo("a.JPG"), 640, 480);
  WriteQuarters(Photo("b.JPG"), 480, 640);
  TForm1& f = Start();
  const struct {
    QLineEdit* field;
    const char* text;
    const char* error;
  } cases[] = {
      {f.txtSizeX, "", "'' は整数ではありません."},
      {f.txtSizeY, "1a", "'1a' は整数ではありません."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    f.txtSizeX->setText("128");
    f.txtSizeY->setText("128");
    Click(f.lstOrgFile, "a.JPG");
    const qint64 shown = f.imgPrev->pixmap().cacheKey();
    c.field->setText(c.text);  // the field's own check reports it once
    boxes.errors.clear();
    Click(f.lstOrgFile, "b.JPG");
    EXPECT_EQ(boxes.errors, Names{c.error});
    EXPECT_TRUE(f.imgPrev->isVisible());
    EXPECT_EQ(f.imgPrev->geometry(), QRect(136, 102, 128, 96));
    EXPECT_EQ(f.imgPrev->pixmap().cacheKey(), shown);
    EXPECT_EQ(f.imgPrevPicture.Width(), 640);  // b was never loaded
  }
}

TEST_F(PreviewTest, AFileThatCannotBeLoadedHidesThePreview) {
  WriteQuarters(Photo("a.JPG"), 640, 480);
  test::WriteFile(Photo("gone.JPG"), "");
  std::filesystem::copy_file(test::DataFile("not_a_jpeg.jpg"), Photo("damaged.JPG"));
  TForm1& f = Start();
  std::filesystem::remove(Photo("gone.JPG"));  // deleted after the list was read
  const struct {
    const char* name;
    std::string error_start;
  } cases[] = {
      {"gone.JPG", "ファイル " + Photo("gone.JPG") + " は開けません."},
      {"damaged.JPG", "JPEG エラー #"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Click(f.lstOrgFile, "a.JPG");
    ASSERT_TRUE(f.imgPrev->isVisible());
    boxes.errors.clear();
    Click(f.lstOrgFile, c.name);
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0].substr(0, c.error_start.size()), c.error_start);
    EXPECT_FALSE(f.imgPrev->isVisible());
  }
}

TEST_F(PreviewTest, NoSelectedFocusedEntryOrAnEmptyPictureHidesItWithoutAMessage) {
  WriteQuarters(Photo("a.JPG"), 640, 480);
  test::WriteFile(Photo("empty.JPG"), "");
  TForm1& f = Start();

  // Ctrl-click on the focused entry deselects it: nothing to show.
  Click(f.lstOrgFile, "a.JPG");
  ASSERT_TRUE(f.imgPrev->isVisible());
  Click(f.lstOrgFile, "a.JPG", Qt::ControlModifier);
  ASSERT_FALSE(f.lstOrgFile->Selected(0));
  EXPECT_FALSE(f.imgPrev->isVisible());
  // Selecting it again the same way shows it again.
  Click(f.lstOrgFile, "a.JPG", Qt::ControlModifier);
  EXPECT_TRUE(f.imgPrev->isVisible());

  // A zero-byte file is a picture of 0 x 0.
  Click(f.lstOrgFile, "empty.JPG");
  EXPECT_FALSE(f.imgPrev->isVisible());
  EXPECT_EQ(f.imgPrevPicture.Width(), 0);
  EXPECT_EQ(boxes.errors, Names{});
}

TEST_F(PreviewTest, SelectAllLeavesThePreviewAlone) {
  WriteQuarters(Photo("a.JPG"), 640, 480);
  WriteQuarters(Photo("b.JPG"), 480, 640);
  TForm1& f = Start();
  Click(f.lstOrgFile, "b.JPG");
  const QRect shown = f.imgPrev->geometry();
  QTest::mouseClick(f.btnAllFile, Qt::LeftButton);
  EXPECT_TRUE(f.imgPrev->isVisible());
  EXPECT_EQ(f.imgPrev->geometry(), shown);
}

// The size a drawing has, found without drawing; and the drawing for a
// screen of 2 or 1.5 device pixels to the pixel: that size in pixels, that
// many times as many device pixels, the thumbnail's picture drawn into them.
TEST(DrawPreview, AtMoreDevicePixelsKeepsTheThumbnailsSizeInPixels) {
  const std::vector<uint8_t> plain =
      EncodeJpeg(test::QuartersImage(400, 300, {0, 80, 160, 240}), 95);
  const std::vector<uint8_t> turned =
      test::SpliceAfterSoi(plain, test::ExifSegment(test::TiffBlock(false, {{0x0112, 3, 1, 6}})));
  const test::TempDir dir;
  test::WriteFile(dir.Path() / "side.JPG", std::string(turned.begin(), turned.end()));
  std::filesystem::copy_file(test::DataFile("png_exif6.png"), dir.Path() / "side.png");
  std::filesystem::copy_file(test::DataFile("batch-1000x5.jpg"), dir.Path() / "thin.JPG");
  DrawOptions smooth;
  smooth.SetSmooth();
  DrawOptions crop;
  crop.crop = true;
  const struct {
    const char* file;
    ThumbSize box;
    bool upright;
    DrawOptions draw;
  } cases[] = {
      {"side.JPG", {128, 128}, false, {}},   {"side.JPG", {128, 128}, true, {}},
      {"side.JPG", {97, 128}, true, smooth}, {"side.JPG", {200, 50}, false, crop},
      {"side.png", {128, 128}, true, {}},    {"side.png", {128, 128}, false, smooth},
      {"thin.JPG", {128, 128}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file << " in " << c.box.width << " x " << c.box.height
                                      << (c.upright ? ", upright" : ""));
    const std::string path = (dir.Path() / c.file).string();
    const PictureFile picture =
        PictureFile::Load(path, RealDisk(), nullptr, WindowReading(path, false));
    const RgbImage drawn = DrawThumbnail(picture, c.box, c.upright, c.draw);
    const ThumbSize size = ThumbnailSizeOf(picture, c.box, c.upright, c.draw);
    EXPECT_EQ(size, (ThumbSize{drawn.width, drawn.height}));
    const QImage one = DrawPreview(picture, c.box, c.upright, c.draw);
    EXPECT_EQ(one.devicePixelRatio(), 1);
    EXPECT_EQ(one.size(), QSize(drawn.width, drawn.height));
    for (const qreal ratio : {2.0, 1.5}) {
      const QImage sharp = DrawPreview(picture, c.box, c.upright, c.draw, ratio);
      EXPECT_EQ(sharp.devicePixelRatio(), ratio);
      EXPECT_EQ(sharp.size(), QSize(size.width, size.height) * ratio);
      // Upright as the 1x drawing: its corners' colours, at 1x and at 2x.
      if (ratio != 2 || size.width < 8 || size.height < 8) continue;
      for (const QPoint corner : {QPoint(2, 2), QPoint(size.width - 3, size.height - 3)}) {
        EXPECT_NEAR(qRed(sharp.pixel(corner * 2)), qRed(one.pixel(corner)), 24);
      }
    }
  }
}

// The window's preview at the screen's device pixels: its place and size in
// pixels as at 1x; at 1x the thumbnail's own pixels, above it as many device
// pixels as the place covers. ctest runs this once more at QT_SCALE_FACTOR=2.
TEST_F(PreviewTest, ThePreviewIsDrawnAtTheScreensDevicePixels) {
  WriteQuarters(Photo("landscape.JPG"), 640, 480);
  WriteQuarters(Photo("odd.JPG"), 388, 512);
  TForm1& f = Start();
  const qreal ratio = f.imgPrev->devicePixelRatioF();
  if (const char* scale = std::getenv("QT_SCALE_FACTOR")) {
    EXPECT_EQ(ratio, std::atof(scale));
  }
  for (const auto& [name, shown] : {std::pair{"landscape.JPG", QRect(136, 102, 128, 96)},
                                    std::pair{"odd.JPG", QRect(152, 86, 97, 128)}}) {
    SCOPED_TRACE(name);
    Click(f.lstOrgFile, name);
    ASSERT_TRUE(f.imgPrev->isVisible());
    EXPECT_EQ(f.imgPrev->geometry(), shown);
    const QPixmap pixmap = f.imgPrev->pixmap();
    EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
    EXPECT_EQ(pixmap.size(), shown.size() * ratio);
    const PictureFile picture = PictureFile::Load(Photo(name));
    DrawOptions filled;
    filled.crop = true;
    const RgbImage expected =
        ratio == 1
            ? DecodeStretched(picture, shown.width(), shown.height())
            : DrawThumbnail(picture, {pixmap.width(), pixmap.height()}, false, filled);
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(image.size(), QSize(expected.width, expected.height));
    int differing = 0;
    for (int y = 0; y < expected.height; ++y) {
      differing += std::memcmp(image.constScanLine(y),
                               expected.pixels.data() + static_cast<size_t>(y) * expected.width * 3,
                               static_cast<size_t>(expected.width) * 3) != 0;
    }
    EXPECT_EQ(differing, 0);
  }
  EXPECT_EQ(boxes.errors, Names{});
}

}  // namespace
}  // namespace pixlette
