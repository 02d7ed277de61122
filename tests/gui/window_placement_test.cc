#include "app/window_placement.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

#include "app/qt_message_boxes.h"
#include "app/unit1.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

TEST(WindowPlacementTest, CentresTheFrameNotTheClientArea) {
  const QRect screen(0, 0, 1024, 768);
  const struct {
    QRect available;
    QSize client;
    QMargins frame;
    QPoint corner;
  } cases[] = {
      // A title bar of 20 and borders of 1: the frame is 649 x 462.
      {screen, {647, 441}, {1, 20, 1, 1}, {187, 153}},
      {screen, {647, 441}, {}, {188, 163}},
      // A panel along the top takes 30 off the available area.
      {{0, 30, 1024, 738}, {647, 441}, {1, 20, 1, 1}, {187, 168}},
      {{1024, 0, 800, 600}, {200, 100}, {4, 4, 4, 4}, {1320, 246}},
      // Larger than the area: its corner stays in the area.
      {screen, {2000, 1000}, {1, 20, 1, 1}, {0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CentredFramePosition(c.available, c.client, c.frame), c.corner)
        << c.client.width() << "x" << c.client.height() << " frame top " << c.frame.top();
  }
}

// Within a pixel: odd sizes cannot be centred exactly.
void ExpectCentredIn(const QRect& outer, const QRect& inner, const char* what) {
  const QPoint d = outer.center() - inner.center();
  EXPECT_LE(std::abs(d.x()), 1) << what << ": x off by " << d.x();
  EXPECT_LE(std::abs(d.y()), 1) << what << ": y off by " << d.y();
}

QRect Available(const QWidget* window) { return window->screen()->availableGeometry(); }

class PlacementTest : public testing::Test {
 protected:
  PlacementTest() { std::filesystem::current_path(dir.Path()); }
  test::CurrentDirGuard cwd;
  test::TempDir dir;
  test::RecordingBoxes boxes;
};

// As start-up does it: centred while hidden, before any frame is known, then
// shown; the frame is known once shown and the window stands centred with it.
TEST_F(PlacementTest, TheMainWindowIsCentredWithItsFrame) {
  TForm1 form(boxes, {"/opt/pixlette/bin/pixlette"});
  form.adjustSize();
  form.CentreOnDesktop();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QCoreApplication::processEvents();
  const QMargins frame = FrameMargins(&form);
  ASSERT_FALSE(frame.isNull()) << "the platform gives windows no frame";
  EXPECT_EQ(form.frameGeometry(), form.geometry().marginsAdded(frame));
  ExpectCentredIn(Available(&form), form.frameGeometry(), "main window");
}

// Boxes stand in the middle of the screen, not over the window, whether the
// window shows (a notice) or is still hidden (an error during start-up).
TEST_F(PlacementTest, BoxesAreCentredOnTheScreenNotOverTheWindow) {
  TForm1 form(boxes, {"/opt/pixlette/bin/pixlette"});
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.move(Available(&form).topLeft());
  QCoreApplication::processEvents();
  const struct {
    const char* what;
    bool error;
    bool window_shown;
  } cases[] = {
      {"information box", false, true},
      {"error box", true, true},
      {"error box, window hidden", true, false},
  };
  for (const auto& c : cases) {
    form.setVisible(c.window_shown);
    const std::string text = "Widthは400まで指定できます。";
    std::unique_ptr<QMessageBox> box =
        c.error ? MakeErrorBox(text, &form) : MakeInfoBox(text, &form);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get())) << c.what;
    QCoreApplication::processEvents();
    ExpectCentredIn(Available(box.get()), box->frameGeometry(), c.what);
    if (c.window_shown) {  // the window stands in the corner: not over its middle
      EXPECT_GT((box->frameGeometry().center() - form.frameGeometry().center()).manhattanLength(),
                100)
          << c.what;
    }
    EXPECT_EQ(box->windowTitle().toStdString(), "Pixlette") << c.what;
    EXPECT_EQ(box->text().toStdString(), text) << c.what;
    EXPECT_EQ(box->icon(), c.error ? QMessageBox::Critical : QMessageBox::NoIcon) << c.what;
    box->close();
  }
}

TEST(MessageBoxes, AShortTextStillLeavesRoomForTheCaption) {
  for (bool error : {false, true}) {
    std::unique_ptr<QMessageBox> box =
        error ? MakeErrorBox("作成しました。", nullptr) : MakeInfoBox("作成しました。", nullptr);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    const int caption = box->fontMetrics().horizontalAdvance(box->windowTitle());
    EXPECT_GE(box->width(), caption + 100) << error;
    box->close();
  }
}

// A file's name is shown as it is, also one that reads as markup.
TEST(MessageBoxes, TextsArePlainText) {
  const std::string text = "c<b>x</b>.JPG: JPEG エラー #53";
  for (auto make : {&MakeErrorBox, &MakeInfoBox, &MakeQuestionBox}) {
    const std::unique_ptr<QMessageBox> box = make(text, nullptr);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text().toStdString(), text);
  }
}

// A notice of many lines (a long list of files that failed) scrolls, so that
// the box and its button stay on the screen; a short one is the plain box.
TEST(MessageBoxes, ALongNoticeScrollsWithinTheScreen) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "bad-" + std::to_string(i) + ".JPG: JPEG エラー #53\n";
  many += "\n作成しました。";
  for (const auto& [text, scrolls] :
       {std::pair{many, true}, std::pair{std::string("作成しました。"), false}}) {
    SCOPED_TRACE(scrolls);
    const std::unique_ptr<QMessageBox> box = MakeInfoBox(text, nullptr);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    auto* field = box->findChild<QPlainTextEdit*>();
    EXPECT_EQ(field != nullptr, scrolls);
    if (field) {
      EXPECT_TRUE(field->isVisible());
      EXPECT_EQ(field->toPlainText().toStdString(), text);
      EXPECT_FALSE(field->focusPolicy() & Qt::TabFocus);
    }
    EXPECT_LE(box->frameGeometry().height(), box->screen()->availableGeometry().height());
    // The keys still answer the box, not the field.
    QTest::keyClick(box.get(), Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
  }
}

// The question: "はい" and "いいえ", the latter for Enter and Escape alike.
TEST(MessageBoxes, AQuestionIsAnsweredNoUnlessYesIsChosen) {
  const std::unique_ptr<QMessageBox> box =
      MakeQuestionBox("ネール作成を中止して終了しますか？", nullptr);
  EXPECT_EQ(box->windowTitle(), QApplication::applicationDisplayName());
  EXPECT_EQ(box->button(QMessageBox::Yes)->text().toStdString(), "はい");
  EXPECT_EQ(box->button(QMessageBox::No)->text().toStdString(), "いいえ");
  EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
  EXPECT_EQ(box->escapeButton(), box->button(QMessageBox::No));
  EXPECT_EQ(box->buttons().size(), 2);
}

}  // namespace
}  // namespace pixlette
