// pixlette-batch's command line read in-process: the options taken, every
// usage error with its message and in the order the checks run, and a
// settings set filling what the command line leaves open.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/processors.h"
#include "tests/core/test_support.h"

namespace pixlette::cli {
namespace {

// What one reading gave: the options, or the usage error's message; and the
// notices told on the way.
struct Reading {
  std::optional<Options> options;
  std::string error;
  std::vector<std::string> notices;
};

Reading Read(std::vector<std::string> args) {
  args.insert(args.begin(), "pixlette-batch");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  Reading reading;
  try {
    reading.options =
        ParseArguments(static_cast<int>(args.size()), argv.data(),
                       [&](const std::string& notice) { reading.notices.push_back(notice); });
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
  add("quality", std::to_string(o.quality));
  add("width", std::to_string(o.width));
  add("height", std::to_string(o.height));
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
                            {o.auto_orient, 'O'},
                            {o.report_json, 'J'},
                            {o.draw.resample == Resample::kLanczos, 'L'},
                            {o.draw.to_srgb, 'S'},
                            {o.draw.crop, 'C'},
                            {o.all_formats, 'A'}}) {
    if (on) flags += letter;
  }
  add("flags", flags);
  if (o.draw.background != DrawOptions::kWhite) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "%06x", o.draw.background);
    add("background", colour);
  }
  if (o.format != OutputFormat::kJpeg)
    add("format", o.format == OutputFormat::kWebp   ? "webp"
                  : o.format == OutputFormat::kAvif ? "avif"
                                                    : "png");
  if (o.metadata != MetadataPolicy::kNone)
    add("metadata", o.metadata == MetadataPolicy::kKeep ? "keep" : "public");
  if (o.thumbnail_cache) add("cache", CacheFolderName(*o.thumbnail_cache));
  return text;
}

// An expected Describe() text, "jobs=all" standing for the default, one job
// for each processor.
std::string Expected(std::string text) {
  const std::string all = "jobs=all";
  if (const size_t at = text.find(all); at != std::string::npos) {
    text.replace(at, all.size(), "jobs=" + std::to_string(ProcessorCount()));
  }
  return text;
}

TEST(ParseArguments, TakesEveryOptionAsTheWindowsFieldsWould) {
  const std::string defaults =
      "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 ";
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"org"}, defaults + "originals=org dest=org files_from=none flags= "},
      {{"--prefix", "", "--quality=57", "--width", "64", "--height=300", "org", "dest"},
       "prefix='' quality=57 width=64 height=300 jobs=all max_memory=0 originals=org dest=dest "
       "files_from=none flags= "},
      // Quality is clamped like the spin edit; a size's sign and zeros are the
      // field's to read.
      {{"--quality", "500", "--width", "+08", "org"},
       "prefix='tny' quality=100 width=8 height=128 jobs=all max_memory=0 originals=org dest=org "
       "files_from=none flags= "},
      {{"--quality", "-3", "org"},
       "prefix='tny' quality=1 width=128 height=128 jobs=all max_memory=0 originals=org dest=org "
       "files_from=none flags= "},
      // Short options bundle; options may follow the operands.
      {{"org", "-ruq", "-j3", "--auto-orient", "--report", "json", "dest"},
       "prefix='tny' quality=80 width=128 height=128 jobs=3 max_memory=0 originals=org "
       "dest=dest files_from=none flags=ruqOJ "},
      {{"--files-from", "-", "-0", "--jobs=2", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=2 max_memory=0 originals=org dest=org "
       "files_from='-' flags=0 "},
      {{"--null", "--files-from=list.txt", "--update", "org"},
       defaults + "originals=org dest=org files_from='list.txt' flags=u0 "},
      // The drawing: --smooth is two options in one, and a later option wins.
      {{"--smooth", "org"}, defaults + "originals=org dest=org files_from=none flags=LS "},
      {{"--resample", "lanczos", "--crop", "org"},
       defaults + "originals=org dest=org files_from=none flags=LC "},
      {{"--smooth", "--resample=nearest", "org"},
       defaults + "originals=org dest=org files_from=none flags=S "},
      {{"--resample=lanczos", "--resample", "nearest", "--to-srgb", "--crop", "org"},
       defaults + "originals=org dest=org files_from=none flags=SC "},
      // Every format, and what transparency is laid on.
      {{"--all-formats", "org"}, defaults + "originals=org dest=org files_from=none flags=A "},
      {{"--background", "#00fF80", "org"},
       defaults + "originals=org dest=org files_from=none flags= background=00ff80 "},
      {{"--background=#ffffff", "org"},
       defaults + "originals=org dest=org files_from=none flags= "},
      {{"--background=#000000", "--background", "#102030", "org"},
       defaults + "originals=org dest=org files_from=none flags= background=102030 "},
      // The output format; a later --format wins.
      {{"--format", "webp", "org"},
       defaults + "originals=org dest=org files_from=none flags= format=webp "},
      {{"--format=avif", "--smooth", "org"},
       defaults + "originals=org dest=org files_from=none flags=LS format=avif "},
      {{"--format", "png", "org"},
       defaults + "originals=org dest=org files_from=none flags= format=png "},
      // The file managers' cache, by any name a user would guess.
      {{"--thumbnail-cache", "XX-Large", "-r", "org"},
       defaults + "originals=org dest=org files_from=none flags=r cache=xx-large "},
      {{"--thumbnail-cache=256", "--all-formats", "org"},
       defaults + "originals=org dest=org files_from=none flags=A cache=large "},
      {{"--format", "avif", "--format", "jpeg", "org"},
       defaults + "originals=org dest=org files_from=none flags= "},
      // "--" ends the options: a folder may start with "-".
      {{"--", "-photos", "--thumbs"},
       defaults + "originals=-photos dest=--thumbs files_from=none flags= "},
      // The size units, either case, and the largest size that can be counted.
      {{"--max-memory", "123", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=123 originals=org "
       "dest=org files_from=none flags= "},
      {{"--max-memory", "4k", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=4096 originals=org "
       "dest=org files_from=none flags= "},
      {{"--max-memory=512M", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=536870912 "
       "originals=org dest=org files_from=none flags= "},
      {{"--max-memory", "2g", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=2147483648 "
       "originals=org dest=org files_from=none flags= "},
      {{"--max-memory", "16777215T", "org"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=" +
           std::to_string(uint64_t{16777215} << 40) +
           " originals=org dest=org files_from=none flags= "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Reading r = Read(c.args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(r.options->action, Action::kMakeThumbnails);
    EXPECT_EQ(Describe(*r.options), Expected(c.expected));
    EXPECT_TRUE(r.notices.empty());
  }
}

TEST(ParseArguments, ASizeOutOfRangeIsToldAndReplacedByItsBound) {
  const Reading r = Read({"--width", "0", "--height", "301", "org"});
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->width, 400);
  EXPECT_EQ(r.options->height, 300);
  EXPECT_EQ(r.notices, (std::vector<std::string>{"Widthは400まで指定できます。",
                                                 "Heightは300まで指定できます。"}));
}

TEST(ParseArguments, UsageErrorsSayWhatIsWrongInTheOrderTheyAreChecked) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::vector<std::string> notices = {};  // told before the error
  };
  const Case cases[] = {
      {{}, "missing ORIGINALS"},
      {{"--bogus", "org"}, "unknown option '--bogus'"},
      {{"--bogus=1", "org"}, "unknown option '--bogus=1'"},
      {{"-x", "org"}, "unknown option '-x'"},
      {{"-rx", "org"}, "unknown option '-x'"},
      {{"org", "--width"}, "option '--width' needs a value"},
      {{"org", "-j"}, "option '-j' needs a value"},
      {{"--width", "12 ", "org"}, "'12 ' は整数ではありません"},
      {{"--height", "", "org"}, "'' は整数ではありません"},
      {{"--quality", "high", "org"}, "'high' は整数ではありません"},
      {{"--jobs", "0", "org"}, "--jobs needs 1 or more, not '0'"},
      {{"--jobs=-2", "org"}, "--jobs needs 1 or more, not '-2'"},
      {{"--jobs", "two", "org"}, "'two' は整数ではありません"},
      {{"--report", "xml", "org"}, "--report knows only 'json', not 'xml'"},
      {{"--resample", "bicubic", "org"}, "--resample knows 'nearest' and 'lanczos', not 'bicubic'"},
      {{"--resample=Lanczos", "org"}, "--resample knows 'nearest' and 'lanczos', not 'Lanczos'"},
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
      {{"--width", "x", "--quality", "y", "org"}, "'y' は整数ではありません"},
      {{"--height", "y", "--width", "x", "org"}, "'x' は整数ではありません"},
      {{"--width", "0", "--height", "y", "org"},
       "'y' は整数ではありません",
       {"Widthは400まで指定できます。"}},
      {{"--width", "999"}, "missing ORIGINALS", {"Widthは400まで指定できます。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Reading r = Read(c.args);
    EXPECT_FALSE(r.options) << Describe(*r.options);
    EXPECT_EQ(r.error, c.message);
    EXPECT_EQ(r.notices, c.notices);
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
    EXPECT_TRUE(r.notices.empty());
  }
}

// The help text names the options the parser knows, no more and no fewer;
// the manual page and the reference's synopsis are held to the help text by
// a test of their own (man_page_test.sh).
TEST(ParseArguments, KnowsTheOptionsTheHelpNames) {
  const std::string usage = kUsage;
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

// A settings file as the window writes it: Shift-JIS, CR LF.
class SettingsSets : public ::testing::Test {
 protected:
  SettingsSets() {
    test::WriteFile(file_,
                    "[Full]\r\ntxtOrgDir=/photos\r\ntxtNailDir=/thumbs\r\ntxtBefore=s_\r\n"
                    "SpnQuality=250\r\ntxtSizeX=999\r\ntxtSizeY=60\r\n"
                    "[OnlyOriginals]\r\ntxtOrgDir=/photos\r\n"
                    "[Bad]\r\nSpnQuality=abc\r\n"
                    "[Empty]\r\n"
                    "[Web]\r\ntxtOrgDir=/photos\r\nSkipErrors1=1\r\nFormat1=webp\r\n"
                    "Metadata1=public\r\n");
  }

  Reading ReadWithSets(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--settings-file", file_.string()});
    return Read(args);
  }

  test::TempDir tmp_;
  std::filesystem::path file_ = tmp_.Path() / "sets.ini";
};

TEST_F(SettingsSets, TheSetFillsWhatTheCommandLineLeavesOpen) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
    std::vector<std::string> notices;
  };
  const Case cases[] = {
      {{"--set", "Full"},
       "prefix='s_' quality=100 width=400 height=60 jobs=all max_memory=0 originals=/photos "
       "dest=/thumbs files_from=none flags= ",
       {"Widthは400まで指定できます。"}},
      // Names are found without regard to case; options given win.
      {{"--set", "full", "--quality", "10", "--width", "50", "--prefix", ""},
       "prefix='' quality=10 width=50 height=60 jobs=all max_memory=0 originals=/photos "
       "dest=/thumbs files_from=none flags= ",
       {}},
      // A folder given takes DEST with it, as in the window.
      {{"--set", "Full", "--width", "50", "org"},
       "prefix='s_' quality=100 width=50 height=60 jobs=all max_memory=0 originals=org "
       "dest=org files_from=none flags= ",
       {}},
      {{"--set", "Full", "--width", "50", "org", "dest"},
       "prefix='s_' quality=100 width=50 height=60 jobs=all max_memory=0 originals=org "
       "dest=dest files_from=none flags= ",
       {}},
      // A set without the format's keys is JPEG; --format gives one.
      {{"--set", "Full", "--format", "webp"},
       "prefix='s_' quality=100 width=400 height=60 jobs=all max_memory=0 originals=/photos "
       "dest=/thumbs files_from=none flags= format=webp ",
       {"Widthは400まで指定できます。"}},
      // The window's format and metadata, unless given.
      {{"--set", "Web"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 originals=/photos "
       "dest=/photos files_from=none flags= format=webp metadata=public ",
       {}},
      {{"--set", "Web", "--format", "jpeg", "--metadata", "keep"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 originals=/photos "
       "dest=/photos files_from=none flags= metadata=keep ",
       {}},
      {{"--set", "Web", "--metadata", "none", "--format=avif"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 originals=/photos "
       "dest=/photos files_from=none flags= format=avif ",
       {}},
      {{"--set", "OnlyOriginals"},
       "prefix='tny' quality=80 width=128 height=128 jobs=all max_memory=0 originals=/photos "
       "dest=/photos files_from=none flags= ",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Reading r = ReadWithSets(c.args);
    ASSERT_TRUE(r.options) << r.error;
    EXPECT_EQ(Describe(*r.options), Expected(c.expected));
    EXPECT_EQ(r.options->settings_file, file_.string());
    EXPECT_EQ(r.notices, c.notices);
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
      {"", {"--auto-orient", "--no-auto-orient", "--no-all-formats", "--all-formats"}, "A"},
      {"", {"--resample", "lanczos", "--no-to-srgb", "--no-smooth", "--to-srgb"}, "S"},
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
      {{"--settings-file", file, "--set", "Bad", "org"}, "'abc' は整数ではありません"},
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
            (std::vector<std::string>{"Full", "OnlyOriginals", "Bad", "Empty", "Web"}));
  try {
    SettingsSetNames(file_.string() + ".none");
    ADD_FAILURE() << "no usage error";
  } catch (const UsageError& e) {
    EXPECT_EQ(e.Message(), "no settings file " + file_.string() + ".none");
  }
}

}  // namespace
}  // namespace pixlette::cli
