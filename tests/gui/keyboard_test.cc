// The window under a Windows user's keys: Alt with a letter asks for an
// access key and types nothing; Enter presses the focused button, and
// nothing in a field.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/unit1.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

using test::TempDir;

class KeyboardTest : public testing::Test {
 protected:
  KeyboardTest() {
    bin = root.MakeDir("bin").string();
    photos = root.MakeDir("photos").string();
    root.Write("photos/a.JPG");
    root.Write("photos/b.JPG");
    std::filesystem::current_path(root.Path());
    ini = root.Path() / "bin" / "Pixlette.ini";
  }

  TForm1& Start() {
    form = std::make_unique<TForm1>(boxes, std::vector<std::string>{bin + "/pixlette", photos});
    boxes.window = form.get();
    form->FolderDialog1.SetRunner(&chooser);
    form->show();
    form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return *form;
  }

  // The widget that takes the keys when `control` has the focus: the edit
  // inside a combo box or a spin box.
  static QWidget* Focused(QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    return QApplication::focusWidget();
  }

  TempDir root;
  test::CurrentDirGuard cwd;
  std::string bin, photos;
  std::filesystem::path ini;
  test::RecordingBoxes boxes;
  test::ScriptedChooser chooser;
  std::unique_ptr<TForm1> form;
};

// The text a field shows, whatever kind of field it is.
QString Shown(QWidget* control) {
  if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
  return control->findChild<QLineEdit*>()->text();
}

TEST_F(KeyboardTest, AltWithALetterTypesNothingIntoAnyField) {
  TForm1& f = Start();
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } keys[] = {
      {Qt::Key_S, Qt::AltModifier},  // the label's access key, tied to nothing
      {Qt::Key_X, Qt::AltModifier},
      {Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier},
      {Qt::Key_1, Qt::AltModifier},
      {Qt::Key_Space, Qt::AltModifier},
  };
  for (QWidget* control : std::initializer_list<QWidget*>{f.cmbSetting, f.txtOrgDir, f.txtNailDir,
                                                          f.txtBefore, f.SpnQuality, f.txtSizeX,
                                                          f.txtSizeY}) {
    QWidget* keys_go_to = Focused(control);
    ASSERT_TRUE(keys_go_to && (keys_go_to == control || control->isAncestorOf(keys_go_to)));
    const QString before = Shown(control);
    for (const auto& [key, modifiers] : keys) {
      QTest::keyClick(keys_go_to, key, modifiers);
      EXPECT_EQ(Shown(control).toStdString(), before.toStdString())
          << control->metaObject()->className() << " key " << key;
    }
  }
  // Nothing was loaded by a keystroke in the set name, nor saved.
  EXPECT_EQ(f.cmbSetting->currentText().toStdString(), "前回使用したの設定");
  EXPECT_FALSE(std::filesystem::exists(ini));
  EXPECT_TRUE(boxes.errors.empty());
  EXPECT_TRUE(boxes.infos.empty());

  // Without Alt the same keys type, so the keys did reach the fields.
  QWidget* prefix = Focused(f.txtBefore);
  QTest::keyClick(prefix, Qt::Key_End);
  QTest::keyClick(prefix, Qt::Key_X);
  QTest::keyClick(prefix, Qt::Key_S);
  EXPECT_EQ(f.txtBefore->text().toStdString(), "tnyxs");
}

TEST_F(KeyboardTest, AMenusAccessKeyStillOpensItsMenuFromAField) {
  TForm1& f = Start();
  const struct {
    Qt::Key key;
    QMenu* menu;
  } menus[] = {{Qt::Key_F, f.File1}, {Qt::Key_H, f.Help1}};
  for (const auto& [key, menu] : menus) {
    QWidget* field = Focused(f.txtBefore);
    QTest::keyClick(field, key, Qt::AltModifier);
    EXPECT_TRUE(menu->isVisible()) << menu->title().toStdString();
    menu->hide();
    EXPECT_EQ(f.txtBefore->text().toStdString(), "tny");
  }
}

TEST_F(KeyboardTest, EnterPressesTheFocusedButtonAsSpaceDoes) {
  TForm1& f = Start();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    f.lstOrgFile->clearSelection();
    QTest::keyClick(Focused(f.btnAllFile), key);
    ASSERT_EQ(f.lstOrgFile->Count(), 2);
    EXPECT_TRUE(f.lstOrgFile->Selected(0) && f.lstOrgFile->Selected(1));

    const size_t chosen = chooser.captions.size();
    QTest::keyClick(Focused(f.btnOrgDir), key);
    QTest::keyClick(Focused(f.btnNailDir), key);
    EXPECT_EQ(chooser.captions.size(), chosen + 2);

    // Nothing selected: the batch says so and writes nothing.
    f.lstOrgFile->clearSelection();
    const size_t said = boxes.infos.size();
    QTest::keyClick(Focused(f.btnCreateNail), key);
    ASSERT_EQ(boxes.infos.size(), said + 1);
    EXPECT_EQ(boxes.infos.back(), "オリジナル画像を選択してください。");

    ASSERT_TRUE(f.isVisible());
    QTest::keyClick(Focused(f.btnEnd), key);
    EXPECT_FALSE(f.isVisible());
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  }
  EXPECT_TRUE(boxes.errors.empty());
}

TEST_F(KeyboardTest, EnterInAFieldPressesNothing) {
  TForm1& f = Start();
  f.lstOrgFile->SelectAll();
  for (QWidget* control : std::initializer_list<QWidget*>{f.cmbSetting, f.txtOrgDir, f.txtNailDir,
                                                          f.txtBefore, f.SpnQuality, f.txtSizeX,
                                                          f.txtSizeY}) {
    QTest::keyClick(Focused(control), Qt::Key_Return);
    QTest::keyClick(Focused(control), Qt::Key_Enter);
  }
  EXPECT_TRUE(f.isVisible());
  EXPECT_TRUE(boxes.infos.empty());  // no batch ran
  EXPECT_TRUE(chooser.captions.empty());
  EXPECT_FALSE(std::filesystem::exists(root.Path() / "photos" / "tnya.JPG"));
  EXPECT_FALSE(std::filesystem::exists(ini));
  for (QPushButton* b : {f.btnAllFile, f.btnOrgDir, f.btnNailDir, f.btnEnd, f.btnCreateNail}) {
    EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
  }
}

}  // namespace
}  // namespace pixlette
