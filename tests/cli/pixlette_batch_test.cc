// Runs the built pixlette-batch on temporary folders.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "batch/window_batch.h"
#include "formats/jpeg_encoder.h"
#include "tests/cli/run_batch.h"
#include "tests/core/batch_originals.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::FilesIn;
using test::ReadFile;
using test::SizeOf;
using test::TempDir;

using test::kCannotCountPermissions;
using test::Output;
using test::Result;
using test::RunBatchBinary;

class PixletteBatch : public test::BatchFolders {
 protected:
  PixletteBatch() : BatchFolders("org", "dest") {}
};

// A first run with no option: every picture of the folder (not its other
// files), beside the originals, each smooth, upright and in sRGB: the files
// of --smooth --auto-orient --all-formats, and not the window's.
TEST_F(PixletteBatch, DefaultsAreSmoothUprightAndOfEveryFormat) {
  const std::vector<uint8_t> sideways = test::SpliceAfterSoi(
      EncodeJpeg(test::QuartersImage(400, 300, {0, 80, 160, 240}), 95),
      test::ExifSegment(test::TiffBlock(false, {{0x0112, 3, 1, 6}})));
  test::WriteFile(org_ / "side.JPG", std::string(sideways.begin(), sideways.end()));
  AddOriginal("b.jpg", "batch-48x64.jpg");  // the names' case does not count
  AddOriginal("c.jpeg", "adobe_rgb_patch.jpg");
  AddOriginal("d.png", "png_exif6.png");
  AddOriginal("e.txt");  // not a picture's name: not listed
  fs::create_directory(org_ / "folder.JPG");

  const auto made_with = [&](const std::vector<std::string>& options) {
    const fs::path out = tmp_.MakeDir("with" + std::to_string(options.size()));
    std::vector<std::string> args = options;
    args.insert(args.end(), {org_.string(), out.string()});
    const Result run = RunBatchBinary(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return FilesIn(out);
  };
  const auto same_options = made_with({"--smooth", "--auto-orient", "--all-formats"});
  // --window is the window's batch, which lists *.JPG only and never turns.
  const auto window = made_with({"--window"});
  BatchRequest request{org_.string(), tmp_.MakeDir("core").string(), "tny", 80, "128", "128",
                       {{"b.jpg", true}, {"side.JPG", true}}};
  ASSERT_EQ(RunBatch(request), 2);
  EXPECT_TRUE(window == FilesIn(request.thumbnails_dir)) << "--window differs from the window";

  const Result r = RunBatchBinary({org_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "4 thumbnails written, 0 failed\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(SizeOf(org_ / "tnyside.JPG"), (ThumbSize{96, 128}));  // upright
  EXPECT_EQ(SizeOf(org_ / "tnyb.jpg"), (ThumbSize{96, 128}));
  EXPECT_EQ(SizeOf(org_ / "tnyc.jpeg"), (ThumbSize{128, 96}));
  EXPECT_TRUE(fs::exists(org_ / "tnyd.jpg"));
  EXPECT_FALSE(fs::exists(org_ / "tnye.txt"));
  auto by_default = FilesIn(org_);
  for (const char* original : {"side.JPG", "b.jpg", "c.jpeg", "d.png", "e.txt"}) {
    by_default.erase(original);
  }
  by_default.erase("folder.JPG");
  EXPECT_TRUE(by_default == same_options);
  EXPECT_NE(window.at("tnyside.JPG"), by_default.at("tnyside.JPG"));
  EXPECT_NE(window.at("tnyb.jpg"), by_default.at("tnyb.jpg"));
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
    const Result r =
        RunBatchBinary({"--window", "--jobs", jobs, "--prefix", "t-", "--quality", "57", "--width",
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
      const Result r = RunBatchBinary({"--window", "--jobs", jobs, folder.string()});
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
    EXPECT_EQ(r.err, (org_ / "b.JPG").string() +
                         ": not a JPEG file, as its name says, but text beginning \"not a JPEG "
                         "image\"\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(FilesIn(dest_).size(), 2u);
    EXPECT_TRUE(fs::exists(dest_ / "tnya.JPG") && fs::exists(dest_ / "tnyd.JPG"));
  }
}

// A camera RAW file that crashes LibRaw fails alone: LibRaw runs in a
// process of its own, and the thumbnails of the other files are written.
TEST_F(PixletteBatch, ARawFileThatCrashesLibrawFailsAndTheRunGoesOn) {
  AddOriginal("a.JPG");
  AddOriginal("b.3FR", "raw_crashes_libraw.tif");
  AddOriginal("c.DNG", "raw_preview_exif6.dng");
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    const Result r = RunBatchBinary({"-j", jobs, org_.string(), dest_.string()});
    EXPECT_TRUE(fs::exists(dest_ / "tnya.JPG"));
    EXPECT_TRUE(fs::exists(dest_ / "tnyc.jpg"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "2 thumbnails written, 1 failed\n");
    // (A build with sanitizers lets LibRaw's own last words through too.)
    const std::string failed = (org_ / "b.3FR").string() +
                               ": damaged or unreadable RAW data: LibRaw stopped on this file "
                               "(signal 6, SIGABRT)\n";
    EXPECT_TRUE(r.err.ends_with(failed)) << r.err;
    EXPECT_EQ(r.err.find(org_.string()), r.err.find(failed)) << r.err;
  }
}

// A JPEG file cut short still gives the thumbnail the window's batch makes
// of it (its lower part the decoder's grey, or blurred), and the run says so
// for that file: a line on standard error, a warning in its report object,
// a count in the summary. It is no failure: the exit status stays 0.
TEST_F(PixletteBatch, AJpegCutShortIsWrittenAndToldOf) {
  AddOriginal("cut.JPG", "truncated.jpg");
  AddOriginal("progressive.JPG", "truncated_progressive.jpg");
  AddOriginal("whole.JPG");
  BatchRequest request{org_.string(),
                       (tmp_.Path() / "window").string(),
                       "tny",
                       80,
                       "128",
                       "128",
                       {{"cut.JPG", true}, {"progressive.JPG", true}, {"whole.JPG", true}}};
  fs::create_directory(request.thumbnails_dir);
  ASSERT_EQ(RunBatch(request), 3);
  const std::string warning =
      ": the file is cut short: its thumbnail was made of the part that could be read\n";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--window"}, {"--window", "--smooth"}, {"--window", "--report", "json"}}) {
    SCOPED_TRACE(options.back());
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--jobs", "2", org_.string(), dest_.string()});
    const Result r = RunBatchBinary(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const bool json = options.size() == 3;
    const std::string summary = "3 thumbnails written (2 with warnings), 0 failed\n";
    const std::string told =
        json ? r.err.substr(0, r.err.size() - std::min(r.err.size(), summary.size())) : r.err;
    EXPECT_EQ(json ? r.err.substr(told.size()) : r.out, summary);
    // The two lines, in the order the jobs ended.
    const std::string cut = (org_ / "cut.JPG").string() + warning;
    const std::string progressive = (org_ / "progressive.JPG").string() + warning;
    EXPECT_TRUE(told == cut + progressive || told == progressive + cut) << told;
    if (json) {
      for (const char* name : {"cut.JPG", "progressive.JPG", "whole.JPG"}) {
        const size_t at = r.out.find("\"path\":\"" + (org_ / name).string() + "\"");
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_EQ(line.find("\"status\":\"written\"") != std::string::npos, true) << line;
        EXPECT_EQ(line.find(",\"warning\":\"cut short\",\"message\":\"the file is cut short") !=
                      std::string::npos,
                  std::string(name) != "whole.JPG")
            << line;
      }
    }
    if (options.size() == 1 || json) {
      EXPECT_TRUE(FilesIn(dest_) == FilesIn(request.thumbnails_dir))
          << "thumbnails differ from the window's batch's";
    }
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
    EXPECT_NE(r.err.find(path +
                         ": the thumbnail would replace the original itself: give a --prefix or "
                         "another DEST\n"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(FilesIn(org_), before);
}

// Any box up to 8192 x 8192, past the window's 400 x 300; a side past the
// bound is a usage error that names it, and nothing is written.
TEST_F(PixletteBatch, AnySizeUpToTheBoundAndAUsageErrorPastIt) {
  AddOriginal("a.JPG");  // 320 x 240
  struct Case {
    std::vector<std::string> size;
    ThumbSize made;
  };
  const Case cases[] = {
      {{"-s", "1024x1024"}, {1024, 768}},
      {{"--size", "800"}, {800, 600}},
      {{"--size=8192x100"}, {133, 100}},
      {{"--width", "1000", "--height", "1"}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.size));
    fs::remove_all(dest_);
    fs::create_directory(dest_);
    std::vector<std::string> args = c.size;
    args.insert(args.end(), {org_.string(), dest_.string()});
    const Result r = RunBatchBinary(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), c.made);
  }
  fs::remove_all(dest_);
  fs::create_directory(dest_);
  const Result past = RunBatchBinary({"--width", "0", "--size", "8193x8", org_.string(), dest_.string()});
  EXPECT_EQ(past.status, 2);
  EXPECT_EQ(past.err,
            "pixlette-batch: --size: the width must be 1 to 8192, not '8193'\n"
            "Try 'pixlette-batch --help' for more information.\n");
  EXPECT_TRUE(FilesIn(dest_).empty());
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
      {{"--width", "12 ", org}, "'12 ' is not a whole number"},
      {{"--height", "", org}, "'' is not a whole number"},
      {{"--height", "301000", org}, "--height: the height must be 1 to 8192, not '301000'"},
      {{"--quality", "high", org}, "'high' is not a whole number"},
      {{"--jobs", "0", org}, "--jobs needs 1 or more"},
      {{"--jobs", "two", org}, "'two' is not a whole number"},
      {{org, dest_.string(), "extra"}, "too many operands: 'extra'"},
      {{org, ""}, "DEST is empty"},
      {{"--max-memory", "0", org}, "--max-memory needs a size such as 512M or 2G, not '0'"},
      {{"--max-memory", "", org}, "not ''"},
      {{"--max-memory", "2X", org}, "not '2X'"},
      {{"--max-memory", "1GB", org}, "not '1GB'"},
      {{"--max-memory", "-1", org}, "not '-1'"},
      {{"--max-memory", "99999999999T", org}, "not '99999999999T'"},
      {{"--width", "\x1b[2J", org}, "'\\033[2J' is not a whole number"},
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

// A wrong DEST is told once, before any picture is read, instead of as a
// failure of every photo, and the run could not go on: a later try, once
// the folder is there, may succeed. A folder that takes no new file still
// takes thumbnails that are there and may be written: they are written in
// place.
TEST_F(PixletteBatch, ADestinationThatCannotTakeTheThumbnailsIsOneMessage) {
  AddOriginal("a.JPG");
  AddOriginal("b.JPG");
  const fs::path file = tmp_.Write("file");
  const fs::path locked = tmp_.MakeDir("locked");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    fs::path dest;
    std::string message;
  };
  const Case cases[] = {
      {tmp_.Path() / "missing", "no such file or folder"},
      {file, "not a folder"},
      {locked, "permission denied (the file's or a folder's permissions do not let this user in)"},
  };
  for (const Case& c : cases) {
    const Result r = RunBatchBinary({org_.string(), c.dest.string()}, Output::kFiles, true);
    if (r.status == kCannotCountPermissions) GTEST_SKIP() << "root cannot give up its power";
    EXPECT_EQ(r.status, 75) << c.dest;
    EXPECT_EQ(r.err, "pixlette-batch: " + c.dest.string() + ": " + c.message + "\n");
    EXPECT_EQ(r.out, "");
  }

  fs::permissions(locked, fs::perms::owner_all);
  test::WriteFile(locked / "tnya.JPG", "old");
  test::WriteFile(locked / "tnyb.JPG", "old");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const Result r = RunBatchBinary({org_.string(), locked.string()}, Output::kFiles, true);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SizeOf(locked / "tnya.JPG"), (ThumbSize{128, 96}));
  EXPECT_EQ(SizeOf(locked / "tnyb.JPG"), (ThumbSize{128, 96}));
}

// A report or summary lost to a full disk or a reader that went away is a
// run that could not keep what it made; a closed pipe is an error, not a
// signal that kills the program.
TEST_F(PixletteBatch, OutputThatCannotBeWrittenFailsTheRun) {
  AddOriginal("a.JPG");
  const std::string org = org_.string();
  const std::string dest = dest_.string();
  // A photo whose EXIF cannot be read: --verbose tells it on stderr.
  const fs::path bad_folder = tmp_.MakeDir("bad");
  const std::vector<uint8_t> damaged = test::SpliceAfterSoi(
      test::Bytes(ReadFile(DataFile("batch-320x240.jpg"))), test::ExifSegment({'M', 'M', 0, 42}));
  test::WriteFile(bad_folder / "bad.JPG", std::string(damaged.begin(), damaged.end()));
  const std::string bad = bad_folder.string();
  struct Case {
    Output output;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {Output::kStdoutFull, {org, dest}},
      {Output::kStderrFull, {"--verbose", "--quiet", "--metadata", "keep", bad, dest}},
      {Output::kStdoutClosedPipe, {org, dest}},
      {Output::kStdoutFull, {"--help"}},
  };
  for (const Case& c : cases) {
    const Result r = RunBatchBinary(c.args, c.output);
    EXPECT_EQ(r.status, 75) << static_cast<int>(c.output) << " " << c.args[0];
  }
  EXPECT_TRUE(fs::exists(dest_ / "tnya.JPG"));
}

// File names are the file system's bytes: whatever a terminal would act on
// is shown escaped, in the reports and in the progress line alike.
TEST_F(PixletteBatch, ControlCharactersInNamesAreShownEscaped) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const Case cases[] = {
      {"line\nbreak.JPG", "line\\nbreak.JPG"},
      {"tab\there.JPG", "tab\\there.JPG"},
      {"\x1b[31mred.JPG", "\\033[31mred.JPG"},
      {"bell\a\r\x7f.JPG", "bell\\007\\015\\177.JPG"},
      {"c1\xc2\x9b.JPG", "c1\\xc2\\x9b.JPG"},  // U+009B, a terminal's CSI
      {"sjis\x83\x65.JPG", "sjis\\x83e.JPG"},  // not UTF-8
      {"写真.JPG", "写真.JPG"},
  };
  for (const Case& c : cases) test::WriteFile(org_ / c.name, "not a JPEG image");

  const Result r = RunBatchBinary({"--jobs", "1", org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 1);
  for (const Case& c : cases) {
    EXPECT_NE(r.err.find((org_ / c.shown).string() + ": not a JPEG file, as its name says"),
              std::string::npos)
        << c.shown << " in " << r.err;
  }
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(std::size(cases)));
  EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end(), [](char c) {
    return (static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F;
  })) << r.err;

  // On a terminal the only escape sequences are the line's own.
  const Result shown =
      RunBatchBinary({"--jobs", "1", org_.string(), dest_.string()}, Output::kTerminal);
  EXPECT_NE(shown.err.find("\\033[31mred.JPG: "), std::string::npos) << shown.err;
  size_t own = 0;
  for (size_t at = shown.err.find("\x1b[K"); at != std::string::npos;
       at = shown.err.find("\x1b[K", at + 1)) {
    ++own;
  }
  EXPECT_EQ(static_cast<size_t>(std::count(shown.err.begin(), shown.err.end(), '\x1b')), own);
  EXPECT_EQ(shown.err.find("\xc2\x9b"), std::string::npos);
}

// A header that claims 64636 x 63461 pixels in a progressive file would take
// some 12 GB: it fails at once, like any unreadable picture, and the run goes
// on. --max-memory sets the limit for every picture.
TEST_F(PixletteBatch, PicturesPastTheMemoryLimitFailAndTheRunGoesOn) {
  AddOriginal("a.JPG");
  AddOriginal("huge.JPG", "huge_header_progressive.jpg");
  const RgbImage tall{16, 200, std::vector<uint8_t>(16 * 200 * 3, 0x80)};
  test::CjpegEncode(tmp_.Path(), "tall.jpg", tall, "-progressive");
  fs::copy_file(tmp_.Path() / "tall.jpg", org_ / "tall.JPG");

  // What each needs: its DCT coefficients, 2 bytes each, 64 a block.
  const auto failed = [&](const char* name, const std::string& needed, const std::string& limit,
                          const std::string& enough) {
    return (org_ / name).string() + ": too large to read: it needs " + needed +
           " of memory, more than the " + limit +
           " a picture may take (pixlette-batch's --max-memory " + enough + " reads it)\n";
  };
  const std::string huge_failed = failed("huge.JPG", "11.5G", "1.0G", "12G");
  const Result by_default = RunBatchBinary({"--jobs", "1", org_.string(), dest_.string()});
  EXPECT_EQ(by_default.status, 1);
  EXPECT_EQ(by_default.err, huge_failed);
  EXPECT_EQ(by_default.out, "2 thumbnails written, 1 failed\n");

  const fs::path small = tmp_.MakeDir("small");
  const Result limited =
      RunBatchBinary({"--jobs", "1", "--max-memory", "4k", org_.string(), small.string()});
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.err,
            failed("huge.JPG", "11.5G", "4K", "12G") + failed("tall.JPG", "10K", "4K", "10K"));
  EXPECT_EQ(FilesIn(small).size(), 1u);  // the baseline photo needs no whole-image buffer
}

TEST_F(PixletteBatch, OriginalsThatCannotBeListed) {
  const Result r = RunBatchBinary({(tmp_.Path() / "missing").string()});
  EXPECT_EQ(r.status, 75);
  EXPECT_EQ(r.err, "pixlette-batch: " + (tmp_.Path() / "missing").string() +
                       ": no such file or folder\n");
  EXPECT_EQ(r.out, "");
}

// Memory that runs out ends the run as any failure of the whole run does:
// one line and the status of a run that could not go on, never an abort.
// The list never ends, so the run cannot but run out of memory while it
// reads it.
TEST_F(PixletteBatch, RunningOutOfMemoryIsOneLineAndARunThatCouldNotGoOn) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  AddOriginal("a.JPG");
  const fs::path err = tmp_.Path() / "err";
  const std::string command =
      "yes '" + (org_ / "a.JPG").string() +
      "' | (ulimit -v 150000 && exec '" PIXLETTE_BATCH_BINARY "' --files-from - '" + org_.string() +
      "' '" + dest_.string() + "' 2>'" + err.string() + "')";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 75);
  const std::string told = ReadFile(err);
  EXPECT_EQ(told, "pixlette-batch: out of memory\n");
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_TRUE(FilesIn(dest_).empty());
}

TEST_F(PixletteBatch, EmptyFolderIsNoFailure) {
  const Result r = RunBatchBinary({org_.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0 thumbnails written, 0 failed\n");
}

TEST_F(PixletteBatch, AutoOrientStandsAPhotoStoredOnItsSide) {
  // A 400 x 300 photo whose EXIF block says it is to be turned a quarter
  // clockwise, beside one without EXIF.
  const std::vector<uint8_t> plain =
      EncodeJpeg(test::QuartersImage(400, 300, {0, 80, 160, 240}), 95);
  const std::vector<uint8_t> turned =
      test::SpliceAfterSoi(plain, test::ExifSegment(test::TiffBlock(false, {{0x0112, 3, 1, 6}})));
  test::WriteFile(org_ / "side.JPG", std::string(turned.begin(), turned.end()));
  AddOriginal("plain.JPG");
  // What the window writes: it never turns.
  const fs::path window = tmp_.MakeDir("window");
  ASSERT_EQ(RunBatch({org_.string(),
                      window.string(),
                      "tny",
                      80,
                      "128",
                      "128",
                      {{"plain.JPG", true}, {"side.JPG", true}}}),
            2);

  const Result as_stored =
      RunBatchBinary({"--window", "--auto-orient", "--no-auto-orient", org_.string(), dest_.string()});
  EXPECT_EQ(as_stored.status, 0) << as_stored.err;
  EXPECT_TRUE(FilesIn(dest_) == FilesIn(window)) << "without --auto-orient, the window's bytes";
  EXPECT_EQ(SizeOf(dest_ / "tnyside.JPG"), (ThumbSize{128, 96}));

  const fs::path upright = tmp_.MakeDir("upright");
  const Result r = RunBatchBinary({"--window", "--auto-orient", org_.string(), upright.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2 thumbnails written, 0 failed\n");
  EXPECT_EQ(ReadFile(upright / "tnyplain.JPG"), ReadFile(window / "tnyplain.JPG"))
      << "a photo without EXIF stays as stored";
  const PictureFile thumbnail = PictureFile::Load((upright / "tnyside.JPG").string());
  ASSERT_EQ((ThumbSize{thumbnail.Width(), thumbnail.Height()}), (ThumbSize{96, 128}));
  // Turned clockwise, the stored bottom left comes to the top left and the
  // stored top left to the top right.
  const RgbImage image = DecodeStretched(thumbnail, 96, 128);
  EXPECT_NEAR(test::GreyAt(image, 1, 1), 160, 12);
  EXPECT_NEAR(test::GreyAt(image, 94, 1), 0, 12);
  EXPECT_NEAR(test::GreyAt(image, 1, 126), 240, 12);
  EXPECT_NEAR(test::GreyAt(image, 94, 126), 80, 12);
}

// The smooth drawing keeps the default's sizes; --crop fills the box
// exactly, whatever the photo's shape, turned or not.
TEST_F(PixletteBatch, ResampleKeepsTheSizesAndCropFillsTheBox) {
  AddOriginal("wide.JPG");                      // 320 x 240
  AddOriginal("tall.JPG", "batch-48x64.jpg");   // 48 x 64, enlarged
  AddOriginal("thin.JPG", "batch-1000x5.jpg");  // 1000 x 5
  const std::vector<uint8_t> turned =
      test::SpliceAfterSoi(test::Bytes(ReadFile(DataFile("batch-320x240.jpg"))),
                           test::ExifSegment(test::TiffBlock(false, {{0x0112, 3, 1, 6}})));
  test::WriteFile(org_ / "side.JPG", std::string(turned.begin(), turned.end()));
  struct Case {
    std::vector<std::string> options;
    std::map<std::string, ThumbSize> sizes;
  };
  const std::map<std::string, ThumbSize> fitted = {{"tnywide.JPG", {128, 96}},
                                                   {"tnytall.JPG", {96, 128}},
                                                   {"tnythin.JPG", {128, 1}},
                                                   {"tnyside.JPG", {128, 96}}};
  const Case cases[] = {
      {{"--window"}, fitted},
      {{"--no-auto-orient", "--resample", "lanczos"}, fitted},
      {{"--no-auto-orient"}, fitted},
      {{"--crop", "--width", "100", "--height", "60"},
       {{"tnywide.JPG", {100, 60}},
        {"tnytall.JPG", {100, 60}},
        {"tnythin.JPG", {100, 60}},
        {"tnyside.JPG", {100, 60}}}},
      {{"--crop", "--width", "90"},
       {{"tnywide.JPG", {90, 128}},
        {"tnytall.JPG", {90, 128}},
        {"tnythin.JPG", {90, 128}},
        {"tnyside.JPG", {90, 128}}}},
      {{},
       {{"tnywide.JPG", {128, 96}},
        {"tnytall.JPG", {96, 128}},
        {"tnythin.JPG", {128, 1}},
        {"tnyside.JPG", {96, 128}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const fs::path out = tmp_.MakeDir("out" + std::to_string(&c - cases));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {org_.string(), out.string()});
    const Result r = RunBatchBinary(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const auto& [name, size] : c.sizes) EXPECT_EQ(SizeOf(out / name), size) << name;
  }
}

// An original whose EXIF block cannot be read still gets its thumbnail under
// --metadata; --verbose says what was left out, once, and nothing is said
// without it.
TEST_F(PixletteBatch, MetadataLeftOutIsToldOnlyWithVerbose) {
  AddOriginal("good.JPG", "metadata_mm.jpg");
  const std::vector<uint8_t> damaged = test::SpliceAfterSoi(
      test::Bytes(ReadFile(DataFile("batch-320x240.jpg"))), test::ExifSegment({'M', 'M', 0, 42}));
  test::WriteFile(org_ / "bad.JPG", std::string(damaged.begin(), damaged.end()));
  const Result quiet = RunBatchBinary({"--metadata", "keep", org_.string(), dest_.string()});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "2 thumbnails written, 0 failed\n");
  EXPECT_EQ(quiet.err, "");
  const Result told =
      RunBatchBinary({"--metadata=public", "--verbose", "--quiet", org_.string(), dest_.string()});
  EXPECT_EQ(told.status, 0) << told.err;
  EXPECT_EQ(told.out, "");
  EXPECT_EQ(told.err, (org_ / "bad.JPG").string() + ": unreadable metadata left out: EXIF\n");
  EXPECT_EQ(SizeOf(dest_ / "tnybad.JPG"), (ThumbSize{128, 96}));
}

// A flat patch of Adobe RGB (60, 170, 90), its profile over two markers:
// --to-srgb (and --smooth) show it as the sRGB colour it is, without it the
// samples are taken as they are.
TEST_F(PixletteBatch, ToSrgbConvertsThroughTheEmbeddedProfile) {
  AddOriginal("adobe.JPG", "adobe_rgb_patch.jpg");
  struct Case {
    std::vector<std::string> options;
    std::array<int, 3> colour;
  };
  const Case cases[] = {
      {{"--window"}, {60, 170, 90}},
      {{"--no-to-srgb"}, {60, 170, 90}},
      {{"--window", "--to-srgb"}, {0, 172, 84}},
      {{}, {0, 172, 84}},
      {{"--crop"}, {0, 172, 84}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const fs::path out = tmp_.MakeDir("out" + std::to_string(&c - cases));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--quality", "100", org_.string(), out.string()});
    const Result r = RunBatchBinary(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const PictureFile thumbnail = PictureFile::Load((out / "tnyadobe.JPG").string());
    const RgbImage image = DecodeStretched(thumbnail, thumbnail.Width(), thumbnail.Height());
    const uint8_t* p = &image.pixels[(64 * image.width + 64) * 3];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.colour[i], 3) << "sample " << i;
  }
}

TEST(PixletteBatchInfo, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const Result r = RunBatchBinary({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("Usage: pixlette-batch [OPTION]... ORIGINALS [DEST]\n")) << r.out;
    EXPECT_NE(r.out.find("--window"), std::string::npos);
    EXPECT_NE(r.out.find("--jobs N"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  for (const char* version : {"--version", "-V"}) {
    const Result r = RunBatchBinary({version});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Pixlette 1.1\n");
  }
}

// The progress line on a terminal: drawn from the first photo on, cut to
// the terminal's width, erased at the end; nothing of it when standard error
// is no terminal, with --quiet, or where a JSON report goes to the same
// terminal. Its timing is progress_test.cc's.
TEST_F(PixletteBatch, ProgressOnlyOnATerminalAndNotWhenQuiet) {
  AddOriginal("a.JPG");
  AddOriginal("b.JPG");
  const Result shown =
      RunBatchBinary({"--jobs", "1", org_.string(), dest_.string()}, Output::kTerminal);
  EXPECT_EQ(shown.status, 0);
  EXPECT_TRUE(shown.err.starts_with("\r[....................]  0/2  -- photos/s  --:-- left  a.JPG"
                                    "\x1b[K"))
      << shown.err;
  EXPECT_TRUE(shown.err.ends_with("\r\x1b[K")) << shown.err;  // erased at the end
  EXPECT_EQ(shown.out, "2 thumbnails written, 0 failed\n");
  // Every line drawn fits the terminal's 60 columns, one left free.
  for (size_t at = shown.err.find('\r'); at != std::string::npos;
       at = shown.err.find('\r', at + 1)) {
    const size_t end = shown.err.find("\x1b[K", at);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - at - 1, 59u);
  }

  const Result quiet =
      RunBatchBinary({"--quiet", org_.string(), dest_.string()}, Output::kTerminal);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");

  const Result piped = RunBatchBinary({org_.string(), dest_.string()});
  EXPECT_EQ(piped.err, "");

  // The report on the terminal, without a line tearing through it.
  const Result report =
      RunBatchBinary({"--report", "json", org_.string(), dest_.string()}, Output::kBothTerminal);
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.err.find("\r["), std::string::npos) << report.err;
  EXPECT_NE(report.err.find("\"status\":\"written\""), std::string::npos) << report.err;
  // The report to a file, the line on the terminal.
  const Result beside =
      RunBatchBinary({"--report", "json", org_.string(), dest_.string()}, Output::kTerminal);
  EXPECT_TRUE(beside.err.starts_with("\r[")) << beside.err;
  EXPECT_NE(beside.out.find("\"status\":\"written\""), std::string::npos) << beside.out;
}

// "前回使用したの設定" between brackets, in Shift-JIS, as the window writes it.
const std::string kDefaultSetHeader =
    "[\x91\x4f\x89\xf1\x8e\x67\x97\x70\x82\xb5\x82\xbd\x82\xcc\x90\xdd\x92\xe8]\r\n";

TEST_F(PixletteBatch, ASettingsSetGivesTheValuesTheCommandLineLeavesOpen) {
  AddOriginal("a.JPG");
  const fs::path ini = tmp_.Path() / "sets.ini";
  const std::string content = kDefaultSetHeader + "txtOrgDir=" + org_.string() +
                              "\r\ntxtNailDir=" + dest_.string() +
                              "\r\ntxtBefore=s_\r\nSpnQuality=250\r\ntxtSizeX=999\r\ntxtSizeY=" +
                              "60\r\n[Other]\r\ntxtBefore=o_\r\n";
  test::WriteFile(ini, content);

  const Result r = RunBatchBinary({"--settings-file", ini.string(), "--set", "前回使用したの設定"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The same file as the values given as options make, drawn as the window
  // draws with nothing checked in its options menu.
  const fs::path same = tmp_.MakeDir("same");
  ASSERT_EQ(RunBatchBinary({"--window", "--prefix", "s_", "--quality", "100", "--width", "999",
                            "--height", "60", org_.string(), same.string()})
                .status,
            0);
  EXPECT_EQ(SizeOf(dest_ / "s_a.JPG"), (ThumbSize{80, 60}));
  EXPECT_EQ(ReadFile(dest_ / "s_a.JPG"), ReadFile(same / "s_a.JPG"));

  // Options and folders given win; a folder given takes the destination with
  // it, as in the window. Set names are found without regard to case.
  const Result other = RunBatchBinary(
      {"--settings-file", ini.string(), "--set", "other", "--quality", "10", org_.string()});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(fs::exists(org_ / "o_a.JPG"));
  EXPECT_EQ(ReadFile(ini), content);  // only read
}

TEST_F(PixletteBatch, SettingsSetErrorsAreUsageErrorsNamingTheFile) {
  const fs::path ini = tmp_.Path() / "sets.ini";
  test::WriteFile(ini, "[bad]\r\nSpnQuality=abc\r\n[empty]\r\n");
  const std::string file = ini.string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--settings-file", file + ".none", "--set", "x"}, "no settings file " + file + ".none"},
      {{"--settings-file", file, "--set", "nope"}, "no settings set 'nope' in " + file},
      {{"--settings-file", file, "--set", "bad", org_.string()}, "'abc' is not a whole number"},
      {{"--settings-file", file, "--set", "empty"}, "missing ORIGINALS"},
      {{"--settings-file", file + ".none", "--list-sets"}, "no settings file " + file + ".none"},
      {{"--settings-file", file, "--list-sets", "--set", "bad"},
       "--list-sets takes no set and no folders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = RunBatchBinary(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pixlette-batch: " + c.message +
                         "\nTry 'pixlette-batch --help' for more information.\n");
  }
}

TEST_F(PixletteBatch, ListsTheSetsOfTheWindowsSettingsFile) {
  // A copy of the program with a settings file beside it, as the window
  // keeps it beside itself.
  const fs::path bin = tmp_.MakeDir("bin");
  fs::copy_file(PIXLETTE_BATCH_BINARY, bin / "pixlette-batch");
  test::WriteFile(bin / "Pixlette.ini", "[b]\r\n" + kDefaultSetHeader + "[a]\r\nx=1\r\n");
  const int status = std::system(
      ((bin / "pixlette-batch").string() + " --list-sets > " + (tmp_.Path() / "listed").string())
          .c_str());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFile(tmp_.Path() / "listed"), "b\n前回使用したの設定\na\n");
}

// Which files are originals and how each is read: with --no-all-formats the
// *.JPG files, as the window lists them, the other pictures counted as
// skipped; with --all-formats every picture's name; in either case a file is
// read as what its bytes hold, and a thumbnail of a name not ending in .jpg
// or .jpeg is named .jpg.
TEST_F(PixletteBatch, AllFormatsListsEveryPictureAndEachIsReadByItsBytes) {
  AddOriginal("a.JPG");
  AddOriginal("b.jpeg", "batch-48x64.jpg");
  AddOriginal("c.Png");                    // JPEG bytes under a PNG's name
  AddOriginal("d.txt");                    // no picture's name: never listed
  test::WriteFile(org_ / "e.webp", "");  // a name alone, no picture: skipped

  Result r = RunBatchBinary({"--no-all-formats", org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1 thumbnail written, 3 skipped, 0 failed\n"
            "(3 pictures not named *.JPG were passed over: --all-formats takes them)\n");

  fs::remove_all(dest_);
  fs::create_directory(dest_);
  r = RunBatchBinary({"--window", "--all-formats", org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 thumbnails written, 1 skipped, 0 failed\n");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : FilesIn(dest_)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"tnya.JPG", "tnyb.jpeg", "tnyc.jpg"}));
  EXPECT_EQ(ReadFile(dest_ / "tnyc.jpg"), ReadFile(dest_ / "tnya.JPG"));
  EXPECT_EQ(SizeOf(dest_ / "tnyb.jpeg"), (ThumbSize{96, 128}));

  // A listed file is read by its bytes whatever its name.
  fs::remove_all(dest_);
  fs::create_directory(dest_);
  test::WriteFile(tmp_.Path() / "list", (org_ / "d.txt").string() + "\n");
  r = RunBatchBinary({"--no-all-formats", "--files-from", (tmp_.Path() / "list").string(),
                      org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(SizeOf(dest_ / "tnyd.jpg"), (ThumbSize{128, 96}));
}

// JPEG XL, TIFF and GIF originals are listed by --all-formats and named by
// the rule of every format beside JPEG: scan.tif gives tnyscan.jpg. A
// damaged one fails alone, in words that name its format.
TEST_F(PixletteBatch, JpegXlTiffAndGifOriginalsAreNamedByTheRule) {
  AddOriginal("scan.tif", "scan_lzw_64x48.tif");
  AddOriginal("print.TIFF", "scan_lzw_64x48.tif");
  AddOriginal("photo.jxl", "photo_lossy_64x48.jxl");
  AddOriginal("logo.Gif", "palette_64x48.gif");
  test::WriteFile(org_ / "cut.tif", ReadFile(test::DataFile("scan_lzw_64x48.tif")).substr(0, 5000));

  const Result r = RunBatchBinary({"--all-formats", "--quiet", org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.rfind((org_ / "cut.tif").string() + ": damaged or unreadable TIFF data: ", 0), 0u)
      << r.err;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : FilesIn(dest_)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"tnylogo.jpg", "tnyphoto.jpg", "tnyprint.jpg",
                                             "tnyscan.jpg"}));
  for (const std::string& name : names) EXPECT_EQ(SizeOf(dest_ / name), (ThumbSize{128, 96})) << name;
}

// Two originals whose thumbnails would have one name: the first listed has
// it, the second fails naming both, and neither thumbnail is overwritten.
TEST_F(PixletteBatch, TwoOriginalsNeverShareOneThumbnail) {
  AddOriginal("a.jpg");
  AddOriginal("a.PNG", "batch-48x64.jpg");
  AddOriginal("b.heic", "batch-48x64.jpg");
  for (const char* update : {"--quiet", "--update"}) {
    SCOPED_TRACE(update);
    const Result r = RunBatchBinary({update, org_.string(), dest_.string()});
    EXPECT_EQ(r.status, 1);
    const std::string output = (dest_ / "tnya.jpg").string();
    EXPECT_EQ(r.err, (org_ / "a.PNG").string() + ": its thumbnail would be " + output +
                         ", which is the thumbnail of " + (org_ / "a.jpg").string() +
                         ", listed before it\n");
    EXPECT_EQ(SizeOf(dest_ / "tnya.jpg"), (ThumbSize{128, 96}));
    EXPECT_EQ(SizeOf(dest_ / "tnyb.jpg"), (ThumbSize{96, 128}));
  }
}

// The window's batch with its options menu's items checked writes the very
// bytes pixlette-batch writes with the same options: the orientation, the
// colour profile, the crop, a PNG under every format.
TEST_F(PixletteBatch, TheWindowsOptionsWriteWhatTheSameOptionsWriteHere) {
  const std::vector<uint8_t> sideways = test::SpliceAfterSoi(
      EncodeJpeg(test::QuartersImage(400, 300, {0, 80, 160, 240}), 95),
      test::ExifSegment(test::TiffBlock(false, {{0x0112, 3, 1, 6}})));
  test::WriteFile(org_ / "a.JPG", std::string(sideways.begin(), sideways.end()));
  AddOriginal("b.JPG", "adobe_rgb_patch.jpg");
  AddOriginal("c.JPG", "progressive.jpg");
  AddOriginal("d.JPG", "batch-1000x5.jpg");
  AddOriginal("e.png", "png_exif6.png");
  struct Case {
    std::vector<std::string> options;
    bool auto_orient;
    DrawOptions draw;
    bool every_format;
  };
  const DrawOptions smooth{Resample::kLanczos, true, false};
  const DrawOptions cropped{Resample::kNearest, false, true};
  const DrawOptions all{Resample::kLanczos, true, true};
  const std::vector<Case> cases = {
      {{"--window"}, false, {}, false},
      {{"--window", "--smooth"}, false, smooth, false},
      {{"--window", "--auto-orient"}, true, {}, false},
      {{"--window", "--crop"}, false, cropped, false},
      {{"--no-all-formats", "--crop"}, true, all, false},
      {{"--window", "--all-formats"}, false, {}, true},
      {{"--crop"}, true, all, true},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::PrintToString(c.options));
    BatchRequest request{org_.string(), tmp_.MakeDir("window" + std::to_string(i)).string(),
                         "tny", 75, "100", "90", {}};
    request.auto_orient = c.auto_orient;
    request.draw = c.draw;
    request.every_format = c.every_format;
    for (const char* name : {"a.JPG", "b.JPG", "c.JPG", "d.JPG", "e.png"}) {
      if (c.every_format || std::string(name).ends_with(".JPG")) request.entries.push_back({name, true});
    }
    ASSERT_EQ(RunBatch(request), static_cast<int>(request.entries.size()));
    const fs::path out = tmp_.MakeDir("batch" + std::to_string(i));
    std::vector<std::string> args = c.options;
    for (const char* arg : {"--quality", "75", "--width", "100", "--height", "90"}) args.push_back(arg);
    args.push_back(org_.string());
    args.push_back(out.string());
    const Result r = RunBatchBinary(args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto window = FilesIn(request.thumbnails_dir);
    EXPECT_EQ(window.size(), request.entries.size());
    EXPECT_TRUE(FilesIn(out) == window) << "thumbnails differ from the window's";
  }
}

// A set's options menu keys are options of the run; those given, on or off,
// win.
TEST_F(PixletteBatch, ASettingsSetsOptionsStandForThoseNotGiven) {
  const std::vector<uint8_t> sideways = test::SpliceAfterSoi(
      EncodeJpeg(test::QuartersImage(400, 300, {0, 80, 160, 240}), 95),
      test::ExifSegment(test::TiffBlock(false, {{0x0112, 3, 1, 6}})));
  test::WriteFile(org_ / "a.JPG", std::string(sideways.begin(), sideways.end()));
  AddOriginal("b.png", "png_rgba8.png");
  const fs::path ini = tmp_.Path() / "sets.ini";
  test::WriteFile(ini, "[all]\r\nSmooth1=1\r\nAutoOrient1=1\r\nCrop1=1\r\nAllFormats1=1\r\n"
                       "[none]\r\ntxtBefore=tny\r\n[off]\r\nSmooth1=0\r\nCrop1=0\r\n");
  struct Case {
    std::vector<std::string> with_set;
    std::vector<std::string> same_options;
  };
  // A set with nothing checked draws as the window, not as pixlette-batch's
  // defaults.
  const std::vector<Case> cases = {
      {{"--set", "all"}, {"--crop"}},
      {{"--set", "none"}, {"--window"}},
      {{"--set", "off"}, {"--window"}},
      {{"--set", "none", "--crop"}, {"--window", "--crop"}},
      {{"--set", "all", "--resample", "nearest"}, {"--resample", "nearest", "--crop"}},
      {{"--set", "all", "--no-smooth", "--no-crop"}, {"--no-smooth"}},
      {{"--set", "all", "--no-to-srgb", "--no-auto-orient", "--no-all-formats"},
       {"--window", "--resample", "lanczos", "--crop"}},
      {{"--set", "none", "--smooth", "--auto-orient", "--all-formats"}, {}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::PrintToString(c.with_set));
    const fs::path from_set = tmp_.MakeDir("set" + std::to_string(i));
    const fs::path given = tmp_.MakeDir("given" + std::to_string(i));
    std::vector<std::string> args = {"--settings-file", ini.string()};
    args.insert(args.end(), c.with_set.begin(), c.with_set.end());
    args.push_back(org_.string());
    args.push_back(from_set.string());
    const Result r = RunBatchBinary(args);
    EXPECT_EQ(r.status, 0) << r.err;
    args = c.same_options;
    args.push_back(org_.string());
    args.push_back(given.string());
    ASSERT_EQ(RunBatchBinary(args).status, 0);
    EXPECT_FALSE(FilesIn(from_set).empty());
    EXPECT_TRUE(FilesIn(from_set) == FilesIn(given)) << "the set's options are not those options";
  }
}

}  // namespace
}  // namespace pixlette
