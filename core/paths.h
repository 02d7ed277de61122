// Joining a folder text and a file name.
#pragma once

#include <string>

namespace pixlette {

inline constexpr char kPathSeparator = '/';

// The folder text, a "/" unless the text already ends in one, then the name.
// An empty folder text does not end in "/", so it gives "/" + name.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace pixlette
