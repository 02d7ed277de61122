// The "ネール作成" button: what a batch leaves on disk, in the settings file,
// in the lists, the preview, the cursor and the status bar, where an error
// ends it, going on past failures, and the stop.
#include <gtest/gtest.h>
#include <sched.h>

#include <QApplication>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/unit1.h"
#include "formats/picture_file.h"
#include "tests/core/test_support.h"
#include "tests/gui/gui_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using Names = std::vector<std::string>;

// Runs whole batches through the real window, on folders made afresh for each test: originals in
// photos, thumbnails in thumbs, the settings file beside the program in bin. A test calls Start,
// selects originals, presses the button and then looks at the disk, the recorded boxes and the
// window. The order matters: the window reads its lists at the start, so a file written to thumbs
// after Start shows up in the list only if the batch reads the folder again. Several tests use
// this to tell whether it did.
class BatchWindowTest : public testing::Test {
 public:
  // c.JPG is no JPEG and sorts between good files, so a batch over the whole folder succeeds
  // twice, fails, and has d.JPG left to show that it stopped.
  BatchWindowTest() {
    bin = root.MakeDir("bin").string();
    photos = root.MakeDir("photos").string();
    thumbs = root.MakeDir("thumbs").string();
    fs::copy_file(test::DataFile("batch-320x240.jpg"), photos + "/a.JPG");
    fs::copy_file(test::DataFile("batch-48x64.jpg"), photos + "/b.JPG");
    fs::copy_file(test::DataFile("not_a_jpeg.jpg"), photos + "/c.JPG");
    fs::copy_file(test::DataFile("batch-320x240.jpg"), photos + "/d.JPG");
    fs::current_path(root.Path());
  }

  // A second call replaces the window, as the loop over the error cases does; a reference from an
  // earlier call is then dead.
  TForm1& Start() {
    form = std::make_unique<TForm1>(boxes,
                                    std::vector<std::string>{bin + "/pixlette", photos, thumbs});
    boxes.window = form.get();
    form->show();
    return *form;
  }

  // Sets the state of every entry, so names not given are deselected. A name missing from the list
  // is passed over without a word.
  void Select(TForm1& f, const Names& names) {
    const FileList& list = f.lstOrgFile->List();
    for (int i = 0; i < list.Count(); ++i) {
      f.lstOrgFile->List().SetSelected(
          i, std::find(names.begin(), names.end(), list.Name(i)) != names.end());
    }
  }

  void Press(TForm1& f) { QTest::mouseClick(f.btnCreateNail, Qt::LeftButton); }

  std::string Ini() const { return bin + "/Pixlette.ini"; }

  // Members are destroyed from the bottom up: the window goes first, while its boxes and folders
  // still exist, and root goes last.
  TempDir root;
  test::CurrentDirGuard cwd;
  std::string bin, photos, thumbs;
  test::RecordingBoxes boxes;
  std::unique_ptr<TForm1> form;
};

TEST_F(BatchWindowTest, ABatchWritesTheSelectedThumbnailsSavesTheSetAndRereadsTheLists) {
  TForm1& f = Start();
  Select(f, {"a.JPG", "b.JPG"});
  // Attached after Start, so messages from starting up are not counted.
  QSignalSpy status(f.StatusBar1, &QStatusBar::messageChanged);
  Press(f);

  // front() is evaluated only when the check fails, and then the list has an entry.
  EXPECT_TRUE(boxes.errors.empty()) << boxes.errors.front();
  EXPECT_EQ(boxes.infos, Names{"作成しました。"});
  const PictureFile a = PictureFile::Load(thumbs + "/tnya.JPG");
  // The longer side becomes 128 and the shape is kept: 320x240 shrinks by 0.4 to 128x96, while b's
  // 48x64 is doubled to 96x128.
  EXPECT_EQ(std::pair(a.Width(), a.Height()), std::pair(128, 96));
  const PictureFile b = PictureFile::Load(thumbs + "/tnyb.JPG");
  EXPECT_EQ(std::pair(b.Width(), b.Height()), std::pair(96, 128));
  EXPECT_FALSE(fs::exists(thumbs + "/tnyc.JPG"));
  // The set is saved, the lists show the new thumbnails, the preview is
  // hidden and holds the last picture loaded.
  EXPECT_NE(test::ReadFile(Ini()).find("txtNailDir=" + thumbs + "\r\n"), std::string::npos);
  EXPECT_EQ(f.cmbSetting->count(), 1);
  EXPECT_EQ(f.lstNailFile->List().Names(), (Names{"tnya.JPG", "tnyb.JPG"}));
  EXPECT_FALSE(f.imgPrev->isVisible());
  // 48 is the width of b's original; its thumbnail would be 96 wide.
  EXPECT_EQ(f.imgPrevPicture.Width(), 48);
  // Progress went through the status bar and was cleared; the cursor is back.
  Names messages;
  for (const QList<QVariant>& call : status)
    messages.push_back(call.at(0).toString().toStdString());
  // Two files give three progress texts, counting from 0, and clearing the bar gives the empty
  // one.
  EXPECT_EQ(messages, (Names{"0 / 2", "1 / 2", "2 / 2", ""}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BatchWindowTest, NothingSelectedAsksForOriginalsSavesNothingAndRereads) {
  TForm1& f = Start();
  // Written after Start, so the list can show it only through a new reading.
  test::WriteFile(thumbs + "/new.JPG", "");
  Press(f);
  EXPECT_EQ(boxes.infos, Names{"オリジナル画像を選択してください。"});
  EXPECT_FALSE(fs::exists(Ini()));
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{"new.JPG"});
}

TEST_F(BatchWindowTest, AFileThatFailsEndsTheBatchThereWithNothingAfterIt) {
  TForm1& f = Start();
  QTest::mouseClick(f.btnAllFile, Qt::LeftButton);
  // Not in the list at the end, which proves that the failed batch did not read the folder again.
  test::WriteFile(thumbs + "/late.JPG", "");
  Press(f);
  ASSERT_EQ(boxes.errors.size(), 1u);
  // Finding the prefix at position 0 means the text starts with it; what follows the number sign
  // is left open.
  EXPECT_EQ(boxes.errors[0].rfind("JPEG エラー #", 0), 0u) << boxes.errors[0];
  EXPECT_TRUE(fs::exists(thumbs + "/tnya.JPG"));
  EXPECT_TRUE(fs::exists(thumbs + "/tnyb.JPG"));
  EXPECT_FALSE(fs::exists(thumbs + "/tnyd.JPG"));
  // No notice, no save, no re-reading; the preview keeps b's picture.
  EXPECT_TRUE(boxes.infos.empty());
  EXPECT_FALSE(fs::exists(Ini()));
  EXPECT_EQ(f.lstNailFile->List().Names(), Names{});
  EXPECT_EQ(f.imgPrevPicture.Width(), 48);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(f.StatusBar1->currentMessage().isEmpty());
}

TEST_F(BatchWindowTest, EachErrorOfTheWalkReachesTheErrorBox) {
  struct Case {
    const char* what;
    std::function<void(BatchWindowTest&, TForm1&)> arrange;
    // A function rather than a string, because the folders' names are known only when the test
    // runs.
    std::function<std::string(const BatchWindowTest&)> message;
  };
  const std::vector<Case> cases = {
      {"a missing destination",
       [](BatchWindowTest& t, TForm1& f) {
         f.txtNailDir->setText(QString::fromStdString(t.thumbs + "/gone"));
       },
       [](const BatchWindowTest& t) {
         return "ファイル " + t.thumbs + "/gone/tnya.JPG を作成できません.";
       }},
      {"an empty width", [](BatchWindowTest&, TForm1& f) { f.txtSizeX->setText(""); },
       [](const BatchWindowTest&) { return std::string("'' は整数ではありません."); }},
      {"an original that cannot be read",
       [](BatchWindowTest& t, TForm1&) { fs::permissions(t.photos + "/a.JPG", fs::perms::none); },
       [](const BatchWindowTest& t) { return "ファイル " + t.photos + "/a.JPG は開けません."; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes = {};
    TForm1& f = Start();
    boxes.errors.clear();
    boxes.infos.clear();
    Select(f, {"a.JPG"});
    test::PermissionsCount permissions;
    c.arrange(*this, f);
    // Cleared again after arrange, so that just what the button press reports is compared.
    boxes.errors.clear();
    boxes.infos.clear();
    Press(f);
    // The last case takes a.JPG's permissions away; giving them back in every round keeps the
    // cases independent of their order.
    fs::permissions(photos + "/a.JPG", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(boxes.errors, Names{c.message(*this)});
    EXPECT_TRUE(boxes.infos.empty());
    EXPECT_FALSE(fs::exists(Ini()));
    EXPECT_FALSE(fs::exists(thumbs + "/tnya.JPG"));
  }
}

TEST_F(BatchWindowTest, AReadOnlySettingsFileKeepsTheThumbnailsAndStopsBeforeTheNotice) {
  // The file must exist before it can be made read-only, and that happens after Start, so the
  // window opens with a writable one.
  test::WriteFile(Ini(), "[x]\r\n");
  TForm1& f = Start();
  Select(f, {"b.JPG"});
  test::PermissionsCount permissions;
  fs::permissions(Ini(), fs::perms::owner_read);
  Press(f);
  EXPECT_EQ(boxes.errors, Names{Ini() + " に書き込めません."});
  EXPECT_TRUE(boxes.infos.empty());
  // The thumbnail is there although saving failed: the batch writes its pictures first, then the
  // settings, and gives the notice last.
  EXPECT_TRUE(fs::exists(thumbs + "/tnyb.JPG"));
  // The failed save must leave the old content whole, neither emptied nor half written.
  EXPECT_EQ(test::ReadFile(Ini()), "[x]\r\n");
}

// Runs the batches of a scope on one processor, so on one worker: a stop
// then leaves no photo under way besides the one that has its turn.
class OneWorker {
 public:
  OneWorker() {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneWorker() { sched_setaffinity(0, sizeof saved_, &saved_); }
  OneWorker(const OneWorker&) = delete;
  OneWorker& operator=(const OneWorker&) = delete;

 private:
  cpu_set_t saved_;
};

// Sixty small originals p100.JPG ... p159.JPG, selected with a, b and d
// before them (c, which fails, left out): 63 in all.
Names SixtyOriginals(BatchWindowTest& t, TForm1& f) {
  Names names;
  for (int i = 100; i < 160; ++i) {
    names.push_back("p" + std::to_string(i) + ".JPG");
    fs::copy_file(test::DataFile("batch-48x64.jpg"), t.photos + "/" + names.back(),
                  fs::copy_options::overwrite_existing);
  }
  f.lstOrgFile->Reread();
  f.btnAllFile->click();
  f.lstOrgFile->List().SetSelected(2, false);  // c.JPG
  return names;
}

// Runs `act` once, when the status bar first shows `step` during the batch.
QMetaObject::Connection AtStep(TForm1& f, const std::string& step, std::function<void()> act) {
  return QObject::connect(f.StatusBar1, &QStatusBar::messageChanged,
                          [step, act = std::move(act), done = false](const QString& m) mutable {
                            if (done || m.toStdString().rfind(step, 0) != 0) return;
                            done = true;
                            act();
                          });
}

// Escape, or the "終了" button, at a step of the progress stops the batch: no
// photo after those under way, the thumbnails written are the first ones of
// the list, the box says how many and that it stopped, the set is saved and
// the lists are read again. The window stays open.
TEST_F(BatchWindowTest, EscapeOrTheEndButtonStopsTheBatchAtAStep) {
  const struct {
    const char* what;
    bool one_worker;
    std::function<void(TForm1&)> stop;
  } cases[] = {
      {"Escape, one worker", true, [](TForm1& f) { QTest::keyClick(f.txtBefore, Qt::Key_Escape); }},
      {"the end button, one worker", true,
       [](TForm1& f) { QTest::mouseClick(f.btnEnd, Qt::LeftButton); }},
      {"Escape, every processor", false, [](TForm1& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(thumbs);
    fs::create_directory(thumbs);
    fs::remove(Ini());
    boxes = {};
    TForm1& f = Start();
    const Names names = SixtyOriginals(*this, f);
    std::optional<OneWorker> one;
    if (c.one_worker) one.emplace();
    const QMetaObject::Connection stop = AtStep(f, "3 / 63", [&] { c.stop(f); });
    Press(f);
    QObject::disconnect(stop);
    one.reset();

    ASSERT_EQ(boxes.infos.size(), 1u);
    const std::set<std::string> written = test::NamesIn(thumbs);
    const size_t made = written.size();
    EXPECT_EQ(boxes.infos[0], "ネール作成を中止しました。サムネールを " + std::to_string(made) +
                                  " 枚作成しました。");
    EXPECT_TRUE(boxes.errors.empty()) << boxes.errors.front();
    if (c.one_worker) {
      EXPECT_EQ(made, 3u) << "only those through before the stop";
    }
    EXPECT_LT(made, 63u);
    std::set<std::string> first = {"tnya.JPG", "tnyb.JPG", "tnyd.JPG"};
    for (size_t i = 0; first.size() < made; ++i) first.insert("tny" + names[i]);
    EXPECT_EQ(written, first);
    EXPECT_NE(test::ReadFile(Ini()).find("txtNailDir=" + thumbs + "\r\n"), std::string::npos);
    EXPECT_EQ(f.lstNailFile->List().Count(), static_cast<int>(made));
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.BatchRunning());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

// Closing the window during a batch asks first: no goes on with the batch;
// yes stops it, writes the photos under way, saves the set and closes,
// with no box to close.
TEST_F(BatchWindowTest, ClosingDuringABatchAsksThenStopsAndCloses) {
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    fs::remove_all(thumbs);
    fs::create_directory(thumbs);
    fs::remove(Ini());
    boxes = {};
    boxes.answer_yes = yes;
    TForm1& f = Start();
    SixtyOriginals(*this, f);
    OneWorker one;
    const QMetaObject::Connection closing = AtStep(f, "4 / 63", [&] { f.close(); });
    Press(f);
    QObject::disconnect(closing);
    EXPECT_EQ(boxes.questions, Names{"ネール作成を中止して終了しますか？"});
    EXPECT_TRUE(boxes.errors.empty()) << boxes.errors.front();
    EXPECT_TRUE(fs::exists(Ini()));
    if (yes) {
      EXPECT_TRUE(boxes.infos.empty());
      EXPECT_FALSE(f.isVisible());
      EXPECT_EQ(test::NamesIn(thumbs).size(), 4u);
    } else {
      EXPECT_EQ(boxes.infos, Names{"作成しました。"});
      EXPECT_TRUE(f.isVisible());
      EXPECT_EQ(test::NamesIn(thumbs).size(), 63u);
      // After the batch a close is no question.
      f.close();
      EXPECT_FALSE(f.isVisible());
      EXPECT_EQ(boxes.questions.size(), 1u);
    }
  }
}

// Going on past a bad file: the files after it are made, one box names each
// failed file with its reason and ends with the forerunner's notice, the set
// is saved and the lists are read again; the item is kept with the set.
TEST_F(BatchWindowTest, GoingOnPastABadFileListsItAndMakesTheRest) {
  TForm1& f = Start();
  f.SkipErrors1->trigger();
  fs::copy_file(test::DataFile("batch-48x64.jpg"), photos + "/e.JPG");
  fs::permissions(photos + "/e.JPG", fs::perms::none);
  test::PermissionsCount permissions;
  f.lstOrgFile->Reread();
  QTest::mouseClick(f.btnAllFile, Qt::LeftButton);
  Press(f);
  fs::permissions(photos + "/e.JPG", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(boxes.errors.empty()) << boxes.errors.front();
  // Each reason in pixlette-batch's Japanese words, whatever the locale.
  EXPECT_EQ(boxes.infos, Names{"次のファイルのサムネールは作成できませんでした:\n"
                               "c.JPG: 名前は JPEG ファイルですが、中身は 「This is a text file, "
                               "not...」で始まるテキストです\n"
                               "e.JPG: 開けません: アクセスが拒否されました（ファイルかフォルダーの"
                               "アクセス権が、このユーザーに許していません）\n"
                               "\n作成しました。"});
  EXPECT_EQ(test::NamesIn(thumbs), (std::set<std::string>{"tnya.JPG", "tnyb.JPG", "tnyd.JPG"}));
  EXPECT_EQ(f.lstNailFile->List().Names(), (Names{"tnya.JPG", "tnyb.JPG", "tnyd.JPG"}));
  EXPECT_NE(test::ReadFile(Ini()).find("SkipErrors1=1\r\n"), std::string::npos);
  // Unchecked, the first bad file ends the batch again.
  f.SkipErrors1->trigger();
  boxes.infos.clear();
  fs::remove_all(thumbs);
  fs::create_directory(thumbs);
  QTest::mouseClick(f.btnAllFile, Qt::LeftButton);
  Press(f);
  EXPECT_EQ(boxes.errors, Names{"JPEG エラー #53."});
  EXPECT_TRUE(boxes.infos.empty());
  EXPECT_EQ(test::NamesIn(thumbs), (std::set<std::string>{"tnya.JPG", "tnyb.JPG"}));
}

}  // namespace
}  // namespace pixlette
