// Where the settings file and the manual are found, and making the settings
// folder on the first save.
#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/errors.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::PermissionsCount;
using test::TempDir;

TEST(UserSettingsDir, FollowsXdgConfigHomeThenHome) {
  struct Case {
    UserEnvironment environment;
    const char* expected;
  } cases[] = {
      {{"/x/cfg", "/home/u"}, "/x/cfg/Pixlette/"},
      {{"/x/cfg/", "/home/u"}, "/x/cfg/Pixlette/"},
      {{"", "/home/u"}, "/home/u/.config/Pixlette/"},
      // A relative XDG_CONFIG_HOME does not count.
      {{"cfg", "/home/u"}, "/home/u/.config/Pixlette/"},
      {{"", ""}, ""},
      {{"cfg", "u"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UserSettingsDir(c.environment), c.expected)
        << "XDG_CONFIG_HOME=" << c.environment.xdg_config_home << " HOME=" << c.environment.home;
  }
}

class SettingsFilePathTest : public testing::Test {
 protected:
  SettingsFilePathTest() {
    user = {root.Str() + "/config", root.Str() + "/home"};
    root.MakeDir("portable");
    root.MakeDir("installed");
    root.Write("shipped/Pixlette.ini");
    fs::permissions(root.Path() / "installed", fs::perms(0555));
    fs::permissions(root.Path() / "shipped", fs::perms(0555));
  }
  std::string Dir(const std::string& name) const { return root.Str() + "/" + name + "/"; }

  TempDir root;
  UserEnvironment user;
};

TEST_F(SettingsFilePathTest, PortableCopyKeepsItBesideAnInstalledOneInTheUsersFolder) {
  PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  const std::string in_user_folder = root.Str() + "/config/Pixlette/Pixlette.ini";
  struct Case {
    std::string program_dir;
    UserEnvironment environment;
    std::string expected;
  } cases[] = {
      {Dir("portable"), user, Dir("portable") + "Pixlette.ini"},
      {Dir("installed"), user, in_user_folder},
      // A file already beside the program is used, even in a folder it cannot write.
      {Dir("shipped"), user, Dir("shipped") + "Pixlette.ini"},
      {Dir("gone"), user, in_user_folder},
      {Dir("installed"),
       {"", root.Str() + "/home"},
       root.Str() + "/home/.config/Pixlette/Pixlette.ini"},
      // With no user folder to go to, beside the program is all there is.
      {Dir("installed"), {"", ""}, Dir("installed") + "Pixlette.ini"},
      {"", user, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsFilePath(c.program_dir, c.environment), c.expected) << c.program_dir;
  }
  // Choosing the place makes no folder: that waits for the first save.
  EXPECT_FALSE(fs::exists(root.Path() / "config"));
}

TEST(MakeSettingsFolder, MakesTheMissingFoldersForTheUserOnly) {
  TempDir root;
  const std::string file = root.Str() + "/config/Pixlette/Pixlette.ini";
  MakeSettingsFolder(file);
  for (const char* folder : {"/config", "/config/Pixlette"}) {
    struct stat st;
    ASSERT_EQ(stat((root.Str() + folder).c_str(), &st), 0) << folder;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  test::WriteFile(file, "[x]\r\n");
  MakeSettingsFolder(file);  // already there: nothing changes
  EXPECT_EQ(test::ReadFile(file), "[x]\r\n");
}

TEST(MakeSettingsFolder, ReportsAFolderThatCannotBeMade) {
  PermissionsCount permissions;
  if (!permissions.Works()) GTEST_SKIP() << "cannot make permission bits count for root";
  TempDir root;
  root.Write("file");
  root.MakeDir("locked");
  fs::permissions(root.Path() / "locked", fs::perms(0555));
  struct Case {
    const char* relative;
    int code;
  } cases[] = {
      {"/locked/Pixlette/Pixlette.ini", 5},  // access denied
      {"/file/Pixlette/Pixlette.ini", 3},    // a file where a folder should be
  };
  for (const Case& c : cases) {
    try {
      MakeSettingsFolder(root.Str() + c.relative);
      ADD_FAILURE() << "no error for " << c.relative;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.relative;
    }
  }
}

TEST(ManualPath, BesideTheProgramBeforeTheInstalledPlace) {
  TempDir root;
  const std::string bin = root.MakeDir("bin").string() + "/";
  EXPECT_EQ(ManualPath(bin), "");
  EXPECT_EQ(ManualPath(""), "");
  const std::string installed = bin + kInstalledHelpDir + "/index.html";
  fs::create_directories(fs::path(installed).parent_path());
  test::WriteFile(installed, "<html></html>");
  EXPECT_EQ(ManualPath(bin), installed);
  // The place of an installed copy is beside the data folder of its prefix.
  EXPECT_TRUE(fs::exists(root.Path() / "share/pixlette/help/index.html"));
  root.Write("bin/help/index.html", "<html></html>");
  EXPECT_EQ(ManualPath(bin), bin + "help/index.html");
}

}  // namespace
}  // namespace pixlette
