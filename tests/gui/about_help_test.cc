// The help menu: the about box and the help command; where the window keeps
// its settings file.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <cstdlib>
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
  // The desktop puts the program's name after it.
  EXPECT_EQ(box.windowTitle().toStdString(), "バージョン情報");
  EXPECT_EQ(box.size(), QSize(373, 260));
  EXPECT_EQ(box.minimumSize(), box.maximumSize());  // fixed size
  EXPECT_FALSE(box.windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_EQ(box.font().family(), f.font().family());

  struct Placed {
    const char* name;
    QWidget* control;
    QWidget* parent;
    QRect geometry;
  } controls[] = {
      {"Panel1", box.Panel1, &box, {8, 8, 361, 249}},
      {"Image1", box.Image1, box.Panel1, {8, 8, 257, 233}},
      {"LblVersion", box.LblVersion, box.Panel1, {168, 48, 88, 13}},
      // Wide enough for "      Version 1.1", clear of the picture and the frame.
      {"MemoMemo", box.MemoMemo, box.Panel1, {269, 40, 84, 193}},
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
  EXPECT_GT(box.children().indexOf(box.OKButton), box.children().indexOf(box.Panel1));

  // The picture is wider than its place and drawn unscaled from its corner.
  EXPECT_EQ(box.Image1->pixmap().deviceIndependentSize(), QSizeF(260, 233));
  // At the screen's device pixels (ctest runs this at 2x as well).
  EXPECT_EQ(box.Image1->pixmap().devicePixelRatio(), box.devicePixelRatioF() > 1 ? 2 : 1);
  EXPECT_FALSE(box.Image1->hasScaledContents());
  EXPECT_EQ(box.Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);

  EXPECT_EQ(box.LblVersion->text().toStdString(), "Version " PIXLETTE_VERSION);
  EXPECT_EQ(box.LblVersion->text().toStdString(), "Version 1.1");
  EXPECT_TRUE(QFontInfo(box.LblVersion->font()).fixedPitch());
  EXPECT_EQ(box.LblVersion->font().pixelSize(), 13);
  EXPECT_TRUE(box.LblVersion->autoFillBackground());
  EXPECT_EQ(box.LblVersion->palette().color(QPalette::Window), QColor(Qt::white));

  const QStringList lines = box.MemoMemo->toPlainText().split(QLatin1Char('\n'));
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
  const int room = box.MemoMemo->viewport()->width() - box.MemoMemo->cursorWidth() -
                   2 * static_cast<int>(box.MemoMemo->document()->documentMargin());
  // And each keeps 6 pixels from the frame on its right.
  const int frame = box.Panel1->contentsRect().right() + 1;
  for (const QString& line : lines) {
    const int width = box.MemoMemo->fontMetrics().horizontalAdvance(line);
    EXPECT_LE(width, room) << line.toStdString();
    EXPECT_LE(box.MemoMemo->x() + width + 6, frame) << line.toStdString();
  }
  EXPECT_GE(box.MemoMemo->x(), box.Image1->geometry().right() + 4);
  EXPECT_LE(box.LblVersion->fontMetrics().horizontalAdvance(box.LblVersion->text()),
            box.LblVersion->width());
  EXPECT_TRUE(box.MemoMemo->isReadOnly());
  EXPECT_FALSE(box.MemoMemo->focusPolicy() & Qt::TabFocus);

  EXPECT_TRUE(box.OKButton->isDefault());
  EXPECT_EQ(box.OKButton->text().toStdString(), "OK");
}

// Escape closes the box wherever the focus is; Enter on OK does, Enter in
// the memo does not.
TEST_F(HelpMenuTest, EscapeAndEnterOnOkCloseTheAboutBox) {
  Start("/opt/pixlette/bin/pixlette");
  WhileAboutIsUp([](TForm2& box) {
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box));
    EXPECT_EQ(box.focusWidget(), box.OKButton);
    QTest::keyClick(box.OKButton, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
  });
  WhileAboutIsUp([](TForm2& box) {
    box.MemoMemo->setFocus();
    QTest::keyClick(box.MemoMemo, Qt::Key_Return);
    EXPECT_TRUE(box.isVisible());
    QTest::keyClick(box.MemoMemo, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
  });
  WhileAboutIsUp([](TForm2& box) {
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

// Above 1x the about picture is drawn at twice the size, the same picture:
// its 2 x 2 blocks average to the 1x picture's pixels.
TEST(AboutPicture, IsSharpAboveOneDevicePixelToThePixel) {
  const QImage one = AboutPicture(1).toImage().convertToFormat(QImage::Format_RGB888);
  EXPECT_EQ(one.size(), QSize(260, 233));
  EXPECT_EQ(one.devicePixelRatio(), 1);
  for (const qreal ratio : {1.5, 2.0, 3.0}) {
    SCOPED_TRACE(ratio);
    const QPixmap sharp = AboutPicture(ratio);
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(260, 233));
    EXPECT_EQ(sharp.size(), QSize(520, 466));
  }
  const QImage two = AboutPicture(2).toImage().convertToFormat(QImage::Format_RGB888);
  long difference = 0;
  for (int y = 0; y < one.height(); ++y) {
    for (int x = 0; x < one.width(); ++x) {
      for (int channel = 0; channel < 3; ++channel) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy) {
          for (int dx = 0; dx < 2; ++dx)
            sum += two.constScanLine(2 * y + dy)[3 * (2 * x + dx) + channel];
        }
        difference += std::abs(sum / 4 - one.constScanLine(y)[3 * x + channel]);
      }
    }
  }
  EXPECT_LT(static_cast<double>(difference) / (260 * 233 * 3), 3.0);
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
// else the program's own manual; when nothing opens, the error box names the
// file to open by hand, or the manual's place when there is none.
TEST(HelpCommand, OpensTheHelpFileThenTheManualThenSaysWhatItCouldNotOpen) {
  const std::string installed =
      (fs::path("bin") / kInstalledHelpDir / "index.html").lexically_normal().string();
  struct Case {
    const char* name;
    std::vector<std::string> files;  // made below the test's folder
    bool viewer_for_chm, viewer_for_html;
    std::vector<std::string> opened;  // relative to the test's folder
    std::string error;                // the file it names, relative to the test's folder
  } cases[] = {
      {"help file",
       {"bin/Pixlette.chm", "bin/help/index.html"},
       true,
       true,
       {"bin/Pixlette.chm"},
       ""},
      {"help file without a viewer",
       {"bin/Pixlette.chm", "bin/help/index.html"},
       false,
       true,
       {"bin/Pixlette.chm", "bin/help/index.html"},
       ""},
      {"manual of a build folder",
       {"bin/help/index.html"},
       true,
       true,
       {"bin/help/index.html"},
       ""},
      {"manual of an installed copy", {installed}, true, true, {installed}, ""},
      {"no viewer at all",
       {"bin/Pixlette.chm", installed},
       false,
       false,
       {"bin/Pixlette.chm", installed},
       installed + " を開くプログラムが見つかりません."},
      {"a help file without a viewer and no manual",
       {"bin/Pixlette.chm"},
       false,
       false,
       {"bin/Pixlette.chm"},
       "bin/Pixlette.chm を開くプログラムが見つかりません."},
      {"a folder called Pixlette.chm",
       {"bin/Pixlette.chm/x"},
       true,
       true,
       {},
       installed + " が見つかりません."},
      {"nothing", {}, true, true, {}, installed + " が見つかりません."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    root.MakeDir("bin");
    for (const std::string& file : c.files) root.Write(file, "x");
    test::RecordingBoxes boxes;
    TForm1 form(boxes, {root.Str() + "/bin/pixlette"});
    std::vector<std::string> opened;
    form.OpenDocument = [&](const QUrl& url) {
      const std::string path = fs::path(url.toLocalFile().toStdString()).lexically_normal();
      opened.push_back(fs::path(path).lexically_relative(root.Path()).string());
      return url.path().endsWith(QStringLiteral(".chm")) ? c.viewer_for_chm : c.viewer_for_html;
    };
    form.Help2->trigger();
    EXPECT_EQ(opened, c.opened);
    if (c.error.empty()) {
      EXPECT_EQ(boxes.errors, std::vector<std::string>{});
    } else {
      EXPECT_EQ(boxes.errors, std::vector<std::string>{"ヘルプ " + root.Str() + "/" + c.error});
    }
    EXPECT_TRUE(boxes.infos.empty());
  }
}

// The window's own opener: xdg-open, whose answer it waits for; where there
// is no xdg-open, the toolkit's search, which finds nothing here. The error
// box then names the manual.
TEST(HelpCommand, TellsWhenNoProgramOpensTheManual) {
  TempDir root;
  const std::string manual = root.Write("bin/help/index.html", "x").string();
  const std::string tools = root.MakeDir("tools").string();
  const std::string asked = root.Str() + "/asked";
  const char* path = std::getenv("PATH");
  const std::string saved_path = path ? path : "";
  const struct {
    const char* what;
    const char* xdg_open;  // its script, or nullptr for none on the PATH
    bool opens;
  } cases[] = {
      {"xdg-open opens it", "#!/bin/sh\necho \"$1\" > \"$ASKED\"\nexit 0\n", true},
      {"xdg-open finds no viewer",
       "#!/bin/sh\necho \"$1\" > \"$ASKED\"\necho 'xdg-open: no method available' >&2\nexit 3\n",
       false},
      {"no xdg-open and no browser", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(tools + "/xdg-open");
    fs::remove(asked);
    if (c.xdg_open) {
      test::WriteFile(tools + "/xdg-open", c.xdg_open);
      fs::permissions(tools + "/xdg-open", fs::perms::owner_all);
    }
    setenv("PATH", tools.c_str(), 1);
    setenv("ASKED", asked.c_str(), 1);
    test::RecordingBoxes boxes;
    TForm1 form(boxes, {root.Str() + "/bin/pixlette"});
    form.Help2->trigger();
    setenv("PATH", saved_path.c_str(), 1);
    if (c.opens) {
      EXPECT_EQ(boxes.errors, std::vector<std::string>{});
    } else {
      EXPECT_EQ(boxes.errors, std::vector<std::string>{"ヘルプ " + manual +
                                                       " を開くプログラムが見つかりません."});
    }
    if (c.xdg_open) {
      EXPECT_EQ(test::ReadFile(asked), manual + "\n");
    }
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
