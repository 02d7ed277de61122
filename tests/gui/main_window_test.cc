#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>

#include "app/group_box.h"
#include "app/unit1.h"
#include "core/paths.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

using test::TempDir;
using Names = std::vector<std::string>;

class MainWindowTest : public testing::Test {
 protected:
  MainWindowTest() {
    photos = root.MakeDir("photos").string();
    thumbs = root.MakeDir("thumbs").string();
    root.Write("photos/b.JPG");
    root.Write("photos/A.jpg");
    root.Write("photos/notes.txt");
    root.Write("thumbs/tnyA.jpg");
    root.Write("start/started.JPG");
    std::filesystem::current_path(root.Path() / "start");
    CaptureStartFolder();  // as the program does first
  }

  // Creates the window as start-up does: FormCreate runs in the constructor,
  // then the window is shown.
  TForm1& Start(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/opt/pixlette/bin/pixlette");
    form = std::make_unique<TForm1>(boxes, arguments);
    boxes.window = form.get();
    form->show();
    return *form;
  }

  TempDir root;
  test::CurrentDirGuard cwd;
  std::string photos, thumbs;
  test::RecordingBoxes boxes;
  std::unique_ptr<TForm1> form;
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

TEST_F(MainWindowTest, FirstStartKeepsTheDesignValuesAndListsTheStartFolder) {
  TForm1& f = Start({});
  EXPECT_EQ(Text(f.txtOrgDir), "/");
  EXPECT_EQ(Text(f.txtNailDir), "/");
  EXPECT_EQ(Text(f.txtBefore), "tny");
  EXPECT_EQ(f.SpnQuality->Value(), 80);
  EXPECT_EQ(Text(f.txtSizeX), "128");
  EXPECT_EQ(Text(f.txtSizeY), "128");
  EXPECT_EQ(f.cmbSetting->currentText().toStdString(), "前回使用したの設定");
  // The fields' first texts are no change: both lists show the start folder.
  EXPECT_EQ(f.lstOrgFile->List().Names(), Names{"started.JPG"});
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"started.JPG"});
  EXPECT_EQ(f.ProgramDir, "/opt/pixlette/bin/");
  // A folder the user cannot write: the settings go to the user's folder.
  EXPECT_EQ(f.IniFileName, SettingsFilePath("/opt/pixlette/bin/"));
  EXPECT_EQ(f.IniFileName, std::string(getenv("XDG_CONFIG_HOME")) + "/Pixlette/Pixlette.ini");
  EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(MainWindowTest, OneArgumentPointsBothFoldersAtIt) {
  TForm1& f = Start({photos});
  EXPECT_EQ(Text(f.txtOrgDir), photos);
  EXPECT_EQ(Text(f.txtNailDir), photos);
  EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
  EXPECT_EQ(f.lstNailFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
  EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(MainWindowTest, TwoArgumentsGiveOriginalsAndDestination) {
  TForm1& f = Start({photos, thumbs, "ignored"});
  EXPECT_EQ(Text(f.txtOrgDir), photos);
  EXPECT_EQ(Text(f.txtNailDir), thumbs);
  EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"tnyA.jpg"});
}

// The originals list moves the current folder into its folder before the
// text is copied to the destination: a relative text must still name the
// folder below the one the program was started in.
TEST_F(MainWindowTest, RelativeFoldersAreTakenBelowTheStartFolder) {
  std::filesystem::current_path(root.Path());
  CaptureStartFolder();
  const Names kPhotos = {"A.jpg", "b.JPG"};
  const Names kThumbs = {"tnyA.jpg"};
  const struct {
    std::vector<std::string> arguments;
    Names originals, destination;
  } cases[] = {
      {{"photos"}, kPhotos, kPhotos},
      {{"photos", "thumbs"}, kPhotos, kThumbs},
      {{"./thumbs/", "start/../photos"}, kThumbs, kPhotos},
  };
  for (const auto& c : cases) {
    boxes.errors.clear();
    TForm1& f = Start(c.arguments);
    EXPECT_EQ(boxes.errors, Names{}) << c.arguments[0];
    EXPECT_EQ(Text(f.txtOrgDir), c.arguments[0]);
    EXPECT_EQ(f.lstOrgFile->List().Names(), c.originals) << c.arguments[0];
    EXPECT_EQ(f.lstNailFile->List().Names(), c.destination) << c.arguments[0];
  }

  // Typed later, after the lists have moved the current folder elsewhere.
  TForm1& f = Start({});
  const struct {
    QLineEdit* field;
    const char* text;
    Names originals, destination;
  } typed[] = {
      {f.txtOrgDir, "photos", kPhotos, kPhotos},
      {f.txtOrgDir, "thumbs", kThumbs, kThumbs},
      {f.txtNailDir, "photos", kThumbs, kPhotos},
      {f.txtOrgDir, "photos/*.txt", {"notes.txt"}, {"notes.txt"}},
  };
  for (const auto& t : typed) {
    boxes.errors.clear();
    t.field->setText(QString::fromUtf8(t.text));
    EXPECT_EQ(boxes.errors, Names{}) << t.text;
    EXPECT_EQ(f.lstOrgFile->List().Names(), t.originals) << t.text;
    EXPECT_EQ(f.lstNailFile->List().Names(), t.destination) << t.text;
  }
  EXPECT_EQ(f.lstNailFile->List().Folder(), photos);
}

TEST_F(MainWindowTest, AMissingFolderEndsStartUpWhileTheWindowIsHidden) {
  const std::string missing = root.Str() + "/nowhere";
  TForm1& f = Start({missing, thumbs});
  ASSERT_EQ(boxes.errors, Names{"ファイルが見つかりません."});
  EXPECT_FALSE(boxes.window_visible_at_error[0]);
  EXPECT_TRUE(f.isVisible());
  // The field keeps the new text; the coupling and argument 2 never ran.
  EXPECT_EQ(Text(f.txtOrgDir), missing);
  EXPECT_EQ(Text(f.txtNailDir), "/");
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"started.JPG"});
}

TEST_F(MainWindowTest, TypingAFolderReportsEachMissingStepAndFollowsAtTheEnd) {
  TForm1& f = Start({root.Str() + "/"});
  boxes.errors.clear();
  f.txtOrgDir->setFocus();
  f.txtOrgDir->end(false);
  QTest::keyClicks(f.txtOrgDir, "photos");
  // "p" to "photo" name nothing: an error each, the destination stays.
  EXPECT_EQ(boxes.errors.size(), 5u);
  for (const auto& e : boxes.errors) EXPECT_EQ(e, "ファイルが見つかりません.");
  EXPECT_EQ(Text(f.txtOrgDir), photos);
  EXPECT_EQ(Text(f.txtNailDir), photos);
  EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
  EXPECT_EQ(f.lstNailFile->List().Names(), (Names{"A.jpg", "b.JPG"}));
}

TEST_F(MainWindowTest, AFailedChangeLeavesTheDestinationAlone) {
  TForm1& f = Start({photos, thumbs});
  f.txtOrgDir->setText(QString::fromStdString(root.Str() + "/nowhere"));
  EXPECT_EQ(boxes.errors, Names{"ファイルが見つかりません."});
  EXPECT_EQ(Text(f.txtNailDir), thumbs);
  EXPECT_EQ(f.lstOrgFile->List().Names(), (Names{"A.jpg", "b.JPG"}));

  // Emptying the field changes no list but empties the destination field.
  boxes.errors.clear();
  f.txtOrgDir->clear();
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_EQ(Text(f.txtNailDir), "");
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"tnyA.jpg"});
}

TEST_F(MainWindowTest, SelectAllMarksEveryOriginalWithoutAClick) {
  TForm1& f = Start({photos});
  QSignalSpy clicks(f.lstOrgFile, &TFileListBox::OnClick);
  QTest::mouseClick(f.btnAllFile, Qt::LeftButton);
  ASSERT_EQ(f.lstOrgFile->Count(), 2);
  EXPECT_TRUE(f.lstOrgFile->Selected(0));
  EXPECT_TRUE(f.lstOrgFile->Selected(1));
  EXPECT_EQ(f.lstOrgFile->selectionModel()->selectedRows().size(), 2);
  EXPECT_EQ(clicks.count(), 0);
  // The destination list is not touched.
  EXPECT_FALSE(f.lstNailFile->Selected(0));
}

TEST_F(MainWindowTest, OnlyTheUsersOwnSelectionRaisesOnClick) {
  TForm1& f = Start({photos});
  QSignalSpy clicks(f.lstOrgFile, &TFileListBox::OnClick);
  QListView* view = f.lstOrgFile;
  const QPoint second = view->visualRect(view->model()->index(1, 0)).center();

  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(f.lstOrgFile->FocusedFilePath(), photos + "/b.JPG");

  // A click on what is already selected and focused changes nothing.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(clicks.count(), 1);

  // Keys move the focus and the selection: that is the user's change too.
  view->setFocus();
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(clicks.count(), 2);
  EXPECT_EQ(f.lstOrgFile->FocusedFilePath(), photos + "/A.jpg");

  // The program's own changes raise nothing.
  f.lstOrgFile->Reread();
  f.txtOrgDir->setText(QString::fromStdString(thumbs));
  QTest::mouseClick(f.btnAllFile, Qt::LeftButton);
  EXPECT_EQ(clicks.count(), 2);
}

// Entering a list by Tab makes its first entry current but selects nothing:
// the entry is focused, not selected, and clicking it is the user's change.
TEST_F(MainWindowTest, TabIntoAListFocusesTheFirstEntryWithoutSelectingIt) {
  TForm1& f = Start({photos});
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const struct {
    const char* name;
    QWidget* before;
    TFileListBox* list;
  } cases[] = {{"lstOrgFile", f.btnOrgDir, f.lstOrgFile},
               {"lstNailFile", f.btnNailDir, f.lstNailFile}};
  for (const auto& c : cases) {
    const std::string name = c.name;
    QSignalSpy clicks(c.list, &TFileListBox::OnClick);
    c.before->setFocus(Qt::TabFocusReason);
    QTest::keyClick(c.before, Qt::Key_Tab);
    ASSERT_TRUE(c.list->hasFocus()) << name;
    EXPECT_EQ(c.list->currentIndex().row(), 0) << name;
    EXPECT_EQ(c.list->List().FocusedIndex(), 0) << name;
    EXPECT_FALSE(c.list->Selected(0)) << name;
    EXPECT_TRUE(c.list->selectionModel()->selectedRows().isEmpty()) << name;
    EXPECT_EQ(c.list->FocusedFilePath(), "") << name;
    EXPECT_EQ(clicks.count(), 0) << name;

    QListView* view = c.list;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    EXPECT_EQ(clicks.count(), 1) << name;
    EXPECT_EQ(c.list->FocusedFilePath(), photos + "/A.jpg") << name;
  }
}

TEST_F(MainWindowTest, ANameThatIsNotUtf8IsListedAndKeepsItsBytes) {
  const std::string shift_jis = "\x83\x65\x83\x58\x83\x67.JPG";  // "テスト.JPG" in Shift-JIS
  root.Write("old/" + shift_jis);
  const std::string old = root.Str() + "/old";
  TForm1& f = Start({old});
  ASSERT_EQ(f.lstOrgFile->List().Names(), Names{shift_jis});
  QListView* view = f.lstOrgFile;
  EXPECT_FALSE(view->model()->index(0, 0).data().toString().isEmpty());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(view->model()->index(0, 0)).center());
  EXPECT_EQ(f.lstOrgFile->FocusedFilePath(), old + "/" + shift_jis);
}

TEST_F(MainWindowTest, CtrlClickAddsToTheSelectionOfTheOriginalsOnly) {
  TForm1& f = Start({photos});
  for (TFileListBox* list : {f.lstOrgFile, f.lstNailFile}) {
    QListView* view = list;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(0, 0)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      view->visualRect(view->model()->index(1, 0)).center());
  }
  EXPECT_TRUE(f.lstOrgFile->Selected(0) && f.lstOrgFile->Selected(1));
  EXPECT_FALSE(f.lstNailFile->Selected(0));
  EXPECT_TRUE(f.lstNailFile->Selected(1));
}

TEST_F(MainWindowTest, TheWindowIsLaidOutAsDesigned) {
  TForm1& f = Start({});
  EXPECT_EQ(f.windowTitle().toStdString(), "Pixlette");
  EXPECT_EQ(f.centralWidget()->size(), QSize(647, 423));
  EXPECT_EQ(f.StatusBar1->geometry(), QRect(0, 406, 647, 17));
  EXPECT_EQ(f.lstOrgFile->geometry(), QRect(16, 88, 209, 121));
  EXPECT_EQ(f.lstNailFile->geometry(), QRect(16, 264, 209, 121));
  EXPECT_EQ(f.Panel1->geometry(), QRect(240, 0, 400, 300));
  EXPECT_EQ(f.btnCreateNail->geometry(), QRect(432, 376, 105, 25));
  EXPECT_EQ(f.SpnQuality->geometry(), QRect(440, 320, 41, 21));
  // The thumbnail group's labels stand where the layout puts them, each
  // within its width and clear of the field to its right, in a face wider
  // than the design's.
  struct PlacedLabel {
    QLabel* label;
    QRect at;  // in the window's client area
    QWidget* field;
  };
  for (auto [label, at, field] :
       {PlacedLabel{f.Label4, {296, 323, 90, 12}, f.SpnQuality},
        PlacedLabel{f.Label5, {400, 323, 36, 12}, f.SpnQuality},
        PlacedLabel{f.Label1, {488, 323, 30, 12}, f.txtSizeX},
        PlacedLabel{f.Label3, {560, 323, 35, 12}, f.txtSizeY}}) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_EQ(QRect(label->mapTo(f.centralWidget(), QPoint(0, 0)), label->size()), at);
    const int text_width = label->fontMetrics().horizontalAdvance(label->text());
    EXPECT_LE(text_width, at.width());
    EXPECT_GE(text_width, at.width() * 3 / 4);  // condensed, not cut
    EXPECT_LT(at.left() + text_width, field->geometry().left());
    EXPECT_EQ(label->font().pixelSize(), 12);
  }
  // "Width:" keeps clear of the quality field's arrows on its left.
  EXPECT_GE(f.Label1->mapTo(f.centralWidget(), QPoint(0, 0)).x() -
                (f.SpnQuality->geometry().right() + 1),
            6);
  // "設定(S)": the S is underlined, and the underline lies within the label.
  EXPECT_EQ(f.Label2->geometry().topLeft(), QPoint(8, 2));
  EXPECT_TRUE(f.Label2->text().contains(QStringLiteral("<u>S</u>")));
  EXPECT_EQ(f.Label2->alignment(), Qt::AlignLeft | Qt::AlignTop);
  EXPECT_EQ(f.Label2->font(), f.font());  // in the window's face, not condensed
  EXPECT_GE(f.Label2->height(),
            f.Label2->fontMetrics().ascent() + f.Label2->fontMetrics().underlinePos() + 1);
  // The group frames' top lines run through their titles, above the
  // controls inside: "すべて選択" clears the originals frame's line.
  for (QGroupBox* group : {f.GroupBox1, f.GroupBox2, f.GroupBox3}) {
    const auto* box = qobject_cast<TGroupBox*>(group);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->FrameTop(), box->fontMetrics().height() / 2);
    EXPECT_EQ(box->TitleRect().top(), 0);
  }
  const auto* originals = static_cast<TGroupBox*>(f.GroupBox1);
  EXPECT_GE(f.btnAllFile->geometry().top() - (originals->geometry().top() + originals->FrameTop()),
            8);
  // The quality field has room for "100" in the window's face.
  f.SpnQuality->SetValue(100);
  const QLineEdit* quality_text = f.SpnQuality->findChild<QLineEdit*>();
  EXPECT_GE(quality_text->contentsRect().width() - 4,
            quality_text->fontMetrics().horizontalAdvance(QStringLiteral("100")));
  EXPECT_TRUE(f.Label4->font().bold());
  EXPECT_EQ(f.txtOrgDir->font().family().toStdString(), "IPAPGothic");
  EXPECT_EQ(f.txtOrgDir->font().pixelSize(), 12);
  EXPECT_EQ(f.btnCreateNail->text().toStdString(), "ネール作成");
  EXPECT_EQ(f.File1->title().toStdString(), "ﾌｧｲﾙ(&F)");
  EXPECT_EQ(f.Exit1->text().toStdString(), "終了(&X)");
  EXPECT_EQ(f.Help1->title().toStdString(), "ﾍﾙﾌﾟ(&H)");
  EXPECT_EQ(f.Help2->text().toStdString(), "ヘルプ(&H)");
  EXPECT_EQ(f.About1->text().toStdString(), "バージョン情報(&A)");
  EXPECT_TRUE(f.Exit1->shortcut().isEmpty());
  // A fixed size, and no maximise button.
  EXPECT_EQ(f.minimumSize(), f.maximumSize());
  EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
  // No default button: Enter presses only the button that has the focus.
  for (QPushButton* b : {f.btnAllFile, f.btnOrgDir, f.btnNailDir, f.btnEnd, f.btnCreateNail}) {
    EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
  }
}

TEST_F(MainWindowTest, TabOrderVisitsTheControlsInTheirDesignedOrder) {
  TForm1& f = Start({});
  const std::vector<QWidget*> order = {f.cmbSetting,    f.btnAllFile, f.txtOrgDir,  f.btnOrgDir,
                                       f.lstOrgFile,    f.txtNailDir, f.btnNailDir, f.lstNailFile,
                                       f.txtBefore,     f.SpnQuality, f.txtSizeX,   f.txtSizeY,
                                       f.btnCreateNail, f.btnEnd};
  // Follow the focus chain as Tab does: past the inner parts of a control and
  // past what does not take the focus by Tab.
  auto next_stop = [](QWidget* from) {
    QWidget* next = from->nextInFocusChain();
    while (next != from && (from->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus) ||
                            !next->isVisibleTo(next->window()))) {
      next = next->nextInFocusChain();
    }
    while (next->focusProxy()) next = next->focusProxy();
    return next;
  };
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = next_stop(order[i]);
    // A compound control (the spin box, the combo box) is entered by its edit.
    if (next != order[i + 1] && order[i + 1]->isAncestorOf(next)) next = order[i + 1];
    EXPECT_EQ(next, order[i + 1]) << "after control " << i;
  }
}

TEST_F(MainWindowTest, SizeFieldsTakeAtMostThreeTypedCharacters) {
  TForm1& f = Start({});
  f.txtSizeX->clear();
  QTest::keyClicks(f.txtSizeX, "1239");
  EXPECT_EQ(Text(f.txtSizeX), "123");
  // The program may put in a longer text, and the user may shorten it.
  f.txtSizeX->setText("0012");
  EXPECT_EQ(Text(f.txtSizeX), "0012");
  f.txtSizeX->end(false);
  QTest::keyClick(f.txtSizeX, Qt::Key_Backspace);
  EXPECT_EQ(Text(f.txtSizeX), "001");
  QTest::keyClick(f.txtSizeX, Qt::Key_5);
  EXPECT_EQ(Text(f.txtSizeX), "001");
}

// Out of memory, or any library's exception, in a handler shows the error
// box and the window goes on: nothing aborts the program.
TEST_F(MainWindowTest, AnyExceptionOutOfAHandlerShowsTheErrorBoxAndTheWindowGoesOn) {
  const std::function<void()> throws[] = {
      [] { throw std::bad_alloc(); },
      [] { throw std::runtime_error("a library's failure"); },
  };
  TForm1& f = Start({});
  for (const auto& thrower : throws) {
    boxes.errors.clear();
    boxes.infos.clear();
    boxes.fail_info = thrower;
    f.txtSizeX->setText("999");  // out of range: the notice's box fails
    EXPECT_EQ(boxes.errors, Names{"外部例外 EEDFAE6."});
    EXPECT_EQ(Text(f.txtSizeX), "999");
    boxes.fail_info = nullptr;
    f.txtSizeX->setText("998");
    EXPECT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.infos.size(), 2u);
    EXPECT_EQ(Text(f.txtSizeX), "400");
  }
}

TEST_F(MainWindowTest, QualityKeepsToItsRange) {
  TForm1& f = Start({});
  f.SpnQuality->SetValue(250);
  EXPECT_EQ(f.SpnQuality->Value(), 100);
  f.SpnQuality->SetValue(-3);
  EXPECT_EQ(f.SpnQuality->Value(), 1);
  // Read while its text is not a number: the text becomes "1".
  f.SpnQuality->SetValue(55);
  f.SpnQuality->findChild<QLineEdit*>()->clear();
  EXPECT_EQ(f.SpnQuality->Value(), 1);
  EXPECT_EQ(f.SpnQuality->text().toStdString(), "1");
}

// Typed as the user does: the field's text selected by the Tab that enters
// it, the digits, then Tab to leave. Out of range is not refused while
// typing but brought into range on leaving.
TEST_F(MainWindowTest, QualityTypedOutOfRangeIsBroughtIntoRangeOnLeaving) {
  TForm1& f = Start({});
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  const struct {
    const char* typed;
    const char* left;
  } cases[] = {
      {"150", "100"}, {"0", "1"},   {"100", "100"},         {"101", "100"}, {"1", "1"},
      {"42", "42"},   {"007", "7"}, {"99999999999", "100"}, {"000", "1"},
  };
  for (const auto& c : cases) {
    f.txtBefore->setFocus(Qt::TabFocusReason);
    QTest::keyClick(f.txtBefore, Qt::Key_Tab);
    ASSERT_TRUE(f.SpnQuality->hasFocus()) << c.typed;
    QTest::keyClicks(f.SpnQuality, c.typed);
    EXPECT_EQ(f.SpnQuality->text().toStdString(), c.typed) << "while typing";
    QTest::keyClick(f.SpnQuality, Qt::Key_Tab);
    EXPECT_TRUE(f.txtSizeX->hasFocus()) << c.typed;
    EXPECT_EQ(f.SpnQuality->text().toStdString(), c.left) << c.typed;
    EXPECT_EQ(f.SpnQuality->Value(), std::stoi(c.left)) << c.typed;
  }
  // Letters and signs are still refused as they are typed.
  f.SpnQuality->setFocus(Qt::TabFocusReason);
  f.SpnQuality->selectAll();
  QTest::keyClicks(f.SpnQuality, "-x5");
  EXPECT_EQ(f.SpnQuality->text().toStdString(), "5");
  // The arrows step within the range and stop at its ends.
  const struct {
    int from;
    Qt::Key key;
    int to;
  } steps[] = {
      {50, Qt::Key_Up, 51}, {50, Qt::Key_Down, 49}, {100, Qt::Key_Up, 100}, {1, Qt::Key_Down, 1}};
  for (const auto& s : steps) {
    f.SpnQuality->SetValue(s.from);
    QTest::keyClick(f.SpnQuality, s.key);
    EXPECT_EQ(f.SpnQuality->Value(), s.to) << s.from;
  }
}

TEST_F(MainWindowTest, EndButtonMenuAndCloseBoxEachCloseTheWindow) {
  for (int way = 0; way < 3; ++way) {
    TForm1& f = Start({});
    ASSERT_TRUE(f.isVisible());
    if (way == 0) QTest::mouseClick(f.btnEnd, Qt::LeftButton);
    if (way == 1) f.Exit1->trigger();
    if (way == 2) f.close();
    EXPECT_FALSE(f.isVisible()) << "way " << way;
    EXPECT_TRUE(boxes.errors.empty());
  }
}

TEST_F(MainWindowTest, SizeFieldsAreCheckedAtEveryChange) {
  TForm1& f = Start({});
  const struct {
    QLineEdit* field;
    const char* typed;
    std::vector<std::string> infos;
    const char* left;
    std::vector<std::string> errors;
  } cases[] = {
      {f.txtSizeX, "0", {"Widthは400まで指定できます。"}, "400", {}},
      {f.txtSizeY, "-5", {"Heightは300まで指定できます。"}, "300", {"'-' は整数ではありません."}},
      {f.txtSizeX, "400", {}, "400", {}},
      {f.txtSizeY, "301", {"Heightは300まで指定できます。"}, "300", {}},
      // Digit by digit: "5" and "50" pass, "500" is reset.
      {f.txtSizeX, "500", {"Widthは400まで指定できます。"}, "400", {}},
      {f.txtSizeX, "1a", {}, "1a", {"'1a' は整数ではありません."}},
  };
  for (const auto& c : cases) {
    c.field->clear();
    boxes.infos.clear();
    boxes.errors.clear();
    QTest::keyClicks(c.field, c.typed);
    EXPECT_EQ(boxes.infos, c.infos) << c.typed;
    EXPECT_EQ(Text(c.field), c.left) << c.typed;
    EXPECT_EQ(boxes.errors, c.errors) << c.typed;
  }
  // Deleting the whole text: the conversion error with nothing quoted, the
  // field stays empty.
  boxes.errors.clear();
  f.txtSizeX->selectAll();
  QTest::keyClick(f.txtSizeX, Qt::Key_Delete);
  EXPECT_EQ(boxes.errors, Names{"'' は整数ではありません."});
  EXPECT_EQ(Text(f.txtSizeX), "");
}

}  // namespace
}  // namespace pixlette
