// The settings sets in the window: the load at start-up and from the combo
// box, the cascade through the fields' change handlers, and the save.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/unit1.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

using test::TempDir;

// "前回使用したの設定" and "写真" as Shift-JIS bytes, as the settings file holds them.
const std::string kDefaultSection =
    "[\x91\x4f\x89\xf1\x8e\x67\x97\x70\x82\xb5\x82\xbd\x82\xcc\x90\xdd\x92\xe8]";
const std::string kPhotoSjis = "\x8e\xca\x90\x5e";

class SettingsWindowTest : public testing::Test {
 protected:
  SettingsWindowTest() {
    bin = root.MakeDir("bin").string();
    a = root.MakeDir("a").string();
    b = root.MakeDir("b").string();
    c = root.MakeDir("c").string();
    root.Write("a/one.JPG");
    root.Write("b/two.JPG");
    root.Write("start/started.JPG");
    std::filesystem::current_path(root.Path() / "start");
    ini = root.Path() / "bin" / "Pixlette.ini";
  }

  TForm1& Start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), bin + "/pixlette");
    form = std::make_unique<TForm1>(boxes, arguments);
    boxes.window = form.get();
    form->show();
    return *form;
  }

  void WriteIni(const std::string& content) const { test::WriteFile(ini, content); }

  TempDir root;
  test::CurrentDirGuard cwd;
  std::string bin, a, b, c;
  std::filesystem::path ini;
  test::RecordingBoxes boxes;
  std::unique_ptr<TForm1> form;
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string ComboText(const TForm1& f) { return f.cmbSetting->currentText().toStdString(); }
std::vector<std::string> Items(const TForm1& f) {
  std::vector<std::string> items;
  for (int i = 0; i < f.cmbSetting->count(); ++i)
    items.push_back(f.cmbSetting->itemText(i).toStdString());
  return items;
}

// Picks list item `index` as the user does, with the keyboard in the open list.
void Pick(TForm1& f, int index) {
  f.cmbSetting->showPopup();
  QAbstractItemView* view = f.cmbSetting->view();
  view->setCurrentIndex(view->model()->index(index, 0));
  QTest::keyClick(view, Qt::Key_Return);
}

TEST_F(SettingsWindowTest, StartUpListsTheSetsAndLoadsTheDefaultSetBeforeTheArguments) {
  WriteIni("[other]\r\ntxtOrgDir=" + b + "\r\n" + kDefaultSection + "\r\ntxtOrgDir=" + a +
           "\r\ntxtNailDir=" + b +
           "\r\ntxtBefore=s_\r\nSpnQuality=250\r\ntxtSizeX=64\r\ntxtSizeY=" + "32\r\n[" +
           kPhotoSjis + "]\r\n");
  TForm1& f = Start();
  EXPECT_EQ(Items(f), (std::vector<std::string>{"other", "前回使用したの設定", "写真"}));
  EXPECT_EQ(ComboText(f), "前回使用したの設定");
  EXPECT_EQ(f.cmbSetting->currentIndex(), -1);
  // The saved destination is put in after the originals' coupling, and wins.
  EXPECT_EQ(Text(f.txtOrgDir), a);
  EXPECT_EQ(Text(f.txtNailDir), b);
  EXPECT_EQ(f.lstNailFile->List().Folder(), b);
  EXPECT_EQ(Text(f.txtBefore), "s_");
  EXPECT_EQ(f.SpnQuality->Value(), 100);  // 250 brought into the range
  EXPECT_EQ(Text(f.txtSizeX), "64");
  EXPECT_EQ(Text(f.txtSizeY), "32");
  EXPECT_TRUE(boxes.errors.empty());

  // With an argument the command line wins over the loaded folders.
  boxes.errors.clear();
  TForm1& g = Start({c});
  EXPECT_EQ(Text(g.txtOrgDir), c);
  EXPECT_EQ(Text(g.txtNailDir), c);
}

TEST_F(SettingsWindowTest, AQualityOfLettersEndsTheLoadAndStartUp) {
  WriteIni(kDefaultSection + "\r\ntxtOrgDir=" + a + "\r\ntxtBefore=x\r\nSpnQuality=abc\r\n" +
           "txtSizeX=64\r\n");
  TForm1& f = Start({b});
  EXPECT_EQ(boxes.errors, std::vector<std::string>{"'abc' は整数ではありません."});
  EXPECT_EQ(Text(f.txtBefore), "x");
  EXPECT_EQ(f.SpnQuality->Value(), 80);
  EXPECT_EQ(Text(f.txtSizeX), "128");  // not loaded
  // The rest of start-up is skipped: the argument is not applied.
  EXPECT_EQ(Text(f.txtOrgDir), a);
  EXPECT_EQ(Text(f.txtNailDir), a);
}

struct CascadeCase {
  const char* what;
  std::string set_body;  // keys of the picked set "s"; $A, $B stand for folders
  std::string org, nail;
  std::vector<std::string> infos;
  std::string size_x = "128";
};

TEST_F(SettingsWindowTest, PickingASetLoadsItsKeysThroughTheChangeHandlers) {
  const std::vector<CascadeCase> cases = {
      {"both folders", "txtOrgDir=$A\r\ntxtNailDir=$B\r\n", "$A", "$B", {}},
      {"originals only: the destination follows", "txtOrgDir=$B\r\n", "$B", "$B", {}},
      {"originals unchanged: the destination keeps its text", "txtOrgDir=$A\r\n", "$A", "$C", {}},
      {"a width out of range is told and bounded",
       "txtSizeX=999\r\n",
       "$A",
       "$C",
       {"Widthは400まで指定できます。"},
       "400"},
  };
  auto expand = [&](std::string s) {
    for (auto [key, value] : {std::pair{"$A", a}, std::pair{"$B", b}, std::pair{"$C", c}}) {
      for (size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, 2, value);
    }
    return s;
  };
  for (const CascadeCase& k : cases) {
    SCOPED_TRACE(k.what);
    WriteIni("[s]\r\n" + expand(k.set_body));
    boxes.infos.clear();
    TForm1& f = Start({a, c});
    ASSERT_EQ(Items(f), std::vector<std::string>{"s"});
    Pick(f, 0);
    EXPECT_EQ(ComboText(f), "s");
    EXPECT_EQ(Text(f.txtOrgDir), expand(k.org));
    EXPECT_EQ(Text(f.txtNailDir), expand(k.nail));
    EXPECT_EQ(f.lstNailFile->List().Folder(), expand(k.nail));
    EXPECT_EQ(boxes.infos, k.infos);
    EXPECT_EQ(Text(f.txtSizeX), k.size_x);
    EXPECT_TRUE(boxes.errors.empty());
  }
}

TEST_F(SettingsWindowTest, AKeystrokeLoadsTheDefaultSetEvenAfterAPick) {
  WriteIni(kDefaultSection + "\r\ntxtBefore=def\r\n[s]\r\ntxtBefore=picked\r\n");
  TForm1& f = Start();
  EXPECT_EQ(Text(f.txtBefore), "def");
  Pick(f, 1);
  EXPECT_EQ(Text(f.txtBefore), "picked");
  // Typing the name of a set loads the default set at every keystroke.
  f.txtBefore->setText("typed");
  f.cmbSetting->lineEdit()->selectAll();
  QTest::keyClick(f.cmbSetting->lineEdit(), Qt::Key_S);
  EXPECT_EQ(ComboText(f), "s");
  EXPECT_EQ(Text(f.txtBefore), "def");
}

TEST_F(SettingsWindowTest, LeavingTheSetNameOrPressingEnterLoadsNothing) {
  WriteIni(kDefaultSection + "\r\ntxtBefore=def\r\n[s]\r\ntxtBefore=picked\r\n");
  TForm1& f = Start();
  f.txtBefore->setText("mine");
  // The field holds the name of a listed set: Qt would take that as a pick.
  QTest::keyClick(f.cmbSetting->lineEdit(), Qt::Key_Return);
  emit f.cmbSetting->lineEdit()->editingFinished();
  EXPECT_EQ(Text(f.txtBefore), "mine");
  EXPECT_EQ(ComboText(f), "前回使用したの設定");
  // A pick still loads.
  Pick(f, 1);
  EXPECT_EQ(Text(f.txtBefore), "picked");
}

TEST_F(SettingsWindowTest, AFolderThatFailsInALoadIsReportedAndTheLoadGoesOn) {
  WriteIni("[s]\r\ntxtOrgDir=" + root.Str() + "/missing\r\ntxtBefore=next\r\n");
  TForm1& f = Start({a});
  Pick(f, 0);
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_EQ(Text(f.txtOrgDir), root.Str() + "/missing");
  EXPECT_EQ(Text(f.txtBefore), "next");
}

TEST_F(SettingsWindowTest, SaveWritesTheSixKeysAndListsTheSetsWithoutALoad) {
  TForm1& f = Start({a});
  EXPECT_FALSE(std::filesystem::exists(ini));  // start-up writes nothing
  f.SaveSettingsSet();
  EXPECT_EQ(test::ReadFile(ini), kDefaultSection + "\r\ntxtOrgDir=" + a + "\r\ntxtNailDir=" + a +
                                     "\r\ntxtBefore=tny\r\nSpnQuality=80\r\ntxtSizeX=128\r\n" +
                                     "txtSizeY=128\r\n");

  // A new name typed into the combo box makes a new set at the end.
  f.cmbSetting->setEditText(QString::fromUtf8("写真"));
  f.txtBefore->setText("p_");
  f.SaveSettingsSet();
  EXPECT_EQ(ComboText(f), "写真");
  EXPECT_EQ(Items(f), (std::vector<std::string>{"前回使用したの設定", "写真"}));
  EXPECT_EQ(f.cmbSetting->currentIndex(), -1);
  const std::string file = test::ReadFile(ini);
  EXPECT_NE(file.find("[" + kPhotoSjis + "]\r\ntxtOrgDir=" + a), std::string::npos);

  // An empty set name saves into the default set.
  f.cmbSetting->setEditText("");
  f.txtBefore->setText("e_");
  f.SaveSettingsSet();
  TForm1& g = Start();
  EXPECT_EQ(Text(g.txtBefore), "e_");
}

}  // namespace
}  // namespace pixlette

namespace pixlette {
namespace {

// A save writes Shift-JIS, which the Windows forerunner reads, whenever every
// text of the file fits it, and UTF-8 with its mark only while one does not.
TEST_F(SettingsWindowTest, TheFileIsShiftJisWheneverEveryTextFitsIt) {
  const std::string camera_folder = root.MakeDir("写真📷").string();
  TForm1& f = Start({a});
  const struct {
    const char* what;
    const char* set;  // the combo box's text
    const char* prefix;
    std::string folder;
    bool utf8;
  } saves[] = {
      {"an emoji in the prefix", "前回使用したの設定", "tny📷", a, true},
      {"the prefix without it", "前回使用したの設定", "tny", a, false},
      {"an emoji in a folder", "前回使用したの設定", "tny", camera_folder, true},
      {"the folder without it", "前回使用したの設定", "tny", a, false},
      {"an emoji in a new set's name", "旅📷", "tny", a, true},
      // The set stays in the file, and its name with it.
      {"the default set again", "前回使用したの設定", "tny", a, true},
  };
  for (const auto& save : saves) {
    SCOPED_TRACE(save.what);
    f.cmbSetting->setEditText(QString::fromUtf8(save.set));
    f.txtBefore->setText(QString::fromUtf8(save.prefix));
    f.txtOrgDir->setText(QString::fromStdString(save.folder));
    f.SaveSettingsSet();
    const std::string bytes = test::ReadFile(ini);
    if (save.utf8) {
      EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
      EXPECT_EQ(bytes.substr(3, 29), "[前回使用したの設定]");
    } else {
      EXPECT_EQ(bytes.substr(0, kDefaultSection.size() + 2), kDefaultSection + "\r\n");
    }
    EXPECT_TRUE(boxes.errors.empty());
  }
  // Read back as written, in either encoding.
  TForm1& g = Start();
  EXPECT_EQ(Text(g.txtOrgDir), a);
  EXPECT_EQ(Items(g), (std::vector<std::string>{"前回使用したの設定", "旅📷"}));
}

TEST_F(SettingsWindowTest, AFailedSaveIsReportedAndLeavesTheFileAsItWas) {
  const std::string before = "[s]\r\ntxtBefore=kept\r\n";
  WriteIni(before);
  TForm1& f = Start();
  test::PermissionsCount permissions;
  std::filesystem::permissions(ini, std::filesystem::perms::owner_read);
  try {
    f.SaveSettingsSet();
    ADD_FAILURE() << "the save did not fail";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), ini.string() + " に書き込めません");
  }
  EXPECT_EQ(test::ReadFile(ini), before);
}

TEST_F(SettingsWindowTest, AnInstalledCopySavesIntoTheUsersFolderAndMakesIt) {
  // A program folder this user cannot write sends the file to the user's
  // configuration folder, which the first save makes.
  test::PermissionsCount permissions;
  std::filesystem::permissions(
      bin, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::string config = root.Str() + "/config";
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_value = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  TForm1& f = Start();
  f.SaveSettingsSet();
  if (saved)
    setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  std::filesystem::permissions(bin, std::filesystem::perms::owner_all);
  EXPECT_EQ(f.IniFileName, config + "/Pixlette/Pixlette.ini");
  EXPECT_TRUE(std::filesystem::exists(config + "/Pixlette/Pixlette.ini"));
  EXPECT_FALSE(std::filesystem::exists(ini));
}

}  // namespace
}  // namespace pixlette
