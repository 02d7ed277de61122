/*
 * Decides where the settings file and the manual lie, and does the path arithmetic for it. The
 * folder texts that ProgramDirOf and UserSettingsDir give end in "/" or are empty for unknown, so
 * file names are appended to them directly. Splitting and joining work on text alone, while
 * choosing a settings file or a manual looks at the disk. MakeSettingsFolder is a separate step
 * that has to come before the first save into a user folder that does not exist yet.
 */
#include "core/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/errors.h"
#include "core/files.h"

namespace pixlette {
namespace {

constexpr const char* kSettingsFileName = "Pixlette.ini";

bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == kPathSeparator; }

// Whether this process may make files in the folder, judged with its
// effective rights (plain access() would judge root by the rights it could
// take back); a folder on a read-only file system is not writable.
bool CanCreateFilesIn(const std::string& folder) {
  // Making a file needs both rights: write to add the entry and search to reach it.
  return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

std::vector<std::string> SplitParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  // An end of path.size() puts start one past the size, which ends the loop. "/a//b" gives "a" and
  // "b", since an empty stretch has end equal to start.
  while (start <= path.size()) {
    size_t end = path.find(kPathSeparator, start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string CurrentFolder() {
  // With a null buffer getcwd allocates the text itself, so it has to be released with free.
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

std::string LexicallyAbsolute(const std::string& path) {
  return LexicallyAbsolute(path, CurrentFolder());
}

std::string LexicallyAbsolute(const std::string& path, const std::string& current_folder) {
  std::vector<std::string> parts;
  // A relative path starts from the current folder's parts: "../b" in "/home/u" gives "/home/b".
  // With an unknown current folder it resolves from the root.
  if (path.empty() || path[0] != kPathSeparator) parts = SplitParts(current_folder);
  for (std::string& part : SplitParts(path)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(part));
  }
  std::string absolute;
  for (const std::string& part : parts) absolute += kPathSeparator + part;
  return absolute.empty() ? std::string(1, kPathSeparator) : absolute;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* const kInstalledHelpDir = PIXLETTE_INSTALLED_HELP_DIR;

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  return path + name;
}

std::string ProgramDirOf(const std::string& executable_path) {
  const auto slash = executable_path.rfind(kPathSeparator);
  if (slash == std::string::npos) return "";
  return executable_path.substr(0, slash + 1);
}

std::string IniFileNameOf(const std::string& program_dir) {
  if (program_dir.empty()) return "";
  return program_dir + kSettingsFileName;
}

UserEnvironment ProcessEnvironment() { return {Variable("XDG_CONFIG_HOME"), Variable("HOME")}; }

std::string UserSettingsDir(const UserEnvironment& environment) {
  // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
  if (IsAbsolute(environment.xdg_config_home)) {
    // The name carries the final "/" that SettingsFilePath relies on when it appends the file
    // name.
    return JoinPath(environment.xdg_config_home, "Pixlette/");
  }
  if (IsAbsolute(environment.home)) return JoinPath(environment.home, ".config/Pixlette/");
  return "";
}

std::string SettingsFilePath(const std::string& program_dir, const UserEnvironment& environment) {
  const std::string beside = IniFileNameOf(program_dir);
  // An existing file beside the executable wins even where the folder cannot be written.
  if (beside.empty() || IsRegularFile(beside) || CanCreateFilesIn(program_dir)) return beside;
  const std::string user_dir = UserSettingsDir(environment);
  return user_dir.empty() ? beside : user_dir + kSettingsFileName;
}

std::string SettingsFilePath(const std::string& program_dir) {
  return SettingsFilePath(program_dir, ProcessEnvironment());
}

void MakeSettingsFolder(const std::string& settings_file) {
  const std::string folder = ProgramDirOf(settings_file);
  // Each folder from the top down; those already there are passed over.
  for (size_t end = folder.find(kPathSeparator, 1); end != std::string::npos;
       end = folder.find(kPathSeparator, end + 1)) {
    // The search starts at 1 to skip the root, and the closing "/" of folder makes the last folder
    // count too: "/h/u/x.ini" makes "/h", then "/h/u".
    MakeFolder(folder.substr(0, end), 0700);
  }
}

std::string ManualPath(const std::string& program_dir) {
  if (program_dir.empty()) return "";
  for (const std::string& path :
       {program_dir + "help/index.html", program_dir + kInstalledHelpDir + "/index.html"}) {
    if (IsRegularFile(path)) return path;
  }
  return "";
}

}  // namespace pixlette
