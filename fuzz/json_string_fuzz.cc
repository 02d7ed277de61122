// Any bytes, as a file name of the system may be, through JsonString, which
// writes the names of the --report json lines: the result is one JSON string
// literal (quotes around it, no raw control character, quote or backslash
// inside, valid UTF-8 between the escapes, only JSON's escapes); escapes are
// used only where the report says (a short form where JSON has one, \u00XX
// for the other control characters, \udcXX for a byte that starts no valid
// UTF-8 sequence), and decoding the literal, each \udcXX back to its byte,
// gives the input's bytes exactly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "collection/json_report.h"
#include "fuzz/fuzz_check.h"

namespace {

using pixlette::fuzz::Check;

// The length of the valid UTF-8 sequence at text[i] and its code point: the
// bits decoded as written, then overlong forms, surrogates and values past
// U+10FFFF ruled out; 0 where none starts.
size_t Utf8At(std::string_view text, size_t i, uint32_t& code) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = code << 6 | (next & 0x3F);
  }
  constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

// The four hexadecimal digits of a \u escape at text[i], either case.
uint32_t Unit(std::string_view text, size_t i) {
  Check(text.size() - i >= 4, "a \\u escape cut short");
  uint32_t unit = 0;
  for (size_t k = 0; k < 4; ++k) {
    const char c = text[i + k];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    Check(digit >= 0, "a \\u escape without four hexadecimal digits");
    unit = unit << 4 | static_cast<uint32_t>(digit);
  }
  return unit;
}

// The bytes a literal stands for, each \udc80..\udcff being its byte;
// checks the literal on the way. input: what it was made from, to check
// that a byte was escaped only where no valid UTF-8 sequence starts.
std::string Decode(std::string_view literal, std::string_view input) {
  Check(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"',
        "the literal is not in quotes");
  const std::string_view body = literal.substr(1, literal.size() - 2);
  std::string bytes;
  for (size_t i = 0; i < body.size();) {
    const auto c = static_cast<unsigned char>(body[i]);
    if (c != '\\') {
      Check(c >= 0x20 && c != '"', "a raw control character or quote in the literal");
      uint32_t code = 0;
      const size_t length = Utf8At(body, i, code);
      Check(length > 0, "raw bytes of the literal are not valid UTF-8");
      Check(!IsControl(code), "a control character left unescaped");
      bytes.append(body.substr(i, length));
      i += length;
      continue;
    }
    Check(i + 1 < body.size(), "a backslash at the end of the literal");
    const char escape = body[i + 1];
    i += 2;
    if (escape != 'u') {
      constexpr std::string_view kShort = "\"\\btnfr";
      constexpr std::string_view kMeant = "\"\\\b\t\n\f\r";
      const size_t which = kShort.find(escape);
      Check(which != std::string_view::npos, "an escape that JSON has not or the report uses not");
      bytes += kMeant[which];
      continue;
    }
    const uint32_t unit = Unit(body, i);
    i += 4;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      Check(body.substr(i, 2) == "\\u", "a high surrogate alone");
      const uint32_t low = Unit(body, i + 2);
      Check(low >= 0xDC00 && low <= 0xDFFF, "a high surrogate without its low one");
      i += 6;
      AppendUtf8(bytes, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      // Valid UTF-8 is kept as it is, so no pair is ever written.
      Check(false, "a character past U+FFFF escaped");
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      Check(unit >= 0xDC80 && unit <= 0xDCFF, "a lone surrogate that stands for no byte");
      uint32_t code = 0;
      Check(bytes.size() >= input.size() || Utf8At(input, bytes.size(), code) == 0,
            "a byte escaped where a valid UTF-8 sequence starts");
      bytes += static_cast<char>(unit & 0xFF);
    } else {
      Check(IsControl(unit), "a character escaped that is no control character");
      Check(std::string_view("\b\t\n\f\r").find(static_cast<char>(unit)) == std::string_view::npos,
            "a \\u escape where JSON has a short form");
      AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Check(Decode(pixlette::JsonString(input), input) == input,
        "the literal does not decode to the input's bytes");
  return 0;
}
