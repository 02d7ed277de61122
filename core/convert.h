// Integer conversion of a field's text, as the size, quality and settings
// fields use it.
#pragma once

#include <cstdint>
#include <string>

namespace pixlette {

// Optional leading blanks (the space only), then either an optional "+" or
// "-" and one or more decimal digits within the signed 32-bit range, or one
// to eight hexadecimal digits after "$", "x", "X", "0x" or "0X" giving the
// 32-bit pattern; nothing may follow. Anything else raises EConvertError
// "'%s' は整数ではありません" with the whole text.
int32_t StrToInt(const std::string& text);

}  // namespace pixlette
