#include "core/paths.h"

namespace pixlette {

std::string JoinPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (path.empty() || path.back() != kPathSeparator) path += kPathSeparator;
  return path + name;
}

}  // namespace pixlette
