/*
 * Converts between local paths and file: URIs by text alone, never touching the disk.
 * CanonicalFileName yields the absolute path that FileUri expects, and FileUri escapes it byte by
 * byte. PathOfFileUri goes the other way, refusing what it cannot map to exactly one local path.
 * The set in KeptInPath decides the exact spelling of a URI, so changing it changes every name
 * derived from such a URI.
 */
#include "desktop/file_uri.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pixlette {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// The bytes a path keeps as they are in GLib's file: URIs: its unreserved
// characters and the sub-delimiters it allows in a path, without ";".
bool KeptInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '/': case '!': case '$': case '&': case '\'': case '(': case ')': case '*':
    case '+': case ',': case '-': case '.': case ':': case '=': case '@': case '_': case '~':
      return true;
    default:
      return false;
  }
}

// The digit's value, 0 to 15, or -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only text, so prefix must be given in lower case.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string CanonicalFileName(std::string_view path, std::string_view current_folder) {
  std::string whole;
  if (path.empty() || path[0] != '/') {
    whole.assign(current_folder);
    whole += '/';
  }
  whole += path;
  // Two leading slashes are a root of their own; three or more are one.
  const bool double_root =
      whole.size() >= 2 && whole[0] == '/' && whole[1] == '/' && (whole.size() == 2 || whole[2] != '/');
  // The parts are views into whole, which must not change until canonical has been built.
  std::vector<std::string_view> parts;
  for (size_t start = 0; start < whole.size();) {
    const size_t slash = whole.find('/', start);
    const size_t end = slash == std::string::npos ? whole.size() : slash;
    const std::string_view part = std::string_view(whole).substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to drop, so "/../a" gives "/a", while "/a/b/../c" gives
      // "/a/c".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // Each part brings its own "/", so a double root needs just one more here: "//x/y" starts as "/"
  // and becomes "//x/y".
  std::string canonical = double_root ? "/" : "";
  for (const std::string_view part : parts) {
    canonical += '/';
    canonical += part;
  }
  // With no parts left the root itself must still be named: "/", or "//" for a double root.
  if (parts.empty()) canonical += '/';
  return canonical;
}

std::string FileUri(std::string_view absolute_path) {
  std::string uri = "file://";
  // An escaped byte takes three characters, so this is room enough for the worst case.
  uri.reserve(uri.size() + absolute_path.size() * 3);
  for (const char c : absolute_path) {
    const auto byte = static_cast<unsigned char>(c);
    if (KeptInPath(byte)) {
      uri += c;
    } else {
      uri += '%';
      // Byte 0xE3 gives indexes 14 and 3, hence "%E3". The unsigned type keeps both indexes within
      // 0 to 15.
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

std::optional<std::string> PathOfFileUri(std::string_view uri) {
  if (!StartsWithIgnoringCase(uri, "file:/")) return std::nullopt;
  std::string_view rest = uri.substr(5);
  if (rest.find('#') != std::string_view::npos) return std::nullopt;
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    // The length is compared too, as the prefix alone would also accept a longer host such as
    // "localhost2".
    if (!host.empty() && !(host.size() == 9 && StartsWithIgnoringCase(host, "localhost"))) {
      return std::nullopt;
    }
    // The slash that ended the host stays, as it is the first character of the path.
    rest.remove_prefix(slash);
  }
  std::string path;
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '\0') return std::nullopt;
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    // Both digits must lie inside the text: a "%4" at its end is refused.
    if (i + 2 >= rest.size()) return std::nullopt;
    const int high = HexDigit(rest[i + 1]);
    const int low = HexDigit(rest[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char byte = static_cast<char>(high << 4 | low);
    // A decoded "/" would pass for a separator and name another file, and a NUL would end the path
    // early in a system call.
    if (byte == '\0' || byte == '/') return std::nullopt;
    path += byte;
    i += 2;
  }
  return path;
}

}  // namespace pixlette
