// pixlette-batch in the user's language: the locale's variables as GNU
// gettext reads them pick English or Japanese; every kind of text (help,
// usage errors, failures, the summary, the progress line, the JSON report's
// messages) comes out in that one language; the report's machine fields stay
// the same. The locales are made in the build folder (make_locales.sh) and
// found through LOCPATH.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "tests/cli/run_batch.h"
#include "tests/core/batch_originals.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::Output;
using test::Result;
using test::RunBatchBinary;

enum class Language { kEnglish, kJapanese };

// The variables of a run: every variable gettext reads unset but those given.
std::vector<std::string> Locale(const std::vector<std::string>& variables) {
  std::vector<std::string> environment = {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG", "LANGUAGE",
                                          "LOCPATH=" PIXLETTE_TEST_LOCALES};
  environment.insert(environment.end(), variables.begin(), variables.end());
  return environment;
}

// Everything one run says, of each kind.
struct Said {
  std::string help;
  std::string usage_error;
  std::string failures_and_summary;  // standard error of a run with a report
  std::string report;                // its standard output
  std::string dest_error;
  std::string progress;  // standard error on a terminal
};

class Languages : public test::BatchFolders {
 protected:
  Languages() : BatchFolders("org", "dest") {
    AddOriginal("a.JPG");
    test::WriteFile(org_ / "b.JPG", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
    AddOriginal("c.png", "png_rgba8.png");  // passed over without --all-formats
    const std::vector<uint8_t> damaged =
        test::SpliceAfterSoi(test::Bytes(test::ReadFile(DataFile("batch-320x240.jpg"))),
                             test::ExifSegment({'M', 'M', 0, 42}));
    test::WriteFile(org_ / "d.JPG", std::string(damaged.begin(), damaged.end()));
    AddOriginal("e.JPG", "truncated.jpg");
  }

  Said SayAll(const std::vector<std::string>& variables) {
    const std::vector<std::string> environment = Locale(variables);
    Said said;
    said.help = RunBatchBinary({"--help"}, Output::kFiles, false, environment).out;
    said.usage_error = RunBatchBinary({"--width", "0", org_.string()}, Output::kFiles, false,
                                      environment)
                           .err;
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    const Result run = RunBatchBinary({"--jobs", "1", "--no-all-formats", "--verbose", "--metadata",
                                       "keep", "--report", "json", org_.string(), dest_.string()},
                                      Output::kFiles, false, environment);
    EXPECT_EQ(run.status, 1) << run.err;
    said.failures_and_summary = run.err;
    said.report = run.out;
    said.dest_error =
        RunBatchBinary({org_.string(), (tmp_.Path() / "none").string()}, Output::kFiles, false,
                       environment)
            .err;
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    said.progress = RunBatchBinary({"--jobs", "1", org_.string(), dest_.string()},
                                   Output::kTerminal, false, environment)
                        .err;
    return said;
  }

  // The texts of one run, for the language checks: the paths of the test's
  // folders left out, and of the report only its messages.
  std::string Texts(const Said& said) const {
    std::string messages;
    const std::regex message("\"message\":\"((?:[^\"\\\\]|\\\\.)*)\"");
    for (auto it = std::sregex_iterator(said.report.begin(), said.report.end(), message);
         it != std::sregex_iterator(); ++it) {
      messages += (*it)[1].str() + "\n";
    }
    std::string all = said.help + said.usage_error + said.failures_and_summary + messages +
                      said.dest_error + said.progress;
    for (size_t at; (at = all.find(tmp_.Str())) != std::string::npos;) {
      all.replace(at, tmp_.Str().size(), "");
    }
    return all;
  }
};

// The words of a text: runs of three or more ASCII letters, in lower case.
std::set<std::string> WordsOf(const std::string& text) {
  std::set<std::string> words;
  const std::regex word("[A-Za-z]{3,}");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
       it != std::sregex_iterator(); ++it) {
    std::string w = it->str();
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    words.insert(w);
  }
  return words;
}

// Whether the UTF-8 text holds a kana or a CJK character (U+3000..U+9FFF,
// U+FF00..U+FFEF: the first byte of their UTF-8 forms is E3..E9 or EF BC..EF BF).
bool HasJapanese(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if ((c >= 0xE3 && c <= 0xE9) || (c == 0xEF && next >= 0xBC && next <= 0xBF)) return true;
  }
  return false;
}

// Names that a Japanese text keeps as they are: options and their keywords,
// operands, formats, libraries, signals and variables, the program's name.
const std::set<std::string> kNames = {
    "pixlette", "batch", "originals", "dest", "file", "name", "text", "size", "wxh", "jpeg", "jpg",
    "heic", "heif", "hif", "avif", "webp", "png", "exif", "xmp", "iptc", "icc", "gps", "srgb",
    "rgb", "adobe", "display", "cmyk", "lanczos", "nearest", "none", "keep", "public", "json",
    "libjpeg", "libwebp", "libheif", "aom", "level", "find", "print", "nul", "sigint", "sigterm",
    "language", "all", "messages", "lang", "rrggbb", "ffffff", "tny", "tnyimg", "img", "config",
    "ini", "help", "version", "list", "sets", "set", "from", "null", "recursive", "update", "shard",
    "report", "jobs", "max", "memory", "quiet", "verbose", "prefix", "quality", "format", "crop",
    "background", "metadata", "auto", "orient", "resample", "smooth", "formats", "window", "width",
    "height", "settings", "option", "files", "org", "jxl", "tif", "tiff", "gif",
    // camera RAW and its files' extensions
    "raw", "dng", "crw", "nef", "nrw", "arw", "srf", "raf", "orf", "rwl", "pef", "srw", "fff",
    "iiq", "erf", "mef", "mos", "mrw", "kdc", "dcr",
    // --thumbnail-cache, its sizes, the cache's folder and the programs that read it.
    "thumbnail", "cache", "normal", "large", "xdg", "home", "thumbnails", "gnome", "thunar", "gio"};

TEST_F(Languages, TheLocaleSaysWhichAndEveryTextIsInIt) {
  // Character widths as a terminal counts them.
  ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
  struct Case {
    std::vector<std::string> variables;
    Language language;
  };
  const Case cases[] = {
      {{}, Language::kEnglish},
      {{"LANG=C"}, Language::kEnglish},
      {{"LANG=en_US.UTF-8"}, Language::kEnglish},
      {{"LANG=ja_JP.UTF-8"}, Language::kJapanese},
      {{"LC_ALL=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, Language::kJapanese},
      {{"LC_MESSAGES=ja_JP.UTF-8", "LANG=en_US.UTF-8"}, Language::kJapanese},
      {{"LC_ALL=en_US.UTF-8", "LANG=ja_JP.UTF-8"}, Language::kEnglish},
      // LANGUAGE, a list of languages, counts where the locale is not C.
      {{"LANG=en_US.UTF-8", "LANGUAGE=ja"}, Language::kJapanese},
      {{"LANG=en_US.UTF-8", "LANGUAGE=fr:ja"}, Language::kJapanese},
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=en"}, Language::kEnglish},
      {{"LANG=C", "LANGUAGE=ja"}, Language::kEnglish},
  };
  const std::string o = org_.string();
  const std::set<std::string> english_words = WordsOf(Texts(SayAll({"LC_ALL=C"})));
  ASSERT_GT(english_words.size(), 100u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.variables));
    const Said said = SayAll(c.variables);
    const bool japanese = c.language == Language::kJapanese;
    // A few texts of each kind, as they stand.
    EXPECT_TRUE(said.help.starts_with(japanese
                                          ? "使い方: pixlette-batch [オプション]... ORIGINALS [DEST]\n"
                                          : "Usage: pixlette-batch [OPTION]... ORIGINALS [DEST]\n"))
        << said.help;
    // Each line of the help within 80 columns, Japanese characters taking two.
    for (size_t start = 0, end; (end = said.help.find('\n', start)) != std::string::npos;
         start = end + 1) {
      const std::string line = said.help.substr(start, end - start);
      EXPECT_EQ(cli::FitToColumns(line, 80), line) << "wider than 80 columns: " << line;
    }
    EXPECT_EQ(said.usage_error,
              japanese ? "pixlette-batch: --width: 幅は 1 から 8192 までです。'0' ではありません\n"
                         "詳しくは 'pixlette-batch --help' を見てください。\n"
                       : "pixlette-batch: --width: the width must be 1 to 8192, not '0'\n"
                         "Try 'pixlette-batch --help' for more information.\n");
    const std::string failure =
        japanese ? "名前は JPEG ファイルですが、先頭のバイト（01 02 03 04 05 06 07 08）は Pixlette "
                   "の知らない形式です"
                 : "not a JPEG file, as its name says: its first bytes (01 02 03 04 05 06 07 08) "
                   "are of no format Pixlette knows";
    EXPECT_EQ(said.failures_and_summary,
              japanese ? o + "/b.JPG: " + failure + "\n" + o +
                             "/d.JPG: 読めないメタデータを省きました: EXIF\n" + o +
                             "/e.JPG: ファイルが途中で切れています: 読めた部分からサムネールを作成しました\n"
                             "サムネール 3 枚を書き出しました（1 枚は警告あり）、1 件は飛ばしました、"
                             "1 件は失敗\n"
                             "（名前が *.JPG でない画像 1 件を飛ばしました。--all-formats で含めます）\n"
                       : o + "/b.JPG: " + failure + "\n" + o +
                             "/d.JPG: unreadable metadata left out: EXIF\n" + o +
                             "/e.JPG: the file is cut short: its thumbnail was made of the part "
                             "that could be read\n"
                             "3 thumbnails written (1 with a warning), 1 skipped, 1 failed\n"
                             "(1 picture not named *.JPG was passed over: --all-formats takes it)\n");
    // The report's message is the failure's words; its fields are the same
    // in every language.
    std::string in_json = failure;  // its quotes escaped
    for (size_t at = 0; (at = in_json.find('"', at)) != std::string::npos; at += 2) {
      in_json.insert(at, "\\");
    }
    EXPECT_NE(said.report.find("\"status\":\"failed\",\"error\":\"EJPEG\",\"message\":\"" +
                               in_json + "\"}"),
              std::string::npos)
        << said.report;
    EXPECT_NE(said.report.find("\"status\":\"skipped\",\"reason\":\"other format\""),
              std::string::npos)
        << said.report;
    EXPECT_NE(said.report.find("\"warning\":\"cut short\",\"message\":\"" +
                               std::string(japanese ? "ファイルが途中で切れています" : "the file is cut short")),
              std::string::npos)
        << said.report;
    EXPECT_NE(said.report.find("{\"summary\":{\"written\":3,\"up_to_date\":0,\"skipped\":1,"
                               "\"failed\":1,\"seconds\":"),
              std::string::npos)
        << said.report;
    EXPECT_EQ(said.dest_error, "pixlette-batch: " + (tmp_.Path() / "none").string() + ": " +
                                   (japanese ? "そのファイルもフォルダーもありません\n"
                                             : "no such file or folder\n"));
    EXPECT_NE(said.progress.find(japanese ? "-- 枚/秒  残り --:--  a.JPG"
                                          : "-- photos/s  --:-- left  a.JPG"),
              std::string::npos)
        << said.progress;

    // And nothing of the other language anywhere.
    const std::string texts = Texts(said);
    if (japanese) {
      std::vector<std::string> english;
      for (const std::string& word : WordsOf(texts)) {
        if (english_words.contains(word) && !kNames.contains(word)) english.push_back(word);
      }
      EXPECT_TRUE(english.empty()) << testing::PrintToString(english) << " in:\n" << texts;
    } else {
      EXPECT_FALSE(HasJapanese(texts)) << texts;
    }
  }
}

}  // namespace
}  // namespace pixlette
