#include "core/paths.h"

namespace pixlette {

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
  return program_dir + "Pixlette.ini";
}

}  // namespace pixlette
