// Runs the built pixlette-batch on temporary folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/core/test_support.h"
#include "thumbnail/batch.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::ReadFile;
using test::TempDir;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the binary with args; stdout and stderr are captured in files, or
// stderr is a terminal of `columns` columns when on_terminal.
Result RunBatchBinary(const std::vector<std::string>& args, bool on_terminal = false) {
  TempDir capture;
  const std::string out_path = capture.Str() + "/out";
  const std::string err_path = capture.Str() + "/err";
  int master = -1;
  int slave = -1;
  if (on_terminal) {
    struct winsize size {};
    size.ws_col = 60;
    size.ws_row = 24;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty failed";
      return {};
    }
  }
  std::vector<char*> argv;
  std::string binary = PIXLETTE_BATCH_BINARY;
  argv.push_back(binary.data());
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err =
        on_terminal ? slave : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (master >= 0) close(master);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Result result;
  if (on_terminal) {
    close(slave);
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n > 0) {
        result.err.append(buffer, n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child has closed its side
      }
    }
    close(master);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out_path);
  if (!on_terminal) result.err = ReadFile(err_path);
  return result;
}

ThumbSize SizeOf(const fs::path& path) {
  const Picture picture = Picture::Load(path.string());
  return {picture.Width(), picture.Height()};
}

std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    files[entry.path().filename()] = ReadFile(entry.path());
  }
  return files;
}

class PixletteBatch : public ::testing::Test {
 protected:
  PixletteBatch() : org_(tmp_.MakeDir("org")), dest_(tmp_.MakeDir("dest")) {}

  void AddOriginal(const std::string& name, const std::string& fixture = "batch-320x240.jpg") {
    fs::copy_file(DataFile(fixture), org_ / name);
  }

  TempDir tmp_;
  fs::path org_;
  fs::path dest_;
};

TEST_F(PixletteBatch, DefaultsWriteBesideTheOriginals) {
  AddOriginal("a.JPG");
  AddOriginal("b.jpg", "batch-48x64.jpg");  // the mask ignores case
  AddOriginal("c.jpeg");                    // not listed
  fs::create_directory(org_ / "folder.JPG");
  const Result r = RunBatchBinary({org_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 thumbnails written, 0 failed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(SizeOf(org_ / "tnya.JPG"), (ThumbSize{128, 96}));
  EXPECT_EQ(SizeOf(org_ / "tnyb.jpg"), (ThumbSize{96, 128}));
  EXPECT_FALSE(fs::exists(org_ / "tnyc.jpeg"));
}

TEST_F(PixletteBatch, OptionsAndDestination) {
  AddOriginal("a.JPG");
  const Result r = RunBatchBinary({"--prefix", "p_", "--width", "64", "--height=300",
                                   "--quality=50", org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(FilesIn(dest_).size(), 1u);
  EXPECT_EQ(SizeOf(dest_ / "p_a.JPG"), (ThumbSize{64, 48}));
}

TEST_F(PixletteBatch, WritesWhatTheWindowsBatchWritesForAnyNumberOfJobs) {
  const char* names[] = {"a.JPG", "b.JPG", "c.JPG", "d.JPG", "e.JPG", "\xff\xfe name.JPG"};
  const char* fixtures[] = {"batch-320x240.jpg", "batch-48x64.jpg", "batch-1000x5.jpg"};
  BatchRequest request{org_.string(), (tmp_.Path() / "core").string(), "t-", 57, "100", "90", {}};
  for (size_t i = 0; i < std::size(names); ++i) {
    AddOriginal(names[i], fixtures[i % std::size(fixtures)]);
    request.entries.push_back({names[i], true});
  }
  fs::create_directory(request.thumbnails_dir);
  ASSERT_EQ(RunBatch(request), 6);
  const auto expected = FilesIn(request.thumbnails_dir);
  ASSERT_EQ(expected.size(), 6u);

  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const fs::path out = tmp_.MakeDir(std::string("jobs") + jobs);
    const Result r = RunBatchBinary({"--jobs", jobs, "--prefix", "t-", "--quality", "57", "--width",
                                     "100", "--height", "90", org_.string(), out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "6 thumbnails written, 0 failed\n");
    EXPECT_TRUE(FilesIn(out) == expected) << "thumbnails differ from the core batch's";
  }
}

// With the thumbnails beside the originals, a.JPG's thumbnail replaces the
// listed original tnya.JPG, which the walk one file at a time then reads.
// tnya.JPG is the larger file, so that several jobs would take it first.
TEST_F(PixletteBatch, AnOriginalThatAnEarlierThumbnailReplacesIsReadAfterIt) {
  struct Case {
    const char* what;
    const char* a;  // fixture of a.JPG, or nullptr for a file that fails
    int status;
    const char* summary;
  };
  const Case cases[] = {
      {"a.JPG succeeds: tnytnya.JPG is made from its thumbnail", "batch-48x64.jpg", 0,
       "2 thumbnails written, 0 failed\n"},
      {"a.JPG fails: tnytnya.JPG is made from the photograph on disk", nullptr, 1,
       "1 thumbnail written, 1 failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The core walk one file at a time gives the expected folder.
    const fs::path expected_dir = tmp_.MakeDir("expected");
    const auto lay_out = [&](const fs::path& folder) {
      if (c.a) {
        fs::copy_file(DataFile(c.a), folder / "a.JPG");
      } else {
        test::WriteFile(folder / "a.JPG", "not a JPEG image");
      }
      fs::copy_file(DataFile("batch-320x240.jpg"), folder / "tnya.JPG");
    };
    lay_out(expected_dir);
    BatchRequest request{expected_dir.string(),
                         expected_dir.string(),
                         "tny",
                         80,
                         "128",
                         "128",
                         {{"a.JPG", true}, {"tnya.JPG", true}}};
    if (c.a) {
      ASSERT_EQ(RunBatch(request), 2);
    } else {
      request.entries = {{"tnya.JPG", true}};  // the failing file writes nothing
      ASSERT_EQ(RunBatch(request), 1);
    }
    const auto expected = FilesIn(expected_dir);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(SizeOf(expected_dir / "tnytnya.JPG"),
              c.a ? (ThumbSize{96, 128}) : (ThumbSize{128, 96}));

    for (const char* jobs : {"1", "2", "4"}) {
      SCOPED_TRACE(jobs);
      const fs::path folder = tmp_.MakeDir(std::string("jobs") + jobs);
      lay_out(folder);
      const Result r = RunBatchBinary({"--jobs", jobs, folder.string()});
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(r.out, c.summary);
      EXPECT_TRUE(FilesIn(folder) == expected) << "thumbnails differ from the walk's in list order";
    }
    fs::remove_all(tmp_.Path() / "expected");
    for (const char* jobs : {"1", "2", "4"})
      fs::remove_all(tmp_.Path() / (std::string("jobs") + jobs));
  }
}

TEST_F(PixletteBatch, AFailingFileIsReportedAndTheRunGoesOn) {
  AddOriginal("a.JPG");
  test::WriteFile(org_ / "b.JPG", "not a JPEG image");
  test::WriteFile(org_ / "c.JPG", "");  // no picture: skipped, as in the window
  AddOriginal("d.JPG");
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    const Result r = RunBatchBinary({"-j", jobs, org_.string(), dest_.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2 thumbnails written, 1 skipped, 1 failed\n");
    EXPECT_TRUE(r.err.starts_with((org_ / "b.JPG").string() + ": JPEG エラー #")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(FilesIn(dest_).size(), 2u);
    EXPECT_TRUE(fs::exists(dest_ / "tnya.JPG") && fs::exists(dest_ / "tnyd.JPG"));
  }
}

TEST_F(PixletteBatch, OriginalsAreNeverOverwritten) {
  AddOriginal("a.JPG");
  AddOriginal("b.JPG", "batch-48x64.jpg");
  const auto before = FilesIn(org_);
  const Result r = RunBatchBinary({"--prefix", "", org_.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "0 thumbnails written, 2 failed\n");
  for (const char* name : {"a.JPG", "b.JPG"}) {
    const std::string path = (org_ / name).string();
    EXPECT_NE(r.err.find(path + ": ファイル " + path + " はオリジナル画像なので上書きできません\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(FilesIn(org_), before);
}

TEST_F(PixletteBatch, SizesOutOfRangeAreToldAndBounded) {
  AddOriginal("a.JPG");
  const Result r =
      RunBatchBinary({"--width", "0", "--height", "301", org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "pixlette-batch: Widthは400まで指定できます。\n"
            "pixlette-batch: Heightは300まで指定できます。\n");
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), (ThumbSize{400, 300}));
}

TEST_F(PixletteBatch, QualityIsClampedLikeTheSpinEdit) {
  AddOriginal("a.JPG");
  std::map<std::string, std::string> written;
  for (const char* quality : {"0", "1", "100", "500", "-3"}) {
    const fs::path out = tmp_.MakeDir(std::string("q") + quality);
    const Result r = RunBatchBinary({"--quality", quality, org_.string(), out.string()});
    EXPECT_EQ(r.status, 0) << quality << ": " << r.err;
    written[quality] = ReadFile(out / "tnya.JPG");
  }
  EXPECT_EQ(written["0"], written["1"]);
  EXPECT_EQ(written["-3"], written["1"]);
  EXPECT_EQ(written["500"], written["100"]);
  EXPECT_NE(written["1"], written["100"]);
}

TEST_F(PixletteBatch, UsageErrors) {
  AddOriginal("a.JPG");
  const std::string org = org_.string();
  struct Case {
    std::vector<std::string> args;
    std::string message;  // part of stderr
  };
  const Case cases[] = {
      {{}, "missing ORIGINALS"},
      {{"--bogus", org}, "unknown option '--bogus'"},
      {{"-x", org}, "unknown option '-x'"},
      {{org, "--width"}, "option '--width' needs a value"},
      {{"--width", "12 ", org}, "'12 ' は整数ではありません"},
      {{"--height", "", org}, "'' は整数ではありません"},
      {{"--quality", "high", org}, "'high' は整数ではありません"},
      {{"--jobs", "0", org}, "--jobs needs 1 or more"},
      {{"--jobs", "two", org}, "'two' は整数ではありません"},
      {{org, dest_.string(), "extra"}, "too many operands: 'extra'"},
  };
  for (const auto& c : cases) {
    const Result r = RunBatchBinary(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(FilesIn(org_).size(), 1u);  // nothing written
}

TEST_F(PixletteBatch, OriginalsThatCannotBeListed) {
  const Result r = RunBatchBinary({(tmp_.Path() / "missing").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "pixlette-batch: " + (tmp_.Path() / "missing").string() +
                       ": ファイルが見つかりません\n");
}

TEST_F(PixletteBatch, EmptyFolderIsNoFailure) {
  const Result r = RunBatchBinary({org_.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 thumbnails written, 0 failed\n");
}

TEST(PixletteBatchInfo, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const Result r = RunBatchBinary({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: pixlette-batch [OPTION]... ORIGINALS [DEST]\n")) << r.out;
    EXPECT_NE(r.out.find("--jobs N"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  for (const char* version : {"--version", "-V"}) {
    const Result r = RunBatchBinary({version});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Pixlette 1.1\n");
  }
}

TEST_F(PixletteBatch, ProgressOnlyOnATerminalAndNotWhenQuiet) {
  AddOriginal("a.JPG");
  AddOriginal("b.JPG");
  const Result shown = RunBatchBinary({"--jobs", "1", org_.string(), dest_.string()}, true);
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("\r0/2 a.JPG\x1b[K"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("\r2/2 b.JPG\x1b[K"), std::string::npos) << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;  // the line is cleared at the end
  EXPECT_EQ(shown.out, "2 thumbnails written, 0 failed\n");

  const Result quiet = RunBatchBinary({"--quiet", org_.string(), dest_.string()}, true);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");

  const Result piped = RunBatchBinary({org_.string(), dest_.string()});
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace pixlette
