// The one place where texts change between UTF-8 (the program's texts) and
// Shift-JIS in the form Windows uses, code page 932 (the settings file).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pixlette {

// The CP932 bytes of a UTF-8 text, or nullopt when the text cannot be held
// there exactly: a character without a place in CP932 (emoji, most of
// Unicode), bytes that are not UTF-8 (a file name's raw bytes), or a
// character that CP932 stores under another one's code and so would come back
// changed ("〜" U+301C comes back as "～" U+FF5E, "¥" as "\").
std::optional<std::string> Utf8ToCp932(std::string_view utf8);

// The UTF-8 text of CP932 bytes, or nullopt when they are not CP932.
std::optional<std::string> Cp932ToUtf8(std::string_view cp932);

// The UTF-8 text of CP932 bytes, every byte that does not start a CP932
// character being kept as it is: a hand-edited file or stray bytes still
// give every byte back.
std::string Cp932ToUtf8KeepingInvalid(std::string_view cp932);

// The length of the CP932 character that starts at `at`: 2 for a lead byte
// and a trail byte that together are a character, else 1. Scans for "[" or
// "]" step by it, as a trail byte can be either; it splits a text exactly as
// Cp932ToUtf8KeepingInvalid does, so a scan finds the same bytes before and
// after that conversion.
size_t Cp932CharLength(std::string_view text, size_t at);

}  // namespace pixlette
