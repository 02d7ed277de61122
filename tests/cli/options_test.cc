// pixlette-batch's command line read in-process: the options taken, every
// usage error with its message and in the order the checks run, and a
// settings set filling what the command line leaves open.
#include "cli/options.h"
#include "cli/originals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/processors.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette::cli {
namespace {

// What one reading gave: the options, or the usage error's message.
struct Reading {
  std::optional<Options> options;
  std::string error;
};

Reading Read(std::vector<std::string> args) {
  args.insert(args.begin(), "pixlette-batch");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Reading reading;
  try {
    reading.options = ParseArguments(static_cast<int>(args.size()), argv.data());
  } catch (const UsageError& e) {
    reading.error = e.Message();
  }
  return reading;
}

// The options as one text, so that a table row can say all it expects and a
// failure shows every field.
std::string Describe(const Options& o) {
  std::string text;
  const auto add = [&](const char* name, const std::string& value) {
    text += std::string(name) + "=" + value + " ";
  };
  add("prefix", "'" + o.prefix + "'");
  add("quality", std::to_string(o.thumbnail.quality));
  add("width", std::to_string(o.thumbnail.max_width));
  add("height", std::to_string(o.thumbnail.max_height));
  add("jobs", std::to_string(o.jobs));
  add("max_memory", std::to_string(o.max_memory));
  add("originals", o.originals);
  add("dest", o.dest);
  add("files_from", o.files_from ? "'" + *o.files_from + "'" : "none");
  std::string flags;
  for (auto [on, letter] : {std::pair{o.recursive, 'r'},
                            {o.update, 'u'},
                            {o.null_separated, '0'},
                            {o.quiet, 'q'},
                            {o.thumbnail.auto_orient, 'O'},
                            {o.report_json, 'J'},
                            {o.thumbnail.draw.resample == Resample::kLanczos, 'L'},
                            {o.thumbnail.draw.to_srgb, 'S'},
                            {o.thumbnail.draw.crop, 'C'},
                            {o.all_formats, 'A'}}) {
    if (on) flags += letter;
  }
  add("flags", flags);
  if (o.thumbnail.draw.background != DrawOptions::kWhite) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", o.thumbnail.draw.background);
    add("background", colour);
  }
  if (o.thumbnail.format != &kJpegOutput) add("format", o.thumbnail.format->keyword);
  if (o.thumbnail.metadata != MetadataPolicy::kNone)
    add("metadata", o.thumbnail.metadata == MetadataPolicy::kKeep ? "keep" : "public");
  if (o.shard_count != 1) add("shard", std::to_string(o.shard_index) + "/" + std::to_string(o.shard_count));
  if (o.thumbnail_cache) add("cache", CacheFolderName(*o.thumbnail_cache));
  return text;
}

// An expected Describe() text, "jobs=all" standing for the default, one job
// for each processor.
std::string Expected(std::string text) {
  // Worked out when the test runs, since the count depends on the machine. A row that gives its
  // own number, such as jobs=3, holds no "jobs=all" and comes back unchanged.
  const std::string all = "jobs=all";
  if (const size_t at = text.find(all); at != std::string::npos) {
    text.replace(at, all.size(), "jobs=" + std::to_string(ProcessorCount()));
  }
  return text;
}

// Flags: r recursive, u update, 0 null, q quiet, O upright, J report, L
// Lanczos, S sRGB, C crop, A every format. By default a thumbnail is smooth,
// upright and of every format.
TEST(ParseArguments, TakesEveryOption) {
  const std::string defaults =
      "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 ";
  const std::string org = "originals=org dest=org files_from=none ";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"org"}, defaults + org + "flags=OLSA "},
      {{"--prefix", "", "--quality=57", "--width", "64", "--height=300", "org", "dest"},
       "prefix='' quality=57 width=64 height=300 jobs=all max_memory=0 originals=org dest=dest "
       "files_from=none flags=OLSA "},
      // Quality is clamped like the window's spin edit; a size's sign, zeros
      // and hexadecimal forms are read as the window's fields read them.
      {{"--quality", "500", "--width", "+08", "--height", "$FF", "org"},
       "prefix='tny' quality=100 width=8 height=255 jobs=all max_memory=0 " + org + "flags=OLSA "},
      {{"--quality", "-3", "org"},
       "prefix='tny' quality=1 width=128 height=128 jobs=all max_memory=0 " + org + "flags=OLSA "},
      // Any size up to 8192, as WxH or N; the last of --size, --width and
      // --height given says each side.
      {{"-s", "800x600", "org"},
       "prefix='tny' quality=80 width=800 height=600 jobs=all max_memory=0 " + org + "flags=OLSA "},
      {{"--size=256", "org"},
       "prefix='tny' quality=80 width=256 height=256 jobs=all max_memory=0 " + org + "flags=OLSA "},
      {{"--size", "8192X1", "org"},
       "prefix='tny' quality=80 width=8192 height=1 jobs=all max_memory=0 " + org + "flags=OLSA "},
      {{"--size", "100x50", "--width", "70", "org"},
       "prefix='tny' quality=80 width=70 height=50 jobs=all max_memory=0 " + org + "flags=OLSA "},
      {{"--height", "70", "-s", "0100x50", "org"},
       "prefix='tny' quality=80 width=100 height=50 jobs=all max_memory=0 " + org + "flags=OLSA "},
      // Short options bundle; options may follow the operands.
      {{"org", "-ruq", "-j3", "--report", "json", "dest"},
       "prefix='tny' quality=80 width=128 height=128 jobs=3 max_memory=0 originals=org "
       "dest=dest files_from=none flags=ruqOJLSA "},
      {{"--files-from", "-", "-0", "--jobs=2", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=2 max_memory=0 originals=org dest=org "
       "files_from='-' flags=0OLSA "},
      {{"--null", "--files-from=list.txt", "--update", "org"},
       defaults + "originals=org dest=org files_from='list.txt' flags=u0OLSA "},
      // The drawing: each option on by default, its --no- form off; --window
      // is all of them off at once; a later option wins.
      {{"--window", "org"}, defaults + org + "flags= "},
      {{"--window", "--smooth", "org"}, defaults + org + "flags=LS "},
      {{"--crop", "--window", "org"}, defaults + org + "flags= "},
      {{"--window", "--auto-orient", "--crop", "org"}, defaults + org + "flags=OC "},
      {{"--no-smooth", "org"}, defaults + org + "flags=OA "},
      {{"--no-auto-orient", "--no-all-formats", "org"}, defaults + org + "flags=LS "},
      {{"--resample", "nearest", "--crop", "org"}, defaults + org + "flags=OSCA "},
      {{"--smooth", "--resample=nearest", "org"}, defaults + org + "flags=OSA "},
      {{"--resample=nearest", "--resample", "lanczos", "--no-to-srgb", "org"},
       defaults + org + "flags=OLA "},
      // What transparency is laid on.
      {{"--background", "#00fF80", "org"}, defaults + org + "flags=OLSA background=00ff80 "},
      {{"--background=#ffffff", "org"}, defaults + org + "flags=OLSA "},
      {{"--background=#000000", "--background", "#102030", "org"},
       defaults + org + "flags=OLSA background=102030 "},
      // The output format; a later --format wins.
      {{"--format", "webp", "org"}, defaults + org + "flags=OLSA format=webp "},
      {{"--format=avif", "--window", "org"}, defaults + org + "flags= format=avif "},
      {{"--format", "avif", "--format", "jpeg", "org"}, defaults + org + "flags=OLSA "},
      {{"--format", "png", "org"}, defaults + org + "flags=OLSA format=png "},
      // The file managers' cache, by any name a user would guess.
      {{"--thumbnail-cache", "XX-Large", "-r", "org"},
       defaults + org + "flags=rOLSA cache=xx-large "},
      {{"--thumbnail-cache=256", "org"}, defaults + org + "flags=OLSA cache=large "},
      // A share of the originals.
      {{"--shard", "3/4", "org"}, defaults + org + "flags=OLSA shard=3/4 "},
      {{"--shard=0/1", "org"}, defaults + org + "flags=OLSA "},
      {{"--shard", "999999/1000000", "org"}, defaults + org + "flags=OLSA shard=999999/1000000 "},
      // "--" ends the options: a folder may start with "-".
      {{"--", "-photos", "--thumbs"},
       defaults + "originals=-photos dest=--thumbs files_from=none flags=OLSA "},
      // The size units, either case, and the largest size that can be counted.
      {{"--max-memory", "123", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=123 " + org +
           "flags=OLSA "},
      {{"--max-memory", "4k", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=4096 " + org +
           "flags=OLSA "},
      {{"--max-memory=512M", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=536870912 " + org +
           "flags=OLSA "},
      {{"--max-memory", "2g", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=2147483648 " + org +
           "flags=OLSA "},
      {{"--max-memory", "16777215T", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=" +
           std::to_string(uint64_t{16777215} << 40) + " " + org + "flags=OLSA "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Reading r = Read(c.args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->action, Action::kMakeThumbnails);
    EXPECT_EQ(Describe(*r.options), Expected(c.expected));
  }
}

TEST(ParseArguments, UsageErrorsSayWhatIsWrongInTheOrderTheyAreChecked) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string kShard =
      "--shard needs K/N, the share K (from 0) of N (at most 1000000), such as 0/4, not ";
  const Case cases[] = {
      {{}, "missing ORIGINALS"},
      {{"--bogus", "org"}, "unknown option '--bogus'"},
      {{"--bogus=1", "org"}, "unknown option '--bogus=1'"},
      {{"-x", "org"}, "unknown option '-x'"},
      {{"-rx", "org"}, "unknown option '-x'"},
      {{"org", "--width"}, "option '--width' needs a value"},
      {{"org", "-j"}, "option '-j' needs a value"},
      {{"--width", "12 ", "org"}, "'12 ' is not a whole number"},
      {{"--height", "", "org"}, "'' is not a whole number"},
      {{"--quality", "high", "org"}, "'high' is not a whole number"},
      // A side past its bound is refused, naming the bound and who gave it.
      {{"--width", "0", "org"}, "--width: the width must be 1 to 8192, not '0'"},
      {{"--width", "-5", "org"}, "--width: the width must be 1 to 8192, not '-5'"},
      {{"--height", "8193", "org"}, "--height: the height must be 1 to 8192, not '8193'"},
      {{"--height", "99999999999", "org"}, "'99999999999' is not a whole number"},
      {{"-s", "9000x10", "org"}, "--size: the width must be 1 to 8192, not '9000'"},
      {{"--size", "10x0", "org"}, "--size: the height must be 1 to 8192, not '0'"},
      {{"--size", "0", "org"}, "--size: the width must be 1 to 8192, not '0'"},
      {{"-s", "abc", "org"}, "--size needs WxH or N, such as 800x600 or 256, not 'abc'"},
      {{"-s", "12x", "org"}, "--size needs WxH or N, such as 800x600 or 256, not '12x'"},
      {{"-s", "x12", "org"}, "--size needs WxH or N, such as 800x600 or 256, not 'x12'"},
      {{"-s", "1x2x3", "org"}, "--size needs WxH or N, such as 800x600 or 256, not '1x2x3'"},
      {{"-s", "+5", "org"}, "--size needs WxH or N, such as 800x600 or 256, not '+5'"},
      {{"-s", "8 x 6", "org"}, "--size needs WxH or N, such as 800x600 or 256, not '8 x 6'"},
      {{"org", "-s"}, "option '-s' needs a value"},
      // A share: 0 <= K < N.
      {{"--shard", "4/4", "org"}, kShard + "'4/4'"},
      {{"--shard", "1", "org"}, kShard + "'1'"},
      {{"--shard", "0/0", "org"}, kShard + "'0/0'"},
      {{"--shard", "-1/4", "org"}, kShard + "'-1/4'"},
      {{"--shard", "1/", "org"}, kShard + "'1/'"},
      {{"--shard", "0/1000001", "org"}, kShard + "'0/1000001'"},
      {{"--jobs", "0", "org"}, "--jobs needs 1 or more, not '0'"},
      {{"--jobs=-2", "org"}, "--jobs needs 1 or more, not '-2'"},
      {{"--jobs", "two", "org"}, "'two' is not a whole number"},
      {{"--report", "xml", "org"}, "--report knows only 'json', not 'xml'"},
      {{"--resample", "bicubic", "org"}, "--resample knows 'lanczos' and 'nearest', not 'bicubic'"},
      {{"--resample=Lanczos", "org"}, "--resample knows 'lanczos' and 'nearest', not 'Lanczos'"},
      {{"--format", "gif", "org"}, "--format knows 'jpeg', 'webp', 'avif' and 'png', not 'gif'"},
      {{"--format=WEBP", "org"}, "--format knows 'jpeg', 'webp', 'avif' and 'png', not 'WEBP'"},
      {{"--metadata", "all", "org"}, "--metadata knows 'none', 'keep' and 'public', not 'all'"},
      {{"org", "--format"}, "option '--format' needs a value"},
      {{"--background", "white", "org"},
       "--background needs a colour such as #ffffff, not 'white'"},
      {{"--background", "ffffff", "org"},
       "--background needs a colour such as #ffffff, not 'ffffff'"},
      {{"--background", "#fff", "org"}, "--background needs a colour such as #ffffff, not '#fff'"},
      {{"--background", "#12345g", "org"},
       "--background needs a colour such as #ffffff, not '#12345g'"},
      {{"--background", "#1234567", "org"},
       "--background needs a colour such as #ffffff, not '#1234567'"},
      {{"--max-memory", "0", "org"}, "--max-memory needs a size such as 512M or 2G, not '0'"},
      {{"--max-memory", "", "org"}, "--max-memory needs a size such as 512M or 2G, not ''"},
      {{"--max-memory", "2X", "org"}, "--max-memory needs a size such as 512M or 2G, not '2X'"},
      {{"--max-memory", "1GB", "org"}, "--max-memory needs a size such as 512M or 2G, not '1GB'"},
      {{"--max-memory", "-1", "org"}, "--max-memory needs a size such as 512M or 2G, not '-1'"},
      {{"--max-memory", "16777216T", "org"},
       "--max-memory needs a size such as 512M or 2G, not '16777216T'"},
      {{"--max-memory", "99999999999999999999", "org"},
       "--max-memory needs a size such as 512M or 2G, not '99999999999999999999'"},
      {{"--null", "org"}, "--null needs --files-from"},
      {{"-r", "--files-from", "-", "org"}, "--recursive and --files-from do not go together"},
      {{"--files-from", "", "org"}, "--files-from is empty"},
      {{"org", "dest", "extra"}, "too many operands: 'extra'"},
      {{"org", ""}, "DEST is empty"},
      {{"--list-sets", "org"}, "--list-sets takes no set and no folders"},
      {{"--list-sets", "--set", "a"}, "--list-sets takes no set and no folders"},
      {{"--thumbnail-cache", "big", "org"},
       "--thumbnail-cache knows 'normal', 'large', 'x-large' and 'xx-large' (or 128, 256, 512, "
       "1024), not 'big'"},
      {{"--thumbnail-cache", "large", "org", "dest"},
       "--thumbnail-cache takes no DEST: its thumbnails go into the cache folder"},
      {{"--thumbnail-cache=256", "--format", "webp", "org"},
       "--format does not go with --thumbnail-cache, whose thumbnails are drawn, named and kept "
       "up to date as file managers want them"},
      {{"--thumbnail-cache", "large", "--window", "org"},
       "--window does not go with --thumbnail-cache, whose thumbnails are drawn, named and kept "
       "up to date as file managers want them"},
      {{"-s", "64", "--thumbnail-cache", "large", "org"},
       "--size does not go with --thumbnail-cache, whose thumbnails are drawn, named and kept "
       "up to date as file managers want them"},
      {{"--no-smooth", "--thumbnail-cache", "normal", "org"},
       "--no-smooth does not go with --thumbnail-cache, whose thumbnails are drawn, named and kept "
       "up to date as file managers want them"},
      {{"--thumbnail-cache", "normal", "-u", "org"},
       "--update does not go with --thumbnail-cache, whose thumbnails are drawn, named and kept "
       "up to date as file managers want them"},
      // Options are taken in turn: the first wrong one is told.
      {{"--jobs", "0", "--bogus", "org"}, "--jobs needs 1 or more, not '0'"},
      {{"--bogus", "--help"}, "unknown option '--bogus'"},
      // Then the listing's options, the null one first.
      {{"--null", "-r", "org"}, "--null needs --files-from"},
      {{"-r", "--files-from", "", "org"}, "--recursive and --files-from do not go together"},
      {{"--null", "--width", "x", "org"}, "--null needs --files-from"},
      // Then the values: quality, width, height; then the folders.
      {{"--width", "x", "--quality", "y", "org"}, "'y' is not a whole number"},
      {{"--height", "y", "--width", "x", "org"}, "'x' is not a whole number"},
      {{"--height", "y", "--width", "0", "org"}, "--width: the width must be 1 to 8192, not '0'"},
      {{"--width", "99999"}, "--width: the width must be 1 to 8192, not '99999'"},
      {{"--width", "999"}, "missing ORIGINALS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Reading r = Read(c.args);
    EXPECT_FALSE(r.options) << Describe(*r.options);
    EXPECT_EQ(r.error, c.message);
    // Each reading starts afresh, whatever the one before left behind.
    const Reading next = Read({"folder"});
    ASSERT_TRUE(next.options) << next.error;
    EXPECT_EQ(next.options->originals, "folder");
  }
}

TEST(ParseArguments, HelpAndVersionAnswerWhateverFollows) {
  struct Case {
    std::vector<std::string> args;
    Action action;
  };
  const Case cases[] = {
      {{"--help"}, Action::kHelp},
      {{"-h"}, Action::kHelp},
      {{"--help", "--bogus", "a", "b", "c"}, Action::kHelp},
      {{"--width", "0", "-h"}, Action::kHelp},
      {{"--version", "--size", "nonsense"}, Action::kVersion},
      {{"--version"}, Action::kVersion},
      {{"-V", "--jobs", "0"}, Action::kVersion},
      {{"--list-sets", "--version"}, Action::kVersion},
      {{"--list-sets", "--null", "-r"}, Action::kListSets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Reading r = Read(c.args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->action, c.action);
  }
}

// The help text names the options the parser knows, no more and no fewer;
// the manual page and the reference's synopsis are held to the help text by
// a test of their own (man_page_test.sh).
TEST(ParseArguments, KnowsTheOptionsTheHelpNames) {
  const std::string usage = UsageText();
  const std::regex option_pattern("--[a-z][a-z-]*");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option_pattern);
       it != std::sregex_iterator(); ++it) {
    named.insert(it->str());
  }
  const std::vector<std::string> known = LongOptionNames();
  EXPECT_EQ(named, std::set<std::string>(known.begin(), known.end()));
  for (const std::string& option : named) {
    const Reading r = Read({option});
    EXPECT_FALSE(r.error.starts_with("unknown option")) << r.error;
  }
}

// The two failures of the whole run name themselves, as every other does.
TEST(CliErrors, NameThemselves) {
  EXPECT_STREQ(UsageError("x").Name(), "UsageError");
  EXPECT_STREQ(RunError("DEST", "x").Name(), "RunError");
}

// A settings file as the window writes it: Shift-JIS, CR LF.
class SettingsSets : public ::testing::Test {
 protected:
  SettingsSets() {
    test::WriteFile(file_,
                    "[Full]\r\ntxtOrgDir=/photos\r\ntxtNailDir=/thumbs\r\ntxtBefore=s_\r\n"
                    "SpnQuality=250\r\ntxtSizeX=999\r\ntxtSizeY=60\r\n"
                    "[OnlyOriginals]\r\ntxtOrgDir=/photos\r\n"
                    "[Huge]\r\ntxtSizeX=64\r\ntxtSizeY=9000\r\n"
                    "[Bad]\r\nSpnQuality=abc\r\n"
                    "[Empty]\r\n"
                    "[Web]\r\ntxtOrgDir=/photos\r\nSkipErrors1=1\r\nFormat1=webp\r\n"
                    "Metadata1=public\r\n");
  }

  // Puts the settings file in front of args, so a row needs to give only --set or --list-sets and
  // what follows.
  Reading ReadWithSets(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--settings-file", file_.string()});
    return Read(args);
  }

  // Must stay declared before file_, whose initialiser uses it: members are initialised in the
  // order of their declaration.
  test::TempDir tmp_;
  std::filesystem::path file_ = tmp_.Path() / "sets.ini";
};

// A set draws as the window does with its options menu: with none of its
// items checked, nearest neighbour, as stored, *.JPG only.
TEST_F(SettingsSets, TheSetFillsWhatTheCommandLineLeavesOpen) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"--set", "Full"},
       "prefix='s_' quality=100 width=999 height=60 jobs=all max_memory=0 originals=/photos "
       "dest=/thumbs files_from=none flags= "},
      // Names are found without regard to case; options given win.
      {{"--set", "full", "--quality", "10", "--width", "50", "--prefix", ""},
       "prefix='' quality=10 width=50 height=60 jobs=all max_memory=0 originals=/photos "
       "dest=/thumbs files_from=none flags= "},
      {{"--set", "full", "-s", "300x200", "--auto-orient"},
       "prefix='s_' quality=100 width=300 height=200 jobs=all max_memory=0 originals=/photos "
       "dest=/thumbs files_from=none flags=O "},
      // A folder given takes DEST with it, as in the window.
      {{"--set", "Full", "--width", "50", "org"},
       "prefix='s_' quality=100 width=50 height=60 jobs=all max_memory=0 originals=org "
       "dest=org files_from=none flags= "},
      {{"--set", "Full", "--width", "50", "org", "dest"},
       "prefix='s_' quality=100 width=50 height=60 jobs=all max_memory=0 originals=org "
       "dest=dest files_from=none flags= "},
      // A set without the format's keys is JPEG; --format gives one.
      {{"--set", "Full", "--format", "webp"},
       "prefix='s_' quality=100 width=999 height=60 jobs=all max_memory=0 originals=/photos "
       "dest=/thumbs files_from=none flags= format=webp "},
      // The window's format and metadata, unless given.
      {{"--set", "Web"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 originals=/photos "
       "dest=/photos files_from=none flags= format=webp metadata=public "},
      {{"--set", "Web", "--format", "jpeg", "--metadata", "keep"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 originals=/photos "
       "dest=/photos files_from=none flags= metadata=keep "},
      {{"--set", "Web", "--metadata", "none", "--format=avif"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 originals=/photos "
       "dest=/photos files_from=none flags= format=avif "},
      {{"--set", "OnlyOriginals"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 originals=/photos "
       "dest=/photos files_from=none flags= "},
      // A side the set holds past the bound is given on the command line.
      {{"--set", "Huge", "--height", "48", "org"},
       "prefix='tny' quality=80 width=64 height=48 jobs=all max_memory=0 originals=org "
       "dest=org files_from=none flags= "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Reading r = ReadWithSets(c.args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(Describe(*r.options), Expected(c.expected));
    EXPECT_EQ(r.options->settings_file, file_.string());
  }
}

// The options menu's items of a set against the options given: an option
// given, on or off, wins over the item; of an option and its --no- form the
// last counts. The smooth item is --resample lanczos and --to-srgb.
TEST_F(SettingsSets, AnOptionGivenOnOrOffWinsOverTheSetsMenuItem) {
  const std::filesystem::path items = tmp_.Path() / "items.ini";
  test::WriteFile(items,
                  "[on]\r\ntxtOrgDir=/photos\r\nSmooth1=1\r\nAutoOrient1=1\r\nCrop1=1\r\n"
                  "AllFormats1=1\r\n"
                  "[off]\r\ntxtOrgDir=/photos\r\nSmooth1=0\r\nAutoOrient1=0\r\nCrop1=0\r\n"
                  "AllFormats1=0\r\n");
  struct Case {
    const char* set;  // "": no --set
    std::vector<std::string> given;
    const char* flags;  // O upright, L Lanczos, S sRGB, C crop, A every format
  };
  const std::vector<std::string> every_no = {"--no-smooth", "--no-auto-orient", "--no-crop",
                                             "--no-all-formats"};
  const Case cases[] = {
      {"on", {}, "OLSCA"},
      {"on", {"--no-smooth"}, "OCA"},
      {"on", {"--resample", "nearest"}, "OSCA"},
      {"on", {"--no-to-srgb"}, "OLCA"},
      {"on", {"--no-auto-orient"}, "LSCA"},
      {"on", {"--no-crop"}, "OLSA"},
      {"on", {"--no-all-formats"}, "OLSC"},
      {"on", every_no, ""},
      {"on", {"--smooth", "--auto-orient", "--crop", "--all-formats"}, "OLSCA"},
      {"on", {"--no-crop", "--crop"}, "OLSCA"},
      {"on", {"--smooth", "--no-smooth"}, "OCA"},
      {"on", {"--no-smooth", "--to-srgb"}, "OSCA"},
      {"on", {"--no-smooth", "--resample=lanczos"}, "OLCA"},
      {"off", {}, ""},
      {"off", {"--smooth"}, "LS"},
      {"off", {"--auto-orient"}, "O"},
      {"off", {"--crop"}, "C"},
      {"off", {"--all-formats"}, "A"},
      {"off", every_no, ""},
      {"off", {"--crop", "--no-crop", "--to-srgb", "--no-smooth"}, ""},
      {"on", {"--window"}, ""},
      {"on", {"--window", "--smooth"}, "LS"},
      {"off", {"--window", "--all-formats"}, "A"},
      {"", {"--auto-orient", "--no-auto-orient", "--no-all-formats", "--all-formats"}, "LSA"},
      {"", {"--resample", "nearest", "--no-to-srgb", "--no-smooth", "--to-srgb"}, "OSA"},
      {"", {"--window"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--settings-file", items.string()};
    if (*c.set) args.insert(args.end(), {"--set", c.set});
    args.insert(args.end(), c.given.begin(), c.given.end());
    if (!*c.set) args.push_back("org");
    SCOPED_TRACE(testing::PrintToString(args));
    const Reading r = Read(args);
    ASSERT_TRUE(r.options) << r.error;
    const std::string described = Describe(*r.options);
    EXPECT_NE(described.find(std::string(" flags=") + c.flags + " "), std::string::npos)
        << described;
  }
}

TEST_F(SettingsSets, AFileOrSetThatIsNotThereIsAUsageErrorNamingTheFile) {
  const std::string file = file_.string();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"--settings-file", file + ".none", "--set", "x"}, "no settings file " + file + ".none"},
      {{"--settings-file", tmp_.Str(), "--set", "x"}, "no settings file " + tmp_.Str()},
      {{"--settings-file", file, "--set", "nope"}, "no settings set 'nope' in " + file},
      {{"--settings-file", file, "--set", "Bad", "org"}, "'abc' is not a whole number"},
      {{"--settings-file", file, "--set", "Huge", "org"},
       "the settings set 'Huge': the height must be 1 to 8192, not '9000'"},
      {{"--settings-file", file, "--set", "Empty"}, "missing ORIGINALS"},
      // The listing's options are checked before the set is read.
      {{"--settings-file", file + ".none", "--set", "x", "--null"}, "--null needs --files-from"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const Reading r = Read(c.args);
    EXPECT_FALSE(r.options);
    EXPECT_EQ(r.error, c.message);
  }
}

TEST_F(SettingsSets, NamesInTheFilesOrder) {
  const Reading r = ReadWithSets({"--list-sets"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->action, Action::kListSets);
  EXPECT_EQ(SettingsSetNames(r.options->settings_file),
            (std::vector<std::string>{"Full", "OnlyOriginals", "Huge", "Bad", "Empty", "Web"}));
  try {
    SettingsSetNames(file_.string() + ".none");
    ADD_FAILURE() << "no usage error";
  } catch (const UsageError& e) {
    EXPECT_EQ(e.Message(), "no settings file " + file_.string() + ".none");
  }
}

// The share of an original is a function of its relative path alone, the
// same in every run, on every machine and in every version (a job array
// whose tasks run different versions still splits its tree cleanly), and the
// shares are even.
TEST(Shares, AreStableAndEven) {
  Options options;
  options.shard_count = 4;
  const auto share_of = [&](const std::string& relative) {
    int found = -1;
    for (int k = 0; k < 4; ++k) {
      options.shard_index = k;
      if (InShare(options, relative)) {
        EXPECT_EQ(found, -1) << relative << " in two shares";
        found = k;
      }
    }
    return found;
  };
  EXPECT_EQ(share_of("IMG_0001.JPG"), 0);
  EXPECT_EQ(share_of("2024/05/IMG_0001.JPG"), 2);
  EXPECT_EQ(share_of("写真.jpg"), 3);

  options.shard_count = 8;
  std::vector<int> counts(8);
  for (int i = 0; i < 8000; ++i) {
    const std::string relative = "2024/" + std::to_string(i / 100) + "/IMG_" + std::to_string(i) + ".JPG";
    for (int k = 0; k < 8; ++k) {
      options.shard_index = k;
      counts[k] += InShare(options, relative);
    }
  }
  for (int k = 0; k < 8; ++k) {
    EXPECT_GT(counts[k], 900) << k;
    EXPECT_LT(counts[k], 1100) << k;
  }
  // Without --shard, everything is the run's.
  EXPECT_TRUE(InShare(Options{}, "anything"));
}

}  // namespace
}  // namespace pixlette::cli
