// Comparing names without regard to letter case. Only ASCII letters fold:
// names are the file system's bytes, and may not be UTF-8 at all.
#pragma once

#include <algorithm>
#include <string_view>

namespace pixlette {

constexpr unsigned char FoldCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](unsigned char x, unsigned char y) { return FoldCase(x) == FoldCase(y); });
}

}  // namespace pixlette
