// pixlette-batch given what a careless or hostile command line gives: a
// prefix that leaves DEST, a list that names one photo many times or names
// pipes and devices, far more jobs than photos.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "collection/update_record.h"
#include "tests/cli/batch_process.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::Finished;
using test::RunToEnd;
using test::TempDir;

std::set<std::string> NamesBelow(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.insert(fs::relative(entry.path(), root).string());
  }
  return names;
}

// A prefix holding "/" would write thumbnails and the record outside DEST:
// a usage error, from the option or from a settings set, before anything is
// written.
TEST(OddInput, APrefixHoldingASlashIsAUsageError) {
  const TempDir tmp;
  const fs::path org = tmp.MakeDir("work/org");
  const fs::path dest = tmp.MakeDir("work/dest");
  fs::copy_file(DataFile("batch-320x240.jpg"), org / "a.JPG");
  const std::string ini = tmp.Write("Pixlette.ini", "[up]\r\ntxtBefore=../escaped_\r\n").string();
  struct Case {
    std::vector<std::string> args;
    std::string prefix;
  };
  const Case cases[] = {
      {{"--update", "--prefix", "../escaped_"}, "../escaped_"},
      {{"--prefix", "sub/tny"}, "sub/tny"},
      {{"--prefix", "/"}, "/"},
      {{"--settings-file", ini, "--set", "up"}, "../escaped_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    std::vector<std::string> args = c.args;
    args.push_back(org.string());
    args.push_back(dest.string());
    const Finished r = RunToEnd(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "pixlette-batch: the prefix may not hold '/': '" + c.prefix +
                         "'\nTry 'pixlette-batch --help' for more information.\n");
    EXPECT_EQ(NamesBelow(tmp.Path() / "work"), (std::set<std::string>{"org", "org/a.JPG", "dest"}));
  }
  // Given on the command line, a prefix without "/" wins over the set's.
  const Finished r = RunToEnd({"-q", "--settings-file", ini, "--set", "up", "--prefix", "t_",
                               org.string(), dest.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dest / "t_a.JPG"));
}

// One photo listed many times, and under several spellings, is made once.
TEST(OddInput, APathListedManyTimesIsMadeOnce) {
  const TempDir tmp;
  const fs::path org = tmp.MakeDir("org");
  fs::copy_file(DataFile("batch-320x240.jpg"), org / "a.JPG");
  fs::copy_file(DataFile("batch-48x64.jpg"), org / "b.JPG");
  std::string list;
  for (int i = 0; i < 5000; ++i) list += (org / "a.JPG").string() + "\n";
  list += (org / "." / "a.JPG").string() + "\n" + (org / "b.JPG").string() + "\n";
  list += (org / "b.JPG").string() + "\n";
  const fs::path listed = tmp.Write("list", list);
  const Finished r = RunToEnd(
      {"--report", "json", "--files-from", listed.string(), org.string(), tmp.MakeDir("d").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t lines = 0;
  for (const char c : r.out) lines += c == '\n';
  EXPECT_EQ(lines, 3u) << r.out;  // and the summary's
  EXPECT_EQ(r.err, "2 thumbnails written, 0 failed\n");
}

// Pipes and devices in a list fail, each with its message, as a folder
// does; the photos beside them are made.
TEST(OddInput, PipesAndDevicesInAListAreNoFiles) {
  const TempDir tmp;
  const fs::path org = tmp.MakeDir("org");
  fs::copy_file(DataFile("batch-320x240.jpg"), org / "a.JPG");
  ASSERT_EQ(::mkfifo((org / "pipe.JPG").c_str(), 0600), 0);
  fs::create_directory(org / "folder.JPG");
  fs::create_symlink("/dev/null", org / "null.JPG");
  const fs::path listed = tmp.Write(
      "list", (org / "pipe.JPG").string() + "\n" + (org / "null.JPG").string() + "\n" +
                  (org / "folder.JPG").string() + "\n" + (org / "a.JPG").string() + "\n");
  const Finished r = RunToEnd({"--files-from", listed.string(), org.string()});
  EXPECT_EQ(r.status, 1);
  const std::string o = org.string();
  const std::string not_regular =
      ": not a regular file (a pipe, a device or a socket), which is not read\n";
  EXPECT_EQ(r.err, o + "/pipe.JPG" + not_regular + o + "/null.JPG" + not_regular + o +
                       "/folder.JPG: a folder, not a photo: list the photos in it\n");
  EXPECT_EQ(r.out, "1 thumbnail written, 3 failed\n");
  EXPECT_TRUE(fs::exists(org / "tnya.JPG"));
}

// More jobs than photos start no more workers than photos, so the decoder
// of each keeps the memory that the photos' own count leaves it: a
// 12-megapixel progressive photo is made with --jobs in the thousands as
// with --jobs 1.
TEST(OddInput, JobsPastThePhotosLeaveTheDecodersTheirMemory) {
  const TempDir tmp;
  const fs::path org = tmp.MakeDir("org");
  test::CjpegEncode(org, "big.JPG", test::SyntheticPhoto(4000, 3000), "-progressive");
  fs::remove(org / "big.JPG.ppm");
  for (const std::string jobs : {"1", "1000", "100000", "2147483647"}) {
    SCOPED_TRACE(jobs);
    const Finished r = RunToEnd({"-q", "--jobs", jobs, org.string(), tmp.MakeDir("d" + jobs).string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace pixlette
