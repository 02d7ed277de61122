#include "settings/settings_set.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/ini_file.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

// The list of set names stops at its byte limit; a set looked for by its
// name does not, and a name cut short in the list is no set.
TEST(SettingsSet, ASetIsFoundByItsNameHoweverManyNamesComeBeforeIt) {
  const test::TempDir dir;
  std::string file;
  for (int i = 0; i < 40; ++i) {
    file += "[" + std::string(500, static_cast<char>('a' + i % 26)) + std::to_string(i) +
            "]\r\ntxtBefore=x\r\n";
  }
  file += "[b]\r\ntxtBefore=pre\r\nSpnQuality=70\r\n";
  const std::string path = dir.Write("Pixlette.ini", file).string();
  const TIniFile ini(path);
  ASSERT_LT(ini.ReadSections().size(), 40u);  // the list stops before "b"
  EXPECT_TRUE(HasSettingsSet(ini, "b"));
  EXPECT_TRUE(HasSettingsSet(ini, " B "));
  EXPECT_EQ(ReadSettingsSet(ini, "b").prefix, "pre");
  EXPECT_TRUE(HasSettingsSet(ini, std::string(500, 'n') + "39"));
  const std::string cut = ini.ReadSections().back();  // the last listed, cut short
  EXPECT_FALSE(HasSettingsSet(ini, cut)) << cut.size();
  EXPECT_FALSE(HasSettingsSet(ini, "c"));
}

// The options menu's keys: on for an integer other than 0, off for 0, for
// anything else and when missing.
TEST(SettingsSet, TheOptionKeysReadAsTheProfilesBooleans) {
  const test::TempDir dir;
  const TIniFile ini(dir.Write("Pixlette.ini",
                               "[a]\r\nSmooth1=1\r\nAutoOrient1=0\r\nCrop1=x\r\nAllFormats1=-2\r\n"
                               "[b]\r\nAutoOrient1= $10 \r\nCrop1=\r\n[c]\r\ntxtBefore=t\r\n")
                         .string());
  EXPECT_EQ(ReadSetOptions(ini, "a"), (SetOptions{true, false, false, true}));
  EXPECT_EQ(ReadSetOptions(ini, "b"), (SetOptions{false, true, false, false}));
  EXPECT_EQ(ReadSetOptions(ini, "c"), SetOptions{});
  EXPECT_EQ(ReadSetOptions(ini, "none"), SetOptions{});
  EXPECT_EQ(ReadSettingsSet(ini, "A").options, (SetOptions{true, false, false, true}));
}

// The later items: going on past errors a boolean like the four, the format
// and the policy their keywords without regard to case; any other text, or
// none, JPEG without metadata.
TEST(SettingsSet, TheFormatAndPolicyKeysReadAsTheirKeywords) {
  const test::TempDir dir;
  const TIniFile ini(dir.Write("Pixlette.ini",
                               "[a]\r\nSkipErrors1=1\r\nFormat1=webp\r\nMetadata1=keep\r\n"
                               "[b]\r\nFormat1= AVIF \r\nMetadata1=Public\r\n"
                               "[c]\r\nSkipErrors1=0\r\nFormat1=bmp\r\nMetadata1=\r\n"
                               "[d]\r\nFormat1=jpeg\r\nMetadata1=none\r\n")
                         .string());
  const auto options = [](bool skip, const OutputFormat* format, MetadataPolicy metadata) {
    SetOptions set;
    set.skip_errors = skip;
    set.format = format;
    set.metadata = metadata;
    return set;
  };
  EXPECT_EQ(ReadSetOptions(ini, "a"), options(true, test::Output("webp"), MetadataPolicy::kKeep));
  EXPECT_EQ(ReadSetOptions(ini, "b"), options(false, test::Output("avif"), MetadataPolicy::kPublic));
  EXPECT_EQ(ReadSetOptions(ini, "c"), SetOptions{});
  EXPECT_EQ(ReadSetOptions(ini, "d"), SetOptions{});

  // Written as the four are: JPEG and no metadata only where the set has the key.
  using Values = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(SetOptionValues(ini, "new", SetOptions{}), Values{});
  EXPECT_EQ(SetOptionValues(ini, "new", options(true, test::Output("avif"), MetadataPolicy::kPublic)),
            (Values{{"SkipErrors1", "1"}, {"Format1", "avif"}, {"Metadata1", "public"}}));
  EXPECT_EQ(SetOptionValues(ini, "a", SetOptions{}),
            (Values{{"SkipErrors1", "0"}, {"Format1", "jpeg"}, {"Metadata1", "none"}}));
  EXPECT_EQ(SetOptionValues(ini, "b", options(false, test::Output("webp"), MetadataPolicy::kNone)),
            (Values{{"Format1", "webp"}, {"Metadata1", "none"}}));
}

// A save writes a checked item as "1", an unchecked one as "0" only where the
// set holds its key, so that a set without the keys gets none.
TEST(SettingsSet, ASaveWritesTheCheckedItemsAndTurnsOffOnlyKeysThatAreThere) {
  const test::TempDir dir;
  const TIniFile ini(
      dir.Write("Pixlette.ini", "[kept]\r\nCrop1=1\r\nAllFormats1=junk\r\n[plain]\r\nx=1\r\n")
          .string());
  using Values = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* set;
    SetOptions options;
    Values values;
  } cases[] = {
      {"plain", {}, {}},
      {"new set", {}, {}},
      {"plain", {true, false, false, false}, {{"Smooth1", "1"}}},
      {"plain",
       {true, true, true, true},
       {{"Smooth1", "1"}, {"AutoOrient1", "1"}, {"Crop1", "1"}, {"AllFormats1", "1"}}},
      {"kept", {}, {{"Crop1", "0"}, {"AllFormats1", "0"}}},
      {"kept", {false, true, false, false}, {{"AutoOrient1", "1"}, {"Crop1", "0"}, {"AllFormats1", "0"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set);
    EXPECT_EQ(SetOptionValues(ini, c.set, c.options), c.values);
  }
}

}  // namespace
}  // namespace pixlette
