// The folder chooser component on its own: its properties, its tree, its
// events and its keys, with the live chooser window run by a script.
#include "browse/folder_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <type_traits>

#include "core/errors.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;

// The dialog opens its live FolderChooserWindow through the runner, so a test sets
// `chooser.script`, calls Execute, and the script acts on the window while Execute is still on the
// stack. The runner is set in the constructor's body because `chooser` is declared after `dialog`
// and exists only by then.
class FolderDialogTest : public testing::Test {
 protected:
  FolderDialogTest() { dialog.SetRunner(&chooser); }

  // Joins text only: a trailing "/" or a ".." in `relative` stays, and some cases rely on that to
  // hand the dialog a path it has to tidy.
  std::string At(const std::string& relative) const { return root.Str() + "/" + relative; }

  TempDir root;
  TFolderDialog dialog;
  test::ScriptedChooser chooser;
};

// Takes direct children only, in the tree's own order and unsorted, so comparing the result checks
// the sorting as well as the names. Callers expand the item first.
Names ShownNames(const QTreeWidgetItem* item) {
  Names names;
  for (int i = 0; i < item->childCount(); ++i)
    names.push_back(item->child(i)->text(0).toStdString());
  return names;
}

TEST_F(FolderDialogTest, ANewChooserHasItsDefaults) {
  EXPECT_EQ(dialog.Caption, "");
  EXPECT_EQ(dialog.RootDir(), "");
  EXPECT_EQ(dialog.StartDir(), "");
  EXPECT_EQ(dialog.StatusText(), "");
  EXPECT_EQ(dialog.SelectedDir(), "");
  EXPECT_EQ(dialog.ListedFlags(), TFolderDialogListedFlags{lfReturnOnlyFSDirs});
  // 16 is the flag's place in the set's own bits, not its browse flag, which ListedFlagsToFlags
  // gives as 0x0001.
  EXPECT_EQ(dialog.ListedFlags().Bits(), 16);
  EXPECT_FALSE(dialog.Showing());
  EXPECT_EQ(dialog.Window(), nullptr);
  EXPECT_FALSE(dialog.OnShow || dialog.OnClose || dialog.OnSelectionChange);
}

// One slash is taken off once, not repeatedly: "/photos//" keeps "/photos/". A lone "/" stays,
// since taking its slash would turn the top of the file system into an empty text.
TEST_F(FolderDialogTest, RootAndStartFolderLoseOneTrailingSlash) {
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"/photos/", "/photos"},
      {"/photos", "/photos"},
      {"/photos//", "/photos/"},
      {"/", "/"},
      {"//", "/"},
      {"a/", "a"},
      {"", ""},
  };
  for (const auto& c : cases) {
    dialog.SetRootDir(c.text);
    dialog.SetStartDir(c.text);
    EXPECT_EQ(dialog.RootDir(), c.kept) << c.text;
    EXPECT_EQ(dialog.StartDir(), c.kept) << c.text;
  }
}

// Each listed flag adds its own browse bits, and the results are joined. With all six set (0x3F)
// the sum is 0x0001 + 0x0004 + 0x1008 + 0x2002 = 0x300F.
TEST_F(FolderDialogTest, ListedFlagsGiveTheirBrowseFlags) {
  const struct {
    TFolderDialogListedFlags flags;
    uint32_t browse_flags;
  } cases[] = {
      {{}, 0},
      {{lfReturnOnlyFSDirs}, 0x0001},
      {{lfStatusText}, 0x0004},
      {{lfBrowseForComputer, lfReturnFSAncestors}, 0x1008},
      {{lfBrowseForPrinter, lfDontGoBelowDomain}, 0x2002},
      {TFolderDialogListedFlags::FromBits(0x3F), 0x300F},
  };
  for (const auto& c : cases) {
    dialog.SetListedFlags(c.flags);
    EXPECT_EQ(dialog.ListedFlagsToFlags(), c.browse_flags) << int{c.flags.Bits()};
  }
}

TEST_F(FolderDialogTest, ItsExceptionIsNoProgramExceptionAndShowsAsExternal) {
  // Checked while compiling: a handler that catches Exception by reference must not catch this
  // one, which is why its text is that of an external exception.
  static_assert(!std::is_base_of_v<Exception, TFolderDialogException>);
  EXPECT_EQ(ErrorBoxText(std::make_exception_ptr(TFolderDialogException())), "外部例外 EEDFAE6.");
}

TEST_F(FolderDialogTest, TheTreeShowsFoldersButNotHiddenOnesSortedAsTheListsAre) {
  for (const char* folder : {"b", "A", "c/inner", ".hidden/inner"}) root.MakeDir(folder);
  root.Write("file.txt");
  // Links are judged by their target: "link" leads to a folder and is listed, while "dangling"
  // leads nowhere and is left out, as file.txt is.
  fs::create_directory_symlink(At("A"), At("link"));
  fs::create_directory_symlink(At("nowhere"), At("dangling"));
  dialog.SetRootDir(root.Str() + "/");
  chooser.script = [&](FolderChooserWindow& w) {
    QTreeWidgetItem* top = w.Tree()->topLevelItem(0);
    // A failing ASSERT inside a script returns from the script only; Execute and the rest of the
    // test still go on.
    ASSERT_EQ(w.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(top->text(0).toStdString(), root.Str());
    top->setExpanded(true);
    EXPECT_EQ(ShownNames(top), (Names{"A", "b", "c", "link"}));
    // A hidden folder is not found either when asked for by its path.
    EXPECT_FALSE(w.SelectPath(At(".hidden/inner")));
    // The refused path leaves the tree's top current, not some folder on the way to it.
    EXPECT_EQ(w.CurrentPath(), root.Str());
    w.Cancel();
  };
  EXPECT_FALSE(dialog.Execute());
}

TEST_F(FolderDialogTest, TheTreeStartsAtTheRootOrAtTheTopOfTheFileSystem) {
  test::CurrentDirGuard cwd;
  root.MakeDir("top/inner");
  // The relative root "top/" is resolved against the process's current folder, so that has to be
  // the temporary one before Execute runs.
  fs::current_path(root.Path());
  const struct {
    std::string root_dir;
    std::string top;
  } cases[] = {
      {"", "/"},
      {At("top"), At("top")},
      {"top/", At("top")},  // taken in the current folder
      {At("missing"), "/"},
      {At("top/../top"), At("top")},
  };
  for (const auto& c : cases) {
    dialog.SetRootDir(c.root_dir);
    std::string top;
    // `top` is captured by reference and lives for one pass of the loop. That holds because the
    // script runs inside Execute below and is replaced before the next run.
    chooser.script = [&](FolderChooserWindow& w) {
      // The item's user data carries the folder's full path as bytes; the visible text is not what
      // is compared here.
      top = w.Tree()->topLevelItem(0)->data(0, Qt::UserRole).toByteArray().toStdString();
      w.Cancel();
    };
    dialog.Execute();
    EXPECT_EQ(top, c.top) << c.root_dir;
  }
}

TEST_F(FolderDialogTest, ItOpensOnTheStartFolderExpandedAndInView) {
  // Gives f10 to f89, two digits each, so sorting by name follows the numbers. f70 is the 61st,
  // far enough down that it must be scrolled to.
  for (int i = 0; i < 80; ++i) root.MakeDir("f" + std::to_string(10 + i));
  root.MakeDir("f70/deep");
  root.MakeDir(std::string(150, 'x'));  // wider than the tree
  dialog.SetRootDir(root.Str());
  const struct {
    std::string start;
    std::string opened_at;
  } cases[] = {
      {At("f70/deep/"), At("f70/deep")},
      // A field's text that ends in a pattern: the nearest folder shown.
      {At("f70/*.jpeg"), At("f70")},
      // Outside the tree: its top.
      {"/", root.Str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    dialog.SetStartDir(c.start);
    chooser.script = [&](FolderChooserWindow& w) {
      // The window has to be shown before rectangles and scroll positions are asked for, as the
      // layout is settled only then.
      w.show();
      QTreeWidgetItem* item = w.Tree()->currentItem();
      ASSERT_NE(item, nullptr);
      EXPECT_TRUE(item->isSelected());
      // Starts at the parent: the folders above must be open, but the opened folder itself need
      // not be.
      for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
        EXPECT_TRUE(up->isExpanded());
      EXPECT_TRUE(w.Tree()->viewport()->rect().intersects(w.Tree()->visualItemRect(item)));
      // The 150-letter name gives the tree room to scroll sideways, so a value of 0 shows that
      // bringing the item into view did not shift it.
      EXPECT_EQ(w.Tree()->horizontalScrollBar()->value(), 0);
      w.Cancel();
    };
    EXPECT_FALSE(dialog.Execute());
    // ScriptedChooser notes the current path before it runs the script, so the last entry is where
    // this run opened, whatever the script did later.
    EXPECT_EQ(chooser.opened_at.back(), c.opened_at);
  }
}

// A folder nested deeper than the tree is wide is scrolled into view
// sideways too, from its arrow on; a shallow one keeps the tree's left edge.
TEST_F(FolderDialogTest, ADeepFolderIsShownFromItsArrowOn) {
  // Builds level01/level02/.../level40. Forty steps of indentation push the last name past the
  // right edge of an unscrolled tree.
  std::string deep = "level01";
  for (int level = 2; level <= 40; ++level) deep += "/level" + std::string(level < 10 ? "0" : "") +
                                                    std::to_string(level);
  root.MakeDir(deep);
  root.MakeDir("shallow");
  dialog.SetRootDir(root.Str());
  const struct {
    std::string start;
    bool from_left_edge;
  } cases[] = {{At(deep), false}, {At("shallow"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    dialog.SetStartDir(c.start);
    chooser.script = [&](FolderChooserWindow& w) {
      w.show();
      QTreeWidget* tree = w.Tree();
      QTreeWidgetItem* item = tree->currentItem();
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(w.CurrentPath(), c.start);
      const QRect name = tree->visualItemRect(item);
      // The item's rectangle may reach beyond its text, so the name's real width is measured from
      // the font.
      const int name_width = tree->fontMetrics().horizontalAdvance(item->text(0));
      // The arrow and the whole name are in sight, not a bare highlighted bar.
      EXPECT_GE(name.left() - tree->indentation(), 0);
      EXPECT_LE(name.left() + name_width, tree->viewport()->width());
      EXPECT_TRUE(tree->viewport()->rect().contains(QPoint(name.left() + 1, name.center().y())));
      EXPECT_EQ(tree->horizontalScrollBar()->value() == 0, c.from_left_edge);
      w.Cancel();
    };
    EXPECT_FALSE(dialog.Execute());
  }
}

// OnShow comes before the showing flag is set, OnSelectionChange while it
// is set, OnClose after it is cleared; a status text reaches the status line
// only while the chooser shows.
TEST_F(FolderDialogTest, EventsComeInTheirOrder) {
  root.MakeDir("a");
  root.MakeDir("b");
  dialog.SetRootDir(root.Str());
  dialog.SetStartDir(At("a"));
  dialog.SetListedFlags({lfReturnOnlyFSDirs, lfStatusText});
  Names log;
  // Records the dialog's state at the moment of the event, so the log proves both the order and
  // what a handler can see. The bools come out as 0 or 1.
  auto note = [&](const std::string& event) {
    log.push_back(event + " showing=" + std::to_string(dialog.Showing()) + " window=" +
                  std::to_string(dialog.Window() != nullptr) + " selected=" + dialog.SelectedDir());
  };
  dialog.OnShow = [&](TFolderDialog& sender) {
    EXPECT_EQ(&sender, &dialog);
    note("show");
    dialog.SetStatusText("set in OnShow");
  };
  dialog.OnSelectionChange = [&](TFolderDialog&) { note("selection"); };
  dialog.OnClose = [&](TFolderDialog&) { note("close"); };
  chooser.script = [&](FolderChooserWindow& w) {
    note("run");
    EXPECT_TRUE(w.StatusLine()->isVisibleTo(&w));
    // The text set in OnShow came before the window was there to take it, so the line is still
    // empty.
    EXPECT_EQ(w.StatusLine()->text().toStdString(), "");
    dialog.SetStatusText("set while showing");
    EXPECT_EQ(w.StatusLine()->text().toStdString(), "set while showing");
    w.SelectPath(At("b"));
    w.Confirm();
  };
  EXPECT_TRUE(dialog.Execute());
  // Opening on "a" logs no selection event and leaves SelectedDir empty; only the script's move to
  // "b" does both. By OnClose the window is gone but the choice is already readable.
  EXPECT_EQ(log, (Names{"show showing=0 window=0 selected=", "run showing=1 window=1 selected=",
                        "selection showing=1 window=1 selected=" + At("b"),
                        "close showing=0 window=0 selected=" + At("b")}));
  EXPECT_EQ(dialog.StatusText(), "set while showing");
  // Without the flag there is no status line; the text is only stored.
  dialog.SetListedFlags({lfReturnOnlyFSDirs});
  chooser.script = [&](FolderChooserWindow& w) {
    EXPECT_FALSE(w.StatusLine()->isVisibleTo(&w));
    dialog.SetStatusText("stored");
    EXPECT_EQ(w.StatusLine()->text().toStdString(), "");
    w.Cancel();
  };
  // The handlers are still set, so OnShow stores its own text again first and the script's
  // "stored" then replaces it.
  dialog.Execute();
  EXPECT_EQ(dialog.StatusText(), "stored");
}

TEST_F(FolderDialogTest, ArrowsMoveEnterConfirmsEscapeCancels) {
  root.MakeDir("a/inner");
  root.MakeDir("b");
  dialog.SetRootDir(root.Str());
  dialog.SetStartDir(At("a"));
  const struct {
    std::vector<Qt::Key> keys;
    bool confirmed;
    std::string selected;
  } cases[] = {
      {{Qt::Key_Down, Qt::Key_Return}, true, At("b")},
      {{Qt::Key_Right, Qt::Key_Down, Qt::Key_Enter}, true, At("a/inner")},
      {{Qt::Key_Up, Qt::Key_Return}, true, root.Str()},
      {{Qt::Key_Down, Qt::Key_Escape}, false, ""},
      // Enter presses the button that has the focus: "OK", then "キャンセル".
      {{Qt::Key_Tab, Qt::Key_Return}, true, At("a")},
      {{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Return}, false, ""},
      {{Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, false, ""},
  };
  for (const auto& c : cases) {
    chooser.script = [&](FolderChooserWindow& w) {
      w.show();
      // The focused widget is asked for anew before each key, because Tab moves the focus from the
      // tree to the buttons.
      for (Qt::Key key : c.keys) QTest::keyClick(w.focusWidget(), key);
      // Neither key left the window open.
      EXPECT_FALSE(w.isVisible());
    };
    EXPECT_EQ(dialog.Execute(), c.confirmed) << c.selected;
    // The Escape case follows one that confirmed the root, so its empty result shows that a
    // cancelled run does not keep an earlier choice.
    EXPECT_EQ(dialog.SelectedDir(), c.selected);
  }
}

TEST_F(FolderDialogTest, ANameThatIsNotUtf8IsShownAndAnsweredWithItsBytes) {
  const std::string name = "\x83\x65\x83\x58\x83\x67";  // "テスト" in Shift-JIS
  root.MakeDir(name);
  dialog.SetRootDir(root.Str());
  chooser.script = [&](FolderChooserWindow& w) {
    ASSERT_TRUE(w.SelectPath(At(name)));
    const QString shown = w.Tree()->currentItem()->text(0);
    EXPECT_FALSE(shown.isEmpty());
    // The replacement character has lost the original bytes, so the answer cannot be rebuilt from
    // the shown text; the exact comparison after Execute relies on the path kept apart from it.
    EXPECT_TRUE(shown.contains(QChar::ReplacementCharacter));
    w.show();
    QTest::keyClick(w.Tree(), Qt::Key_Return);
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.SelectedDir(), At(name));
}

TEST_F(FolderDialogTest, AFolderThatCannotBeReadIsShownButNotEntered) {
  root.MakeDir("locked/inside");
  fs::permissions(At("locked"), fs::perms::none);
  test::PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  dialog.SetRootDir(root.Str());
  chooser.script = [&](FolderChooserWindow& w) {
    ASSERT_TRUE(w.SelectPath(At("locked")));
    QTreeWidgetItem* locked = w.Tree()->currentItem();
    // The attempt to expand is what finds the folder unreadable: it stays closed, gets no children
    // and loses its arrow.
    locked->setExpanded(true);
    EXPECT_FALSE(locked->isExpanded());
    EXPECT_EQ(locked->childCount(), 0);
    EXPECT_EQ(locked->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    EXPECT_FALSE(w.SelectPath(At("locked/inside")));
    // It is a folder all the same, and can be chosen.
    w.Confirm();
  };
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.SelectedDir(), At("locked"));
}

// What may be confirmed, by the listed flags.
TEST_F(FolderDialogTest, TheListedFlagsDecideWhatCanBeConfirmed) {
  root.MakeDir("here");
  const struct {
    TFolderDialogListedFlags flags;
    bool removed_first;  // the folder goes after the tree listed it
    bool confirmed;
  } cases[] = {
      {{lfReturnOnlyFSDirs}, false, true},
      {{lfReturnOnlyFSDirs}, true, false},
      {{}, true, true},
      {{lfReturnFSAncestors, lfDontGoBelowDomain, lfStatusText}, false, true},
      {{lfBrowseForComputer, lfReturnOnlyFSDirs}, false, false},
      {{lfBrowseForPrinter}, false, false},
  };
  dialog.SetRootDir(root.Str());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.Bits());
    // Made again on every pass, since the cases with `removed_first` delete it.
    root.MakeDir("gone");
    dialog.SetListedFlags(c.flags);
    const std::string folder = At(c.removed_first ? "gone" : "here");
    chooser.script = [&](FolderChooserWindow& w) {
      w.show();
      ASSERT_TRUE(w.SelectPath(folder));
      if (c.removed_first) {
        fs::remove(folder);
        // Moving the selection away and back checks it anew.
        w.SelectPath(root.Str());
        w.SelectPath(folder);
      }
      EXPECT_EQ(w.OkButton()->isEnabled(), c.confirmed);
      // Where the choice is not allowed, Enter must leave the window open just as "OK" is
      // disabled; the script then cancels, so Execute returns false with an empty SelectedDir.
      QTest::keyClick(w.Tree(), Qt::Key_Return);
      if (w.isVisible()) w.Cancel();
    };
    EXPECT_EQ(dialog.Execute(), c.confirmed);
    EXPECT_EQ(dialog.SelectedDir(), c.confirmed ? folder : "");
  }
}

}  // namespace
}  // namespace pixlette
