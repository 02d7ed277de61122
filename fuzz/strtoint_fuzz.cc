// The integer conversion of a field's text against a second, plainly written
// reading of the same rule: the same value, or the conversion error with the
// whole text in its message.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/convert.h"
#include "core/errors.h"
#include "fuzz/fuzz_check.h"

namespace {

using pixlette::fuzz::Check;

bool AllOf(std::string_view text, bool (*digit)(char)) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!digit(c)) return false;
  }
  return true;
}

bool Decimal(char c) { return c >= '0' && c <= '9'; }
bool Hexadecimal(char c) { return Decimal(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Blanks, then a hexadecimal prefix with one to eight digits (the 32-bit
// pattern), or a sign and decimal digits within the signed 32-bit range.
std::optional<int32_t> Expected(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  for (std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (!text.starts_with(prefix)) continue;
    const std::string_view digits = text.substr(prefix.size());
    if (digits.size() > 8 || !AllOf(digits, Hexadecimal)) return std::nullopt;
    return static_cast<int32_t>(std::stoul(std::string(digits), nullptr, 16));
  }
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (!AllOf(text, Decimal)) return std::nullopt;
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size() - 1));
  if (text.size() > 10) return std::nullopt;
  const long long magnitude = std::stoll(std::string(text));
  const long long value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<int32_t> expected = Expected(text);
  try {
    const int32_t value = pixlette::StrToInt(text);
    Check(expected.has_value(), "a text that is no integer was converted");
    Check(value == *expected, "converted to another value");
  } catch (const pixlette::EConvertError& e) {
    Check(!expected.has_value(), "an integer was refused");
    Check(e.Message() == "'" + text + "' は整数ではありません", "the error's message");
  }
  return 0;
}
