// Joining a folder text and a file name; where the program's own files lie.
#pragma once


#include <string>
#include <vector>

namespace pixlette {

inline constexpr char kPathSeparator = '/';

// True when a regular file (or a link to one) is at the path.
bool IsRegularFile(const std::string& path);
// True when a folder (or a link to one) is at the path.
bool IsFolder(const std::string& path);

// The non-empty parts of a path between its "/": no empty part for a
// leading, trailing or doubled "/".
std::vector<std::string> SplitParts(const std::string& path);

// The process's current folder, "" when the system cannot tell it.
std::string CurrentFolder();

// The path, made absolute against the current folder, with ".", ".." and
// repeated "/" resolved by their text alone ("/" for the root).
std::string LexicallyAbsolute(const std::string& path);
// The same below the given folder instead of the current one.
std::string LexicallyAbsolute(const std::string& path, const std::string& current_folder);

// The folder text, a "/" unless the text already ends in one, then the name.
// An empty folder text does not end in "/", so it gives "/" + name.
std::string JoinPath(const std::string& folder, const std::string& name);

// The folder of an executable's full path, ending in "/": the path up to and
// including its last "/", whatever the executable is called. "" for "".
std::string ProgramDirOf(const std::string& executable_path);

// The settings file beside the executable: ProgramDir + "Pixlette.ini", or ""
// when the program's folder is unknown.
std::string IniFileNameOf(const std::string& program_dir);

// What the settings file's place depends on in the environment: the values of
// XDG_CONFIG_HOME and HOME, "" when unset.
struct UserEnvironment {
  std::string xdg_config_home;
  std::string home;
};

// The process's own XDG_CONFIG_HOME and HOME.
UserEnvironment ProcessEnvironment();

// The user's folder for Pixlette's settings, ending in "/":
// $XDG_CONFIG_HOME/Pixlette/ when that variable holds an absolute path, else
// $HOME/.config/Pixlette/; "" when neither gives an absolute path.
std::string UserSettingsDir(const UserEnvironment& environment);

// The settings file of a program in program_dir, for the window and the
// command line alike. A portable copy (a build folder, an unpacked archive)
// keeps it beside the executable: program_dir + "Pixlette.ini" when that file
// is there or this process may create files in program_dir. An installed copy,
// whose folder the user cannot write, keeps it in the user's folder
// (UserSettingsDir + "Pixlette.ini"), which need not exist yet: see
// MakeSettingsFolder. "" when program_dir is ""; beside the executable when
// the environment names no user folder.
std::string SettingsFilePath(const std::string& program_dir, const UserEnvironment& environment);
std::string SettingsFilePath(const std::string& program_dir);  // the process's environment

// Creates the folder that settings_file lies in, with any missing parents
// (new folders readable by the user only), so that the first save of the
// settings can create the file. Does nothing when the folder is there.
// Raises EInOutError when a folder cannot be made.
void MakeSettingsFolder(const std::string& settings_file);

// The program's own manual, where an installed copy keeps it, relative to the
// program's folder (without a trailing "/").
extern const char* const kInstalledHelpDir;

// The program's manual (an HTML page), or "" when there is none: first
// program_dir + "help/index.html", where a build folder or an unpacked copy
// has it, then program_dir + kInstalledHelpDir + "/index.html".
std::string ManualPath(const std::string& program_dir);

}  // namespace pixlette
