/*
 * Turns a field's text into a 32-bit integer. Parse drops leading spaces and picks hexadecimal or
 * decimal by the prefix; a nullopt from either becomes the one exception that StrToInt throws.
 */
#include "core/convert.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/errors.h"

namespace pixlette {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<int32_t> ParseHex(std::string_view digits) {
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    const int v = HexValue(c);
    if (v < 0) return std::nullopt;
    value = value << 4 | static_cast<uint32_t>(v);
  }
  // Eight digits fill all 32 bits, so "$FFFFFFFF" gives -1.
  return static_cast<int32_t>(value);
}

std::optional<int32_t> ParseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stops before value can overflow, yet lets 2147483648 through, since with a "-" it is the
    // lowest valid number; without one the range check below refuses it.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<int32_t> Parse(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  // A prefix settles the kind: "0x" alone fails and is not retried as decimal. A sign comes before
  // no prefix, so "-$10" fails as decimal.
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (s.starts_with(prefix)) return ParseHex(s.substr(prefix.size()));
  }
  return ParseDecimal(s);
}

}  // namespace

int32_t StrToInt(const std::string& text) {
  if (auto value = Parse(text)) return *value;
  throw EConvertError("'" + text + "' は整数ではありません", Words("'%s' is not a whole number", {text}));
}

}  // namespace pixlette
