// Joining a folder text and a file name.
#pragma once

#include <string>

namespace pixlette {

inline constexpr char kPathSeparator = '/';

// The folder text, a "/" unless the text already ends in one, then the name.
// An empty folder text does not end in "/", so it gives "/" + name.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder of an executable's full path, ending in "/": the path up to and
// including its last "/", whatever the executable is called. "" for "".
std::string ProgramDirOf(const std::string& executable_path);

// The settings file beside the executable: ProgramDir + "Pixlette.ini", or ""
// when the program's folder is unknown.
std::string IniFileNameOf(const std::string& program_dir);

}  // namespace pixlette
