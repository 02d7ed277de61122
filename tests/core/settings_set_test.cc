#include "settings/settings_set.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/ini_file.h"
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

}  // namespace
}  // namespace pixlette
