// Any bytes as a path and as a URI. As a path (the NUL bytes taken out, a
// "/" put in front), FileUri gives "file://" and only the characters GLib
// keeps, every other byte as "%XX" with upper-case digits, and
// PathOfFileUri reads it back to the path exactly. As a URI, PathOfFileUri
// either refuses it or names a path of no NUL byte, which is what the
// URI's own escapes decode to; and CanonicalFileName of anything below "/"
// is absolute, holds no "." or ".." part and no doubled "/" past its root,
// and is its own canonical form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/file_uri.h"
#include "fuzz/fuzz_check.h"

namespace {

using pixlette::fuzz::Check;

bool Kept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/!$&'()*+,-.:=@_~").find(static_cast<char>(c)) != std::string_view::npos;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  std::string path = "/";
  for (const char c : bytes) {
    if (c != '\0') path += c;
  }
  const std::string uri = pixlette::FileUri(path);
  Check(uri.rfind("file://", 0) == 0, "no file:// in front");
  for (size_t i = 7; i < uri.size(); ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    if (c == '%') {
      Check(i + 2 < uri.size() && Hex(uri[i + 1]) >= 0 && Hex(uri[i + 2]) >= 0, "a bad escape");
      const auto byte = static_cast<unsigned char>(Hex(uri[i + 1]) << 4 | Hex(uri[i + 2]));
      Check(!Kept(byte), "a kept byte escaped");
      i += 2;
    } else {
      Check(Kept(c), "a byte left unescaped");
    }
  }
  Check(pixlette::PathOfFileUri(uri) == path, "the URI does not read back to its path");

  if (const std::optional<std::string> named = pixlette::PathOfFileUri(bytes)) {
    Check(named->find('\0') == std::string::npos, "a NUL in a path");
    Check(!named->empty() && (*named)[0] == '/', "a path not absolute");
  }

  const std::string canonical = pixlette::CanonicalFileName(bytes, "/");
  Check(!canonical.empty() && canonical[0] == '/', "not absolute");
  Check(pixlette::CanonicalFileName(canonical, "/") == canonical, "not its own canonical form");
  const size_t root = canonical.rfind("//", 0) == 0 ? 2 : 1;
  Check(canonical.find("//", root) == std::string::npos, "a doubled /");
  for (const std::string_view part : {"/./", "/../"}) {
    Check((canonical + "/").find(part) == std::string::npos, "a . or .. part left");
  }
  return 0;
}
