// The help menu: the about box and the help command; where the window keeps
// its settings file.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/unit1.h"
#include "core/paths.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Checks the help menu on a real TForm1: the about box, what the help command opens, and the path
// of the settings file. The fixture's tests call Start first, then WhileAboutIsUp, which triggers
// About1 and inspects Form2 from a timer, because trigger() comes back after the box has closed.
// The help command's tests build their own window and replace its OpenDocument with a recorder, so
// they compare the URLs the window asks for and no viewer is started.
class HelpMenuTest : public testing::Test {
 protected:
  // The vector holds the program's path alone, so the window starts without folders. Calling this
  // again destroys the earlier window, and references to it end there.
  TForm1& Start(const std::string& executable) {
    form = std::make_unique<TForm1>(boxes, std::vector<std::string>{executable});
    boxes.window = form.get();
    form->show();
    return *form;
  }

  // Chooses "バージョン情報(&A)" and runs check while the box is up; the box is
  // closed afterwards whatever check did, so no test is left waiting.
  void WhileAboutIsUp(const std::function<void(TForm2&)>& check) {
    TForm2* box = form->Form2;
    bool ran = false;
    // Queued before trigger() and fired by the event loop that runs while the box is up; a check
    // placed after trigger() would find the box closed. With box as its context, the timer dies if
    // the box does.
    QTimer::singleShot(0, box, [&] {
      ran = true;
      EXPECT_EQ(QApplication::activeModalWidget(), box);
      check(*box);
      if (box->isVisible()) box->close();
    });
    form->About1->trigger();
    // Without this, a box that never came up would pass, since check would never have run.
    EXPECT_TRUE(ran);
    EXPECT_FALSE(box->isVisible());
  }

  // Declared before form, so it outlives the window that was given it.
  test::RecordingBoxes boxes;
  std::unique_ptr<TForm1> form;
};

TEST_F(HelpMenuTest, AboutBoxIsMadeOnceHiddenAndLaidOutAsDesigned) {
  TForm1& f = Start("/opt/pixlette/bin/pixlette");
  ASSERT_NE(f.Form2, nullptr);
  TForm2& box = *f.Form2;
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.windowTitle().toStdString(), "Pixlette バージョン情報");
  EXPECT_EQ(box.size(), QSize(373, 260));
  EXPECT_EQ(box.minimumSize(), box.maximumSize());  // fixed size
  // The hint joins the minimize and maximize bits, so both must be off.
  EXPECT_FALSE(box.windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(box.font().family(), f.font().family());

  // Geometry is relative to the parent. OKButton at (279, 20) in the box therefore lies inside
  // Panel1, which reaches from x 8 to 369, although it is no child of the panel. LblVersion
  // likewise lies inside Image1's area, which is why the stacking order is tested below.
  struct Placed {
    const char* name;
    QWidget* control;
    QWidget* parent;
    QRect geometry;
  } controls[] = {
      {"Panel1", box.Panel1, &box, {8, 8, 361, 249}},
      {"Image1", box.Image1, box.Panel1, {8, 8, 257, 233}},
      {"LblVersion", box.LblVersion, box.Panel1, {168, 48, 88, 13}},
      // To the panel's inner edge: wide enough for "      Version 1.1".
      {"MemoMemo", box.MemoMemo, box.Panel1, {272, 40, 87, 193}},
      {"OKButton", box.OKButton, &box, {279, 20, 82, 25}},
  };
  for (const Placed& c : controls) {
    EXPECT_EQ(c.control->parentWidget(), c.parent) << c.name;
    EXPECT_EQ(c.control->geometry(), c.geometry) << c.name;
  }
  // Later controls lie above earlier ones: the version over the picture, the
  // button over the panel.
  EXPECT_GT(box.Panel1->children().indexOf(box.LblVersion),
            box.Panel1->children().indexOf(box.Image1));
  // Qt keeps child widgets in stacking order, the last on top. Indexes compare only among children
  // of one parent, so the button is held against Panel1 itself, not against the controls in it.
  EXPECT_GT(box.children().indexOf(box.OKButton), box.children().indexOf(box.Panel1));

  // The picture is wider than its place and drawn unscaled from its corner.
  EXPECT_EQ(box.Image1->pixmap().size(), QSize(260, 233));
  // Image1 is 257 wide and the picture 260, so at least its last 3 columns are cut off; the height
  // of 233 fits exactly. Scaling would squeeze the picture instead.
  EXPECT_FALSE(box.Image1->hasScaledContents());
  EXPECT_EQ(box.Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);

  // The label must follow the build's macro, and the literal in the next check pins its value: a
  // new version number also has to be entered here and in the memo's second line.
  EXPECT_EQ(box.LblVersion->text().toStdString(), "Version " PIXLETTE_VERSION);
  EXPECT_EQ(box.LblVersion->text().toStdString(), "Version 1.1");
  // QFontInfo tells which font was really matched; QFont would just repeat the request.
  EXPECT_TRUE(QFontInfo(box.LblVersion->font()).fixedPitch());
  EXPECT_EQ(box.LblVersion->font().pixelSize(), 13);
  // The label overlaps the picture, which would show through the text without a filled background.
  EXPECT_TRUE(box.LblVersion->autoFillBackground());
  EXPECT_EQ(box.LblVersion->palette().color(QPalette::Window), QColor(Qt::white));

  const QStringList lines = box.MemoMemo->toPlainText().split(QLatin1Char('\n'));
  // An assertion that stops the test, because the lines are indexed below.
  ASSERT_EQ(lines.size(), 9);
  EXPECT_EQ(lines[0].toStdString(), "Pixlette");
  EXPECT_EQ(lines[1].toStdString(), "      Version 1.1");
  EXPECT_EQ(lines[2].toStdString(), "");
  EXPECT_TRUE(lines[4].startsWith(QStringLiteral("      ")));
  EXPECT_EQ(lines[5].toStdString(), "");
  EXPECT_EQ(lines[6].toStdString(), "Homepage");
  // Each line reads as one line in the window's face, and none is cut: the
  // memo never wraps, and every line fits its width.
  EXPECT_EQ(QFontInfo(box.MemoMemo->font()).family().toStdString(), "IPAPGothic");
  EXPECT_EQ(box.MemoMemo->lineWrapMode(), QPlainTextEdit::NoWrap);
  // The width left for text: the viewport less the cursor and the document's margin on both sides.
  // A viewport of 85 with a cursor of 1 and a margin of 4 leaves 85 - 1 - 8 = 76.
  const int room = box.MemoMemo->viewport()->width() - box.MemoMemo->cursorWidth() -
                   2 * static_cast<int>(box.MemoMemo->document()->documentMargin());
  for (const QString& line : lines) {
    EXPECT_LE(box.MemoMemo->fontMetrics().horizontalAdvance(line), room) << line.toStdString();
  }
  EXPECT_LE(box.LblVersion->fontMetrics().horizontalAdvance(box.LblVersion->text()),
            box.LblVersion->width());
  EXPECT_TRUE(box.MemoMemo->isReadOnly());
  // Tests the Tab bit alone; the memo may still take the focus by a click.
  EXPECT_FALSE(box.MemoMemo->focusPolicy() & Qt::TabFocus);

  EXPECT_TRUE(box.OKButton->isDefault());
  EXPECT_EQ(box.OKButton->text().toStdString(), "OK");
}

TEST_F(HelpMenuTest, EscapeNeverClosesTheAboutBoxEnterOnOkDoes) {
  Start("/opt/pixlette/bin/pixlette");
  WhileAboutIsUp([](TForm2& box) {
    // The timer can fire before the window system has activated the box, and the focus is settled
    // only once it is active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(box.focusWidget(), box.OKButton);
    QTest::keyClick(box.OKButton, Qt::Key_Escape);
    EXPECT_TRUE(box.isVisible());
    // In the memo neither key closes the box.
    box.MemoMemo->setFocus();
    QTest::keyClick(box.MemoMemo, Qt::Key_Escape);
    QTest::keyClick(box.MemoMemo, Qt::Key_Return);
    // Proves that the box is still up, so that its closing below is due to Return on OK.
    EXPECT_TRUE(box.isVisible());
    box.OKButton->setFocus();
    QTest::keyClick(box.OKButton, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
  });
  // A click on OK and the close box end it too.
  WhileAboutIsUp([](TForm2& box) {
    QTest::mouseClick(box.OKButton, Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
  });
  WhileAboutIsUp([](TForm2& box) {
    box.close();
    EXPECT_FALSE(box.isVisible());
  });
  EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(HelpMenuTest, AboutBoxComesBackWhereAndAsItWasLeft) {
  TForm1& f = Start("/opt/pixlette/bin/pixlette");
  TForm2* first = f.Form2;
  // Kept outside the lambdas, because the second showing is compared with the place found in the
  // first.
  QPoint centred;
  WhileAboutIsUp([&](TForm2& box) {
    const QRect desktop = box.screen()->availableGeometry();
    centred = box.pos();
    // Both sides count the window frame, as pos() does for a window. On a desktop 1280 wide
    // starting at 0, a frame 373 wide goes to (1280 - 373) / 2 = 453, rounded down.
    EXPECT_EQ(centred,
              QPoint(desktop.left() + (desktop.width() - box.frameGeometry().width()) / 2,
                     desktop.top() + (desktop.height() - box.frameGeometry().height()) / 2));
    box.move(centred + QPoint(-40, 25));
    // The selection serves as a mark: it is still there the second time only if the memo was
    // neither rebuilt nor refilled.
    box.MemoMemo->selectAll();
  });
  WhileAboutIsUp([&](TForm2& box) {
    EXPECT_EQ(&box, first);
    EXPECT_EQ(box.pos(), centred + QPoint(-40, 25));
    EXPECT_TRUE(box.MemoMemo->textCursor().hasSelection());
  });
}

// Pixlette.chm beside the program when there is one and a viewer takes it,
// else the program's own manual; nothing said when there is neither.
TEST(HelpCommand, OpensTheHelpFileThenTheManualThenNothing) {
  // Normalised like the opened paths below, or the strings would differ for the same file:
  // bin/../x/index.html has to read x/index.html.
  const std::string installed =
      (fs::path("bin") / kInstalledHelpDir / "index.html").lexically_normal().string();
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made below the test's folder
    // What the recorder answers for a .chm file; other files are always taken.
    bool viewer_for_chm;
    std::vector<std::string> opened;  // relative to the test's folder
  } cases[] = {
      {"help file", {"bin/Pixlette.chm", "bin/help/index.html"}, true, {"bin/Pixlette.chm"}},
      {"help file without a viewer",
       {"bin/Pixlette.chm", "bin/help/index.html"},
       false,
       {"bin/Pixlette.chm", "bin/help/index.html"}},
      {"manual of a build folder", {"bin/help/index.html"}, true, {"bin/help/index.html"}},
      {"manual of an installed copy", {installed}, true, {installed}},
      {"a folder called Pixlette.chm", {"bin/Pixlette.chm/x"}, true, {}},
      {"nothing", {}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // The case "nothing" writes no file, so the program's folder has to be made here.
    root.MakeDir("bin");
    for (const std::string& file : c.files) root.Write(file, "x");
    test::RecordingBoxes boxes;
    TForm1 form(boxes, {root.Str() + "/bin/pixlette"});
    std::vector<std::string> opened;
    // The path is recorded before the answer is given, so a refused file counts as well. In "help
    // file without a viewer" the .chm is noted and refused, and the window then tries the manual,
    // which makes two entries.
    form.OpenDocument = [&](const QUrl& url) {
      const std::string path = fs::path(url.toLocalFile().toStdString()).lexically_normal();
      opened.push_back(fs::path(path).lexically_relative(root.Path()).string());
      return c.viewer_for_chm || !url.path().endsWith(QStringLiteral(".chm"));
    };
    form.Help2->trigger();
    EXPECT_EQ(opened, c.opened);
    EXPECT_TRUE(boxes.errors.empty());
    EXPECT_TRUE(boxes.infos.empty());
  }
}

// An empty program name leaves ProgramDir empty, so the help file is looked for by its bare name,
// relative to the current folder.
TEST(HelpCommand, WithoutAProgramFolderOpensTheBareNameInTheCurrentFolder) {
  TempDir root;
  root.Write("Pixlette.chm", "x");
  test::CurrentDirGuard cwd;
  fs::current_path(root.Path());
  test::RecordingBoxes boxes;
  TForm1 form(boxes, {""});
  ASSERT_EQ(form.ProgramDir, "");
  std::vector<QUrl> opened;
  form.OpenDocument = [&](const QUrl& url) {
    opened.push_back(url);
    // Says that a viewer took the file, so the manual must not be tried; the single entry below
    // confirms it.
    return true;
  };
  form.Help2->trigger();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].isLocalFile());
  // The URL must carry the full path although the window had just a bare name to start from.
  EXPECT_EQ(opened[0].toLocalFile().toStdString(), root.Str() + "/Pixlette.chm");
}

// The path is settled by the constructor: the window is not shown, and no settings file is put
// there first.
TEST(SettingsFile, PortableCopyKeepsItBesideTheProgram) {
  TempDir root;
  root.MakeDir("bin");
  test::RecordingBoxes boxes;
  TForm1 form(boxes, {root.Str() + "/bin/pixlette"});
  EXPECT_EQ(form.IniFileName, root.Str() + "/bin/Pixlette.ini");
}

}  // namespace
}  // namespace pixlette
