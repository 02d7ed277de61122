// pixlette-batch over whole collections: --recursive, --update, --files-from
// and --report json, run as a user runs them, on temporary trees.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "batch/window_batch.h"
#include "collection/update_record.h"
#include "formats/picture_file.h"
#include "tests/core/batch_originals.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::ReadFile;
using test::SizeOf;
using test::TempDir;
using test::WriteFile;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the binary with args; stdin_text is what standard input holds, cwd the
// folder it starts in ("": the test's own); as_user takes away root's power
// over permission bits.
Result RunBatch(const std::vector<std::string>& args, const std::string& stdin_text = "",
                const std::string& cwd = "", bool as_user = false) {
  const TempDir capture;
  const std::string in = capture.Str() + "/in", out = capture.Str() + "/out",
                    err = capture.Str() + "/err";
  WriteFile(in, stdin_text);
  std::vector<std::string> copies(args);
  std::string binary = PIXLETTE_BATCH_BINARY;
  std::vector<char*> argv{binary.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT, 0600),
              e = open(err.c_str(), O_WRONLY | O_CREAT, 0600);
    if (i < 0 || o < 0 || e < 0 || dup2(i, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    if (as_user && geteuid() == 0 &&
        (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0)) {
      _exit(125);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
}

// Every regular file below a folder, by relative path, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    }
  }
  return files;
}

std::set<std::string> Names(const std::map<std::string, std::string>& files) {
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}

// Each report line as python's json module reads it, written back as
// "status|path|output|width|height|bytes|error|message" with the names' bytes
// as they were (os.fsencode undoes the surrogate escapes), one a NUL-ended
// record as the names may hold line breaks; the summary that ends the
// report as "summary|written|up_to_date|skipped|failed|exit_status".
std::vector<std::string> ParsedReport(const std::string& report) {
  const TempDir dir;
  WriteFile(dir.Path() / "report", report);
  const std::string script =
      "import json, os, sys\n"
      "out = sys.stdout.buffer\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    if 'summary' in o:\n"
      "        s = o['summary']\n"
      "        keys = ['written', 'up_to_date', 'skipped', 'failed', 'exit_status']\n"
      "        out.write(b'|'.join([b'summary'] + [str(s[k]).encode() for k in keys]) + b'\\0')\n"
      "        continue\n"
      "    b = lambda k: os.fsencode(o[k]) if k in o else b''\n"
      "    n = lambda k: str(o.get(k, '')).encode()\n"
      "    out.write(b'|'.join([n('status'), b('path'), b('output'), n('width'), n('height'),\n"
      "                         n('bytes'), n('error'), b('message')]) + b'\\0')\n";
  WriteFile(dir.Path() / "read.py", script);
  const std::string command =
      "python3 " + (dir.Path() / "read.py").string() + " " + (dir.Path() / "report").string();
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << "python3 could not read the report:\n" << report;
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class Collection : public test::BatchFolders {
 protected:
  Collection() : BatchFolders("photos", "thumbs") {}
};

TEST_F(Collection, RecursiveKeepsTheTreeAndLeavesOutHiddenLinkedAndDestFolders) {
  AddOriginal("a.JPG");
  AddOriginal("2024/05/b.jpg", "batch-48x64.jpg");
  AddOriginal("2024/05/notes.txt");
  AddOriginal("2024/.cache/c.JPG");
  AddOriginal("2024/day one/\xff name\n.JPG");
  fs::create_directory_symlink(org_, org_ / "2024/loop");  // not followed: no loop
  fs::create_directory_symlink(dest_, org_ / "to-thumbs");
  const Result r = RunBatch({"--recursive", org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 thumbnails written, 0 failed\n");
  const std::set<std::string> expected{"tnya.JPG", "2024/05/tnyb.jpg",
                                       "2024/day one/tny\xff name\n.JPG"};
  EXPECT_EQ(Names(FilesBelow(dest_)), expected);
  EXPECT_EQ(SizeOf(dest_ / "2024/05/tnyb.jpg"), (ThumbSize{96, 128}));
  EXPECT_FALSE(fs::exists(dest_ / "2024/.cache"));

  // The same tree with the thumbnails in a folder inside it, run twice: the
  // thumbnails of the first run are never taken for originals.
  const fs::path inner = tmp_.MakeDir("photos/2024/thumbs");
  for (int run = 0; run < 2; ++run) {
    const Result again = RunBatch({"-r", org_.string(), inner.string() + "/"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "3 thumbnails written, 0 failed\n");
  }
  EXPECT_EQ(Names(FilesBelow(inner)), expected);
}

TEST_F(Collection, AFolderThatCannotBeReadIsReportedAndTheRestIsMade) {
  AddOriginal("a.JPG");
  AddOriginal("locked/b.JPG");
  AddOriginal("open/c.JPG");
  fs::permissions(org_ / "locked", fs::perms::none);
  const Result r =
      RunBatch({"--recursive", org_.string(), dest_.string()}, "", "", /*as_user=*/true);
  fs::permissions(org_ / "locked", fs::perms::owner_all);
  if (r.status == 125) GTEST_SKIP() << "root cannot give up its power over permission bits here";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find((org_ / "locked").string() + ": "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "2 thumbnails written, 1 failed\n");
  EXPECT_EQ(Names(FilesBelow(dest_)), (std::set<std::string>{"tnya.JPG", "open/tnyc.JPG"}));
}

TEST_F(Collection, UpdateMakesOnlyWhatChangedAndNeverTouchesTheRest) {
  AddOriginal("a.JPG");
  const fs::path b = AddOriginal("sub/b.JPG", "batch-48x64.jpg");
  AddOriginal("sub/c.JPG", "batch-1000x5.jpg");
  const std::vector<std::string> update{"-r", "--update", org_.string(), dest_.string()};
  Result r = RunBatch(update);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "3 thumbnails written, 0 failed\n");
  // The thumbnails are the bytes a run without --update writes.
  const fs::path plain = tmp_.MakeDir("plain");
  ASSERT_EQ(RunBatch({"-r", org_.string(), plain.string()}).status, 0);
  auto thumbnails = FilesBelow(dest_);
  EXPECT_TRUE(fs::exists(dest_ / kUpdateRecordName) &&
              fs::exists(dest_ / "sub" / kUpdateRecordName));
  thumbnails.erase(kUpdateRecordName);
  thumbnails.erase(std::string("sub/") + kUpdateRecordName);
  EXPECT_TRUE(thumbnails == FilesBelow(plain));

  const auto stamp = [&](const char* name) { return fs::last_write_time(dest_ / name); };
  const auto c_time = stamp("sub/tnyc.JPG");
  r = RunBatch(update);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "0 thumbnails written, 3 up to date, 0 failed\n");
  EXPECT_EQ(stamp("sub/tnyc.JPG"), c_time);

  // One original touched, one thumbnail rewritten by a run without --update
  // at another size: just those two are made again.
  fs::last_write_time(b, fs::last_write_time(dest_ / "sub/tnyb.JPG") + std::chrono::seconds(1));
  ASSERT_EQ(RunBatch({"--width", "40", org_.string(), dest_.string()}).status, 0);
  r = RunBatch(update);
  EXPECT_EQ(r.out, "2 thumbnails written, 1 up to date, 0 failed\n");
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), (ThumbSize{128, 96}));
  EXPECT_EQ(stamp("sub/tnyc.JPG"), c_time);

  // Another size: everything again.
  r = RunBatch({"-r", "--update", "--height", "50", org_.string(), dest_.string()});
  EXPECT_EQ(r.out, "3 thumbnails written, 0 failed\n");
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG").height, 50);
}

// The drawing is part of what --update compares. The window's drawing was
// pixlette-batch's default before its defaults became smooth and upright: a
// tree made so is made once again by a plain run, which is up to date then.
// Each change of the drawing makes every thumbnail again; the same choices,
// however spelt, make none.
TEST_F(Collection, UpdateMakesTheThumbnailsAgainWhenTheDrawingChanges) {
  AddOriginal("a.JPG");
  AddOriginal("sub/b.JPG", "batch-48x64.jpg");
  const auto run = [&](std::vector<std::string> options) {
    options.insert(options.end(), {"-r", "--update", org_.string(), dest_.string()});
    return RunBatch(options).out;
  };
  const std::string made = "2 thumbnails written, 0 failed\n";
  const std::string current = "0 thumbnails written, 2 up to date, 0 failed\n";
  EXPECT_EQ(run({"--window"}), made);
  EXPECT_EQ(run({"--no-smooth", "--no-auto-orient", "--no-all-formats"}), current);
  EXPECT_EQ(run({}), made);
  EXPECT_EQ(run({}), current);
  EXPECT_EQ(run({"--smooth", "--auto-orient", "--all-formats", "--resample", "lanczos"}), current);
  EXPECT_EQ(run({"--no-to-srgb"}), made);
  EXPECT_EQ(run({"--crop"}), made);
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), (ThumbSize{128, 128}));
  EXPECT_EQ(run({"--crop", "--no-auto-orient"}), made);
  EXPECT_EQ(run({"--window"}), made);
  EXPECT_EQ(SizeOf(dest_ / "tnya.JPG"), (ThumbSize{128, 96}));
}

// Each format as a user runs it: the file is the format's, of the size
// fitted, named with the format's extension, and the report and the summary
// count its bytes as for JPEG.
TEST_F(Collection, EachFormatIsWrittenUnderItsExtensionAndReported) {
  AddOriginal("a.JPG");
  struct Case {
    const char* format;
    const char* name;
    std::string signature;  // at byte 8 (WebP) or 4 (AVIF, JPEG's SOI at 0)
    size_t at;
  };
  for (const Case& c :
       {Case{"jpeg", "tnya.JPG", "\xFF\xD8\xFF", 0}, Case{"webp", "tnya.webp", "WEBP", 8},
        Case{"avif", "tnya.avif", "ftypavif", 4}, Case{"png", "tnya.png", "\x89PNG", 0}}) {
    SCOPED_TRACE(c.format);
    const fs::path out = tmp_.MakeDir(std::string("out-") + c.format);
    const Result r = RunBatch({"--format", c.format, "--smooth", "--width", "100", "--report",
                               "json", org_.string(), out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "1 thumbnail written, 0 failed\n");
    const std::string bytes = ReadFile(out / c.name);
    ASSERT_GT(bytes.size(), c.at + c.signature.size());
    EXPECT_EQ(bytes.substr(c.at, c.signature.size()), c.signature);
    const PictureFile picture =
        PictureFile::Load((out / c.name).string(), RealDisk(), nullptr, PictureReading::kByContent);
    EXPECT_EQ(picture.Width(), 100);
    EXPECT_EQ(picture.Height(), 75);
    EXPECT_EQ(ParsedReport(r.out),
              (std::vector<std::string>{"written|" + (org_ / "a.JPG").string() + "|" +
                                            (out / c.name).string() + "|100|75|" +
                                            std::to_string(bytes.size()) + "||",
                                        "summary|1|0|0|0|0"}));
  }
  // The JPEG is the default's file, byte for byte.
  ASSERT_EQ(RunBatch({"--smooth", "--width", "100", org_.string(), dest_.string()}).status, 0);
  EXPECT_EQ(ReadFile(dest_ / "tnya.JPG"), ReadFile(tmp_.Path() / "out-jpeg" / "tnya.JPG"));
}

// A transparent original's PNG thumbnail keeps its transparency, resampled
// without fringes of the colour hidden under it (a red square on a clear
// ground whose hidden colour is green); the other formats lay it on the
// background.
TEST_F(Collection, PngThumbnailsKeepTheOriginalsTransparency) {
  AddOriginal("square.webp", "lossless_alpha_red_square.webp");  // 48 x 32
  for (const char* format : {"png", "webp"}) {
    SCOPED_TRACE(format);
    const fs::path out = tmp_.MakeDir(std::string("out-") + format);
    const Result r =
        RunBatch({"--format", format, "--smooth", "--width", "24", org_.string(), out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = ReadFile(out / (std::string("tnysquare.") + format));
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());
    const auto decoder = test::OpenDecoder(format == std::string("png") ? "PNG" : "WebP", file);
    test::CollectingSink sink;
    decoder->Decode(decoder->Size(), sink);
    ASSERT_EQ(sink.frame.width, 24);
    ASSERT_EQ(sink.frame.height, 16);
    if (format == std::string("webp")) {
      const std::array<int, 4> corner = sink.Rgba(0, 0);  // white, within the lossy codec
      EXPECT_EQ(corner[3], 255);
      EXPECT_GE(std::min({corner[0], corner[1], corner[2]}), 250);
      continue;
    }
    EXPECT_EQ(sink.frame.channels, 4);
    EXPECT_EQ(sink.Rgba(0, 0)[3], 0);
    EXPECT_EQ(sink.Rgba(12, 8), (std::array<int, 4>{220, 30, 30, 255}));
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const std::array<int, 4> p = sink.Rgba(x, y);
        if (p[3] > 0) {
          ASSERT_LE(p[1], 40) << x << "," << y;  // no green showing at the edges
        }
      }
    }
  }
}

// --update records the format: another format makes every thumbnail again
// under its own name and leaves the other format's as they are, still
// known as thumbnails beside the originals, and still up to date for a run
// of their own format.
TEST_F(Collection, UpdateAfterAFormatChangeMakesNewFilesAndLeavesTheOld) {
  AddOriginal("a.JPG");
  AddOriginal("sub/b.png", "png_rgb8_trns.png");
  const auto run = [&](const char* format) {
    const Result r =
        RunBatch({"--format", format, "--all-formats", "-r", "--update", org_.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  EXPECT_EQ(run("jpeg"), "2 thumbnails written, 0 failed\n");
  const auto jpegs = FilesBelow(org_);
  EXPECT_EQ(run("webp"), "2 thumbnails written, 0 failed\n");
  EXPECT_EQ(run("webp"), "0 thumbnails written, 2 up to date, 0 failed\n");
  EXPECT_EQ(run("avif"), "2 thumbnails written, 0 failed\n");
  EXPECT_EQ(run("png"), "2 thumbnails written, 0 failed\n");
  EXPECT_EQ(run("jpeg"), "0 thumbnails written, 2 up to date, 0 failed\n");
  EXPECT_EQ(run("avif"), "0 thumbnails written, 2 up to date, 0 failed\n");
  EXPECT_EQ(run("png"), "0 thumbnails written, 2 up to date, 0 failed\n");
  const auto files = FilesBelow(org_);
  const std::set<std::string> made{"a.JPG",           "tnya.JPG",
                                   "tnya.webp",       "tnya.avif",
                                   kUpdateRecordName, "sub/b.png",
                                   "sub/tnyb.jpg",    "sub/tnyb.webp",
                                   "sub/tnyb.avif",   std::string("sub/") + kUpdateRecordName,
                                   "tnya.png",        "sub/tnyb.png"};
  EXPECT_EQ(Names(files), made);
  EXPECT_EQ(files.at("tnya.JPG"), jpegs.at("tnya.JPG"));
  EXPECT_EQ(files.at("sub/tnyb.jpg"), jpegs.at("sub/tnyb.jpg"));
}

// Two originals whose thumbnails of the format have one name: the first
// listed has it, the second fails naming both, with or without --update.
TEST_F(Collection, TwoOriginalsOfOneNameInTheFormatFailTheSecond) {
  AddOriginal("a.JPG");
  AddOriginal("a.webp", "lossy_alpha_red_square.webp");
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update);
    std::vector<std::string> args{"--format", "webp", "--all-formats", "--report", "json"};
    if (update) args.push_back("--update");
    args.insert(args.end(), {org_.string(), dest_.string()});
    const Result r = RunBatch(args);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> report = ParsedReport(r.out);
    ASSERT_EQ(report.size(), 3u) << r.out;
    EXPECT_EQ(report.back(), "summary|1|0|0|1|1");
    EXPECT_EQ(std::count_if(report.begin(), report.end(),
                            [](const std::string& line) {
                              return line.find("|EThumbnailNameTaken|") != std::string::npos &&
                                     line.find("a.JPG") != std::string::npos &&
                                     line.find("a.webp") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(fs::exists(dest_ / "tnya.webp"));
  }
}

// An original that is not read claims no thumbnail's name: a bitmap
// listed before the PNG of its name fails on its own and the PNG's thumbnail
// is made, in either order; so too after a file of no bytes, which makes
// none.
TEST_F(Collection, AnOriginalThatIsNotReadClaimsNoName) {
  const fs::path bitmap = org_ / "grid.bmp";
  WriteFile(bitmap, std::string("BM\x36\0\0\0\0\0\0\0", 10));
  const fs::path empty = org_ / "grid.jpg";
  WriteFile(empty, "");
  const fs::path png = AddOriginal("grid.png", "png_rgb8_trns.png");
  const fs::path thumbnail = dest_ / "tnygrid.jpg";
  struct Case {
    std::vector<fs::path> listed;
    std::string second;  // what became of the second listed
  } const cases[] = {
      {{bitmap, png}, "written"},
      {{png, bitmap}, "failed"},
      {{empty, png}, "written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed.front().filename().string() + " then " +
                 c.listed.back().filename().string());
    fs::remove(thumbnail);
    std::string list;
    for (const fs::path& path : c.listed) list += path.string() + "\n";
    const Result r =
        RunBatch({"--files-from", "-", "--report", "json", org_.string(), dest_.string()}, list);
    const std::vector<std::string> report = ParsedReport(r.out);
    ASSERT_EQ(report.size(), 3u) << r.out;  // and the summary
    EXPECT_EQ(report[1].substr(0, report[1].find('|')), c.second) << r.out;
    EXPECT_EQ(r.out.find("EThumbnailNameTaken"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(thumbnail));
  }
  EXPECT_EQ(SizeOf(thumbnail), (ThumbSize{128, 88}));  // the 13 x 9 PNG, enlarged
}

// The metadata policy is part of the recipe too: each change makes the
// thumbnails again, the same policy again makes none.
TEST_F(Collection, UpdateMakesTheThumbnailsAgainWhenTheMetadataPolicyChanges) {
  AddOriginal("a.JPG", "metadata_ii.jpg");
  const auto run = [&](std::vector<std::string> options) {
    options.insert(options.end(), {"--update", org_.string(), dest_.string()});
    return RunBatch(options).out;
  };
  const std::string made = "1 thumbnail written, 0 failed\n";
  const std::string up_to_date = "0 thumbnails written, 1 up to date, 0 failed\n";
  EXPECT_EQ(run({}), made);
  EXPECT_EQ(run({"--metadata", "none"}), up_to_date);
  EXPECT_EQ(run({"--metadata", "keep"}), made);
  EXPECT_EQ(run({"--metadata", "keep"}), up_to_date);
  EXPECT_EQ(run({"--metadata", "public"}), made);
  EXPECT_EQ(run({"--metadata=public"}), up_to_date);
  EXPECT_EQ(run({}), made);
}

// With the thumbnails beside their originals, a run with --update does not
// take the last run's thumbnails for originals; one without does, as ever.
TEST_F(Collection, UpdateBesideTheOriginalsNeverMakesThumbnailsOfThumbnails) {
  AddOriginal("a.JPG");
  AddOriginal("sub/b.JPG");
  for (int run = 0; run < 3; ++run) {
    const Result r = RunBatch({"-r", "--update", org_.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, run == 0 ? "2 thumbnails written, 0 failed\n"
                              : "0 thumbnails written, 2 up to date, 0 failed\n");
  }
  const std::set<std::string> made{"a.JPG",           "tnya.JPG",
                                   "sub/b.JPG",       "sub/tnyb.JPG",
                                   kUpdateRecordName, std::string("sub/") + kUpdateRecordName};
  EXPECT_EQ(Names(FilesBelow(org_)), made);
  // A file rewritten by anything else under the name of a's thumbnail is
  // replaced by a's thumbnail again, and so never read as an original: its
  // thumbnail would be one of a's thumbnail.
  fs::copy_file(DataFile("batch-48x64.jpg"), org_ / "tnya.JPG",
                fs::copy_options::overwrite_existing);
  EXPECT_EQ(RunBatch({"-r", "--update", org_.string()}).out,
            "1 thumbnail written, 1 up to date, 0 failed\n");
  EXPECT_EQ(Names(FilesBelow(org_)), made);
  EXPECT_EQ(SizeOf(org_ / "tnya.JPG").width, 128);
}

// The listing of originals and the engine under it tell entries apart by one
// key (EntryKeys), so they agree on DEST spelt any way: as ORIGINALS, with a
// trailing "/" or "/.", by a link to it, through another folder. With the
// thumbnails beside their originals, the listing never takes one for an
// original, and the engine lets each be written before anything reads it.
TEST_F(Collection, UpdateBesideTheOriginalsKnowsItsThumbnailsHoweverDestIsSpelt) {
  fs::create_directory_symlink(org_, tmp_.Path() / "alias");
  const std::string t = tmp_.Str();
  for (const std::string& dest : {org_.string(), org_.string() + "/", org_.string() + "/.",
                                 t + "/alias", t + "/thumbs/../photos"}) {
    SCOPED_TRACE(dest);
    fs::remove_all(org_);
    fs::create_directory(org_);
    AddOriginal("a.JPG");
    AddOriginal("b.JPG", "batch-48x64.jpg");
    for (int run = 0; run < 2; ++run) {
      const Result r = RunBatch({"--update", "--jobs", "2", org_.string(), dest});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, run == 0 ? "2 thumbnails written, 0 failed\n"
                                : "0 thumbnails written, 2 up to date, 0 failed\n");
    }
    // A file put under the name of a's thumbnail is no original either: a's
    // thumbnail replaces it.
    fs::copy_file(DataFile("batch-48x64.jpg"), org_ / "tnya.JPG",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(RunBatch({"--update", "--jobs", "2", org_.string(), dest}).out,
              "1 thumbnail written, 1 up to date, 0 failed\n");
    EXPECT_EQ(Names(FilesBelow(org_)),
              (std::set<std::string>{"a.JPG", "b.JPG", "tnya.JPG", "tnyb.JPG", kUpdateRecordName}));
    EXPECT_EQ(SizeOf(org_ / "tnya.JPG").width, 128);
  }
}

TEST_F(Collection, AFileListsBadLinesAreReportedOneByOneAndNothingLandsOutsideDest) {
  AddOriginal("a.JPG");
  AddOriginal("sub/b.JPG", "batch-48x64.jpg");
  AddOriginal("sub/odd\n\xfe.JPG");
  AddOriginal("not.JPG", "not_a_jpeg.jpg");
  const fs::path outside = tmp_.Path() / "outside.JPG";
  fs::copy_file(DataFile("batch-320x240.jpg"), outside);
  const fs::path inner = tmp_.MakeDir("photos/thumbs");  // DEST inside ORIGINALS
  fs::copy_file(DataFile("batch-320x240.jpg"), inner / "tnyold.JPG");
  const std::string o = org_.string();
  const std::vector<std::string> list{
      o + "/a.JPG",        // absolute
      "photos/sub/b.JPG",  // relative to the current folder
      "",                  // empty: left out
      o + "/sub/odd\n\xfe.JPG",
      o + "/missing.JPG",        // not there
      o + "/sub",                // a folder
      o + "/not.JPG",            // no JPEG
      outside.string(),          // not below ORIGINALS
      o + "/../outside.JPG",     // nor this
      o + "/thumbs/tnyold.JPG",  // in DEST: left out
  };
  std::string input;
  for (const std::string& path : list) input += path + '\0';
  const auto before = FilesBelow(tmp_.Path());
  const Result r =
      RunBatch({"--null", "--files-from", "-", "--report", "json", "photos", "photos/thumbs"},
               input, tmp_.Str());
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> report = ParsedReport(r.out);
  const std::string t = "photos/thumbs";
  const std::vector<std::string> expected_start{
      "failed|" + o + "/missing.JPG|||||EInOutError|",
      "failed|" + o + "/sub|||||EFOpenError|",
      "failed|" + outside.string() + "|||||ENotBelowOriginals|",
      "failed|" + o + "/../outside.JPG|||||ENotBelowOriginals|",
  };
  ASSERT_EQ(report.size(), 9u) << r.out;
  EXPECT_EQ(report.back(), "summary|3|0|0|5|1");
  std::multiset<std::string> lines;
  for (const std::string& line : report) lines.insert(line.substr(0, line.rfind('|') + 1));
  for (const std::string& line : expected_start) EXPECT_EQ(lines.count(line), 1u) << line;
  const std::string a_bytes = std::to_string(fs::file_size(inner / "tnya.JPG"));
  EXPECT_EQ(lines.count("written|" + o + "/a.JPG|" + t + "/tnya.JPG|128|96|" + a_bytes + "||"), 1u)
      << r.out;
  EXPECT_EQ(lines.count("failed|" + o + "/not.JPG|" + t + "/tnynot.JPG||||EJPEG|"), 1u) << r.out;
  // Every failure is on standard error too, its name escaped.
  EXPECT_NE(r.err.find(o + "/missing.JPG: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(outside.string() +
                       ": not below ORIGINALS photos, so its thumbnail has no place below DEST\n"),
            std::string::npos)
      << r.err;
  // With the report on standard output, the summary is on standard error.
  EXPECT_NE(r.err.find("3 thumbnails written, 5 failed\n"), std::string::npos) << r.err;

  // Only DEST gained files: the three thumbnails, in their relative folders.
  auto after = FilesBelow(tmp_.Path());
  for (const auto& [name, bytes] : before) {
    EXPECT_EQ(after[name], bytes) << name;
    after.erase(name);
  }
  EXPECT_EQ(Names(after),
            (std::set<std::string>{"photos/thumbs/tnya.JPG", "photos/thumbs/sub/tnyb.JPG",
                                   "photos/thumbs/sub/tnyodd\n\xfe.JPG"}));
}

TEST_F(Collection, LinesOrNulsAndTheOptionsThatGoWithThem) {
  AddOriginal("x y.JPG");
  const std::string list = (org_ / "x y.JPG").string() + "\n";
  fs::path file = tmp_.Path() / "list.txt";
  WriteFile(file, list);
  Result r = RunBatch({"--files-from", file.string(), org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dest_ / "tnyx y.JPG"));

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--null", org_.string()}, 2, "--null needs --files-from"},
      {{"-r", "--files-from", "-", org_.string()}, 2, "do not go together"},
      {{"--report", "xml", org_.string()}, 2, "--report knows only 'json'"},
      {{"--files-from", "", org_.string()}, 2, "--files-from is empty"},
      {{"--files-from", (tmp_.Path() / "none").string(), org_.string()}, 75,
       "none: no such file or folder\n"},
  };
  for (const Case& c : cases) {
    r = RunBatch(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The shares of --shard K/N, as the tasks of a job array run them over one
// tree and one DEST: between them every original once (disjoint, complete),
// the same share whichever way the originals are listed, and each share up
// to date on its own once made.
TEST_F(Collection, TheSharesOfAJobArrayMakeEveryThumbnailOnce) {
  std::vector<std::string> relatives;
  for (int i = 0; i < 24; ++i) {
    const std::string relative =
        (i % 3 == 0 ? "" : "sub" + std::to_string(i % 3) + "/") + "IMG_" + std::to_string(i) + ".JPG";
    AddOriginal(relative, i % 2 ? "batch-48x64.jpg" : "batch-320x240.jpg");
    relatives.push_back(relative);
  }
  const fs::path whole = tmp_.MakeDir("whole");
  ASSERT_EQ(RunBatch({"-q", "-r", org_.string(), whole.string()}).status, 0);

  constexpr int kShares = 3;
  std::multiset<std::string> written;  // by every share
  for (int k = 0; k < kShares; ++k) {
    SCOPED_TRACE(k);
    const std::string shard = std::to_string(k) + "/" + std::to_string(kShares);
    const Result r = RunBatch({"-r", "--update", "--shard", shard, "--report", "json",
                               org_.string(), dest_.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> mine;
    for (const std::string& line : ParsedReport(r.out)) {
      if (line.starts_with("written|")) mine.insert(line.substr(8, line.find('|', 8) - 8));
    }
    EXPECT_FALSE(mine.empty());
    EXPECT_LT(mine.size(), relatives.size());
    written.insert(mine.begin(), mine.end());
    // The same share again: up to date, every one of its thumbnails.
    const Result again =
        RunBatch({"-r", "--update", "--shard", shard, org_.string(), dest_.string()});
    EXPECT_EQ(again.out, "0 thumbnails written, " + std::to_string(mine.size()) +
                             " up to date, 0 failed\n");
    // Listed in another order, by --files-from, the share is the same.
    std::string list;
    for (auto it = relatives.rbegin(); it != relatives.rend(); ++it) list += *it + "\n";
    const Result listed = RunBatch({"--files-from", "-", "--shard", shard, "--report", "json", ".",
                                    tmp_.MakeDir("listed" + std::to_string(k)).string()},
                                   list, org_.string());
    std::set<std::string> listed_share;
    for (const std::string& line : ParsedReport(listed.out)) {
      if (line.starts_with("written|")) {
        listed_share.insert((org_ / line.substr(8, line.find('|', 8) - 8)).string());
      }
    }
    EXPECT_EQ(listed_share, mine);
  }
  // Disjoint and complete: each original made by exactly one share, and the
  // thumbnails those of one whole run.
  std::set<std::string> all;
  for (const std::string& relative : relatives) all.insert((org_ / relative).string());
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), all);
  EXPECT_EQ(written.size(), relatives.size());
  auto thumbnails = FilesBelow(dest_);
  for (const char* folder : {"", "sub1/", "sub2/"}) {
    thumbnails.erase(std::string(folder) + kUpdateRecordName);
  }
  EXPECT_TRUE(thumbnails == FilesBelow(whole));
  // A whole --update run over the shares' work finds everything current.
  EXPECT_EQ(RunBatch({"-r", "--update", org_.string(), dest_.string()}).out,
            "0 thumbnails written, 24 up to date, 0 failed\n");
}

// The exit statuses a scheduler goes by: 1 for files that failed while the
// rest were made, 75 for a run that could not go on or keep what it made,
// and the report's summary saying the same.
TEST_F(Collection, ARecordThatCannotBeWrittenIsARunThatCouldNotKeepItsWork) {
  AddOriginal("a.JPG");
  fs::create_directories(dest_ / kUpdateRecordName);  // a folder where the record goes
  const Result r = RunBatch({"--update", "--report", "json", org_.string(), dest_.string()});
  EXPECT_EQ(r.status, 75);
  EXPECT_TRUE(fs::exists(dest_ / "tnya.JPG"));
  EXPECT_NE(r.err.find((dest_ / kUpdateRecordName).string() +
                       ": the --update record cannot be written: a folder, not a file\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ParsedReport(r.out).back(), "summary|1|0|0|0|75");
}

// A full disk stops the run: no further photo is started, what was made
// stays, and the run is one that a later try may finish. The disk is a
// small tmpfs in a mount namespace of the test's own.
TEST_F(Collection, AFullDiskStopsTheRun) {
  for (int i = 0; i < 40; ++i) AddOriginal("IMG_" + std::to_string(i) + ".JPG");
  const fs::path disk = tmp_.MakeDir("disk");
  const std::string command =
      "unshare -rm sh -c 'mount -t tmpfs -o size=48k tmpfs \"$1\" || exit 99; shift; exec \"$@\"' "
      "sh '" + disk.string() + "' '" PIXLETTE_BATCH_BINARY "' --jobs 1 --report json '" +
      org_.string() + "' '" + disk.string() + "' >'" + (tmp_.Path() / "out").string() + "' 2>'" +
      (tmp_.Path() / "err").string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99 ||
      (WEXITSTATUS(status) == 1 && ReadFile(tmp_.Path() / "out").empty())) {
    GTEST_SKIP() << "no mount namespace here: " << ReadFile(tmp_.Path() / "err");
  }
  EXPECT_EQ(WEXITSTATUS(status), 75);
  const std::string err = ReadFile(tmp_.Path() / "err");
  EXPECT_NE(err.find(": the thumbnail cannot be written: no space left on the disk\n"),
            std::string::npos)
      << err;
  const std::vector<std::string> report = ParsedReport(ReadFile(tmp_.Path() / "out"));
  ASSERT_FALSE(report.empty());
  // Stopped at the first photo that found the disk full.
  const size_t failed = std::count_if(report.begin(), report.end(), [](const std::string& line) {
    return line.starts_with("failed|");
  });
  EXPECT_EQ(failed, 1u);
  EXPECT_LT(report.size() - 1, 40u);
  EXPECT_TRUE(report.back().starts_with("summary|")) << report.back();
  EXPECT_TRUE(report.back().ends_with("|1|75")) << report.back();
}

}  // namespace
}  // namespace pixlette
