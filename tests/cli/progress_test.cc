// The progress line in-process, on a clock the test turns: what it shows,
// how often it is redrawn, how it makes room for a report and how it ends.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pixlette::cli {
namespace {

double now = 0;
double TestClock() { return now; }

// The progress line's output, written to memory.
class Captured {
 public:
  Captured() : file_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* File() const { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(Progress, ShowsTheBarTheCountTheRateAndTheTimeLeft) {
  now = 100;
  Captured out;
  Progress progress(out.File(), 20, true, &TestClock, 200);
  EXPECT_EQ(progress.Line(), "[....................]  0/20  -- photos/s  --:-- left  ");
  progress.Started("IMG_0001.JPG");
  EXPECT_EQ(progress.Line(), "[....................]  0/20  -- photos/s  --:-- left  IMG_0001.JPG");
  now = 110;
  for (int i = 0; i < 5; ++i) progress.Finished();
  // 5 of 20 in 10 s: 0.5 a second, 15 more take 30 s.
  EXPECT_EQ(progress.Line(), "[#####...............]  5/20  0.5 photos/s  0:30 left  IMG_0001.JPG");
  now = 111;
  for (int i = 0; i < 15; ++i) progress.Finished();
  EXPECT_EQ(progress.Line(), "[####################]  20/20  1.8 photos/s  0:00 left  IMG_0001.JPG");
}

TEST(Progress, RedrawsAtMostTenTimesASecondAndErasesItselfAtTheEnd) {
  now = 0;
  Captured out;
  {
    Progress progress(out.File(), 10000, true, &TestClock, 80);
    // 10,000 photos in 2 s: drawn at the first and then every 0.1 s.
    for (int i = 0; i < 10000; ++i) {
      now = i * 0.0002;
      progress.Started("a.JPG");
      progress.Finished();
    }
    EXPECT_GE(progress.Draws(), 19u);
    EXPECT_LE(progress.Draws(), 21u);
    EXPECT_EQ(Count(out.Text(), "\r["), progress.Draws());
  }
  EXPECT_TRUE(out.Text().ends_with("\r\x1b[K"));
}

TEST(Progress, AReportGoesAboveTheLineWhichComesBackAtTheNextRedraw) {
  now = 0;
  Captured out;
  Progress progress(out.File(), 2, true, &TestClock, 80);
  progress.Started("a.JPG");
  progress.Report("a.JPG: broken\x1b[2J");
  now = 1;
  progress.Finished();
  const std::string text = out.Text();
  // Drawn, erased for the report (its controls escaped), drawn again.
  const size_t report = text.find("\r\x1b[Ka.JPG: broken\\033[2J\n");
  ASSERT_NE(report, std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("\r[....................]  0/2  ")) << text;
  EXPECT_NE(text.find("\r[##########..........]  1/2  ", report), std::string::npos) << text;
}

TEST(Progress, IsCutToTheTerminalsWidthAndNotShownWhenNotAsked) {
  ASSERT_TRUE(std::setlocale(LC_CTYPE, "C.UTF-8"));
  now = 0;
  Captured out;
  {
    Progress progress(out.File(), 3, true, &TestClock, 60);
    progress.Started("ab写真/とても長いフォルダーの名前/IMG_0001.JPG");
  }
  const std::string text = out.Text();
  const std::string line = text.substr(1, text.find("\x1b[K") - 1);
  // One column is kept free, and a character is never cut in two: after
  // "ab写" one column is left, too narrow for "真".
  EXPECT_TRUE(line.ends_with("  ab写")) << line;
  EXPECT_EQ(FitToColumns(line + "x", 59), line + "x");
  EXPECT_NE(FitToColumns(line + "xy", 59), line + "xy");

  Captured hidden;
  {
    Progress progress(hidden.File(), 3, false, &TestClock, 60);
    progress.Started("a.JPG");
    progress.Finished();
  }
  EXPECT_EQ(hidden.Text(), "");
}

TEST(Progress, TimeLeftAsAClockReads) {
  const std::pair<double, const char*> cases[] = {
      {0, "0:00"},    {0.2, "0:01"},      {59, "0:59"},       {60, "1:00"},
      {61.5, "1:02"}, {3599, "59:59"},    {3600, "1:00:00"}, {3725, "1:02:05"},
      {-3, "0:00"},   {360000, "100:00:00"},
  };
  for (const auto& [seconds, shown] : cases) EXPECT_EQ(ClockTime(seconds), shown) << seconds;
}

TEST(EscapeControls, WritesOutWhatATerminalWouldActOn) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain 写真.JPG", "plain 写真.JPG"}, {"a\nb\tc", "a\\nb\\tc"},
      {"\x1b[31m", "\\033[31m"},             {"\x7f", "\\177"},
      {"c1\xc2\x9b", "c1\\xc2\\x9b"},         {"sjis\x83\x65", "sjis\\x83e"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(EscapeControls(text), shown);
}

}  // namespace
}  // namespace pixlette::cli
