// The program's command line, taken before the toolkit sees it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace pixlette {

// Qt takes options of its own (-reverse, -style, -platform, ...) out of the
// arguments it is handed, and the next argument would move up into their
// place. It is therefore handed the program's name alone, and arguments 1
// and 2 of the window are the first two given, whatever they look like. Qt's
// environment variables (QT_QPA_PLATFORM, QT_STYLE_OVERRIDE, ...) still act.
class CommandLine {
 public:
  CommandLine(int argc, char** argv);
  CommandLine(const CommandLine&) = delete;
  CommandLine& operator=(const CommandLine&) = delete;

  // For QApplication, which keeps referring to both while it lives.
  int& ToolkitArgc() { return toolkit_argc_; }
  char** ToolkitArgv() { return toolkit_argv_.data(); }

  // Argument 0 the executable's full path, then every argument given, as its
  // bytes.
  std::vector<std::string> WindowArguments(const std::string& executable) const;

 private:
  std::vector<std::string> given_;
  int toolkit_argc_;
  std::array<char*, 2> toolkit_argv_;
};

}  // namespace pixlette
