/*
 * Splits argv: its first pointer goes to the toolkit, copies of the rest to the window.
 */
#include "app/command_line.h"

namespace pixlette {

// With argc 0 the toolkit's count is 0 and both pointers are null.
CommandLine::CommandLine(int argc, char** argv)
    : toolkit_argc_(argc > 0 ? 1 : 0), toolkit_argv_{argc > 0 ? argv[0] : nullptr, nullptr} {
  for (int i = 1; i < argc; ++i) given_.emplace_back(argv[i]);
}

std::vector<std::string> CommandLine::WindowArguments(const std::string& executable) const {
  std::vector<std::string> arguments{executable};
  arguments.insert(arguments.end(), given_.begin(), given_.end());
  return arguments;
}

}  // namespace pixlette
