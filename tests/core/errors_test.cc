#include "core/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

#include "core/message_boxes.h"
#include "core/paths.h"

namespace pixlette {
namespace {

// The last character decides: "/" (0x2F) is just above "." (0x2E) and gains a period, while "-"
// (0x2D), ")" and a blank are below it and gain none. An empty message has no last character and
// stays empty.
TEST(ErrorBoxText, AppendsAPeriodOnlyAfterCharactersAboveIt) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"abc", "abc."},
      {"12", "12."},
      {"作成できません", "作成できません."},
      {"作成しました。", "作成しました。."},  // "。" is above "." too
      {"done.", "done."},
      {"I/O エラー (5)", "I/O エラー (5)"},
      {"ends in a blank ", "ends in a blank "},
      {"'' は整数ではありません", "'' は整数ではありません."},
      {"dash-", "dash-"},
      {"bang!", "bang!"},
      {"slash/", "slash/."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

// A thrown value outside the program's own exception types has no message to show, so a local
// struct and a plain int give the same fixed text. EConvertError keeps its own message and only
// gains the period.
TEST(ErrorBoxText, AForeignThrowIsAnExternalException) {
  struct Foreign {};
  EXPECT_EQ(ErrorBoxText(std::make_exception_ptr(Foreign{})), "外部例外 EEDFAE6.");
  EXPECT_EQ(ErrorBoxText(std::make_exception_ptr(42)), "外部例外 EEDFAE6.");
  EXPECT_EQ(ErrorBoxText(std::make_exception_ptr(EConvertError("'x' は整数ではありません"))),
            "'x' は整数ではありません.");
}

TEST(InOutError, MapsErrnoOntoTheMessageTable) {
  const struct {
    int errno_value;
    int code;
    const char* message;
  } cases[] = {
      {ENOENT, 2, "ファイルが見つかりません"},
      {ENOTDIR, 3, "不正なファイル名です"},
      {ENAMETOOLONG, 3, "不正なファイル名です"},
      {EINVAL, 3, "不正なファイル名です"},
      {EMFILE, 4, "オープンしたファイルが多すぎます"},
      {ENFILE, 4, "オープンしたファイルが多すぎます"},
      {EACCES, 5, "ファイルへのアクセスが拒否されました"},
      {EPERM, 5, "ファイルへのアクセスが拒否されました"},
      {ENOSPC, 101, "ディスクがいっぱいです"},
      {EIO, EIO, "I/O エラー (5)"},  // unmapped: the errno's own number, not code 5
      {ELOOP, ELOOP, "I/O エラー (40)"},
  };
  // The errno is streamed on failure because several rows share one code, such as EACCES and EPERM
  // with 5.
  for (const auto& c : cases) {
    const EInOutError e = EInOutError::FromErrno(c.errno_value);
    EXPECT_EQ(e.ErrorCode(), c.code) << c.errno_value;
    EXPECT_EQ(e.Message(), c.message) << c.errno_value;
  }
  // Codes 100 and 106 come from no errno in the table above, so they are built directly from the
  // code.
  EXPECT_EQ(EInOutError(100).Message(), "ファイルの末尾以降を読み込みました");
  EXPECT_EQ(EInOutError(106).Message(), "入力値が数値ではありません");
}

class RecordingBoxes : public MessageBoxes {
 public:
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowInfo(const std::string& text) override { infos.push_back(text); }
  bool ShowQuestion(const std::string&) override { return false; }
  std::vector<std::string> errors, infos;
};

TEST(RunGuarded, ShowsWhatEscapesAndStopsTheHandlerThere) {
  RecordingBoxes boxes;
  int steps = 0;
  EXPECT_TRUE(RunGuarded(boxes, [&] { ++steps; }));
  // The throw leaves the handler at once, so the increment after it must not run: steps goes from
  // 1 to 2, never 3.
  EXPECT_FALSE(RunGuarded(boxes, [&] {
    ++steps;
    throw EFOpenError("ファイル /x は開けません");
    ++steps;
  }));
  EXPECT_FALSE(RunGuarded(boxes, [] { throw std::string("not an Exception"); }));
  // Out of memory, or any other library's exception, is shown as well, and
  // the program goes on.
  EXPECT_FALSE(RunGuarded(boxes, [] { throw std::bad_alloc(); }));
  EXPECT_FALSE(RunGuarded(boxes, [] { throw std::runtime_error("odd"); }));
  EXPECT_EQ(steps, 2);
  // One text for each of the four failing handlers, in the order they ran; the successful first
  // one adds none.
  EXPECT_EQ(boxes.errors,
            (std::vector<std::string>{"ファイル /x は開けません.", "外部例外 EEDFAE6.",
                                      "外部例外 EEDFAE6.", "外部例外 EEDFAE6."}));
  EXPECT_TRUE(boxes.infos.empty());
}

// An error box that cannot be shown (out of memory again) still ends the
// handler's failure there.
TEST(RunGuarded, AnErrorBoxThatFailsEndsTheEventQuietly) {
  class FailingBoxes : public MessageBoxes {
   public:
    void ShowError(const std::string&) override { throw std::bad_alloc(); }
    void ShowInfo(const std::string&) override {}
    bool ShowQuestion(const std::string&) override { return false; }
  } boxes;
  // Two exceptions are in play here, the handler's and the one ShowError throws while reporting
  // it; neither may leave RunGuarded, which still answers false.
  EXPECT_FALSE(RunGuarded(boxes, [] { throw std::bad_alloc(); }));
}

TEST(JoinPath, PutsOneSeparatorBetweenFolderAndName) {
  EXPECT_EQ(JoinPath("/photos", "DSC001.JPG"), "/photos/DSC001.JPG");
  EXPECT_EQ(JoinPath("/photos/", "DSC001.JPG"), "/photos/DSC001.JPG");
  EXPECT_EQ(JoinPath("/", "DSC001.JPG"), "/DSC001.JPG");
  // An empty folder yields a path below the root, not a relative name.
  EXPECT_EQ(JoinPath("", "DSC001.JPG"), "/DSC001.JPG");
  EXPECT_EQ(JoinPath("rel", "tnyDSC001.JPG"), "rel/tnyDSC001.JPG");
}

TEST(ProgramFiles, LiveBesideTheExecutableWhateverItIsCalled) {
  EXPECT_EQ(ProgramDirOf("/opt/tools/pixlette"), "/opt/tools/");
  EXPECT_EQ(ProgramDirOf("/opt/tools/thumbs"), "/opt/tools/");
  EXPECT_EQ(ProgramDirOf("/pixlette"), "/");
  // Without an executable path the folder is empty, and so is the ini name, rather than a bare
  // file name that would depend on the current folder.
  EXPECT_EQ(ProgramDirOf(""), "");
  EXPECT_EQ(IniFileNameOf("/opt/tools/"), "/opt/tools/Pixlette.ini");
  EXPECT_EQ(IniFileNameOf(""), "");
}

}  // namespace
}  // namespace pixlette
