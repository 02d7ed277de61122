// Comparing names without regard to letter case, and telling their
// characters apart. Only ASCII letters fold: names are the file system's
// bytes, and may not be UTF-8 at all.
#pragma once

#include <algorithm>
#include <cstddef>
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

// The length of the character at text[i]: that of a well-formed UTF-8
// sequence (no overlong forms, no surrogates, nothing past U+10FFFF), or 1
// for any other byte, which stands for itself (old Shift-JIS names).
constexpr size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0xC2 || lead > 0xF4) {
    return 1;
  } else if (lead < 0xE0) {
    length = 2;
  } else if (lead < 0xF0) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (i + length > text.size()) return 1;
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 1;
  }
  return length;
}

}  // namespace pixlette
