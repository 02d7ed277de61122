#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pixlette {
namespace {

using Args = std::vector<std::string>;

// Runs the command line over a copy of the given arguments, as main gets them.
struct Given {
  explicit Given(Args arguments) : strings(std::move(arguments)) {
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(strings.size()); }
  Args strings;
  std::vector<char*> pointers;
};

TEST(CommandLineTest, EveryArgumentGivenReachesTheWindowAsItIs) {
  const struct {
    Args given;  // after the program's name
  } cases[] = {
      {{}},
      {{"photos"}},
      {{"photos", "thumbs", "ignored"}},
      // Options of Qt's own are folders like any other, and take nothing with them.
      {{"-reverse", "thumbs"}},
      {{"-style", "fusion"}},
      {{"-platform", "offscreen", "x"}},
      {{"--", "-display", ":0"}},
      {{"-qwindowgeometry", "100x100", "-session", "s"}},
      {{"", "thumbs"}},
      {{"\x8E\xCA\x90\x5E", "a b"}},  // bytes that are not UTF-8, a blank inside
  };
  for (const auto& c : cases) {
    Args argv{"./pixlette"};
    argv.insert(argv.end(), c.given.begin(), c.given.end());
    Given given(argv);
    CommandLine command_line(given.argc(), given.pointers.data());
    Args expected{"/opt/pixlette/bin/pixlette"};
    expected.insert(expected.end(), c.given.begin(), c.given.end());
    EXPECT_EQ(command_line.WindowArguments("/opt/pixlette/bin/pixlette"), expected)
        << testing::PrintToString(c.given);

    // The toolkit sees the program's name and nothing to take away.
    EXPECT_EQ(command_line.ToolkitArgc(), 1);
    EXPECT_EQ(command_line.ToolkitArgv()[0], given.pointers[0]);
    EXPECT_EQ(command_line.ToolkitArgv()[1], nullptr);
  }
}

TEST(CommandLineTest, AnEmptyArgumentListGivesTheToolkitNothing) {
  char* argv[] = {nullptr};
  CommandLine command_line(0, argv);
  EXPECT_EQ(command_line.ToolkitArgc(), 0);
  EXPECT_EQ(command_line.ToolkitArgv()[0], nullptr);
  EXPECT_EQ(command_line.WindowArguments("/x/pixlette"), Args{"/x/pixlette"});
}

}  // namespace
}  // namespace pixlette
