#include "settings/sjis.h"

#include <iconv.h>

#include <cerrno>

namespace pixlette {
namespace {

// One conversion direction of iconv, opened once a thread and reused: the
// settings code converts every name and value on its own, and opening a
// converter costs far more than converting a short text.
class Converter {
 public:
  Converter(const char* to, const char* from) : handle_(::iconv_open(to, from)) {}
  ~Converter() {
    if (Works()) ::iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts `in` and appends the result to `out`; returns how many bytes of
  // `in` were converted, which is in.size() unless a byte sequence was
  // refused (the output then ends at the last whole character before it).
  size_t Append(std::string_view in, std::string& out) {
    if (!Works()) return 0;
    ::iconv(handle_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state
    char* in_at = const_cast<char*>(in.data());
    size_t in_left = in.size();
    while (in_left > 0) {
      const size_t used = out.size();
      out.resize(used + in_left * 4 + 16);
      char* out_at = out.data() + used;
      size_t out_left = out.size() - used;
      const size_t result = ::iconv(handle_, &in_at, &in_left, &out_at, &out_left);
      const int error = errno;
      out.resize(out.size() - out_left);
      if (result == static_cast<size_t>(-1) && error != E2BIG) break;
    }
    return in.size() - in_left;
  }

 private:
  bool Works() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t handle_;
};

// glibc's "CP932" is the Windows code page with its NEC and IBM extensions;
// "SHIFT_JIS" lacks them and would refuse texts written on Windows.
Converter& FromUtf8() {
  thread_local Converter converter("CP932", "UTF-8");
  return converter;
}

Converter& ToUtf8() {
  thread_local Converter converter("UTF-8", "CP932");
  return converter;
}

}  // namespace

std::optional<std::string> Cp932ToUtf8(std::string_view cp932) {
  std::string utf8;
  if (ToUtf8().Append(cp932, utf8) != cp932.size()) return std::nullopt;
  return utf8;
}

std::optional<std::string> Utf8ToCp932(std::string_view utf8) {
  std::string cp932;
  if (FromUtf8().Append(utf8, cp932) != utf8.size()) return std::nullopt;
  // Several characters share one CP932 code; only the one that code reads
  // back as may be stored, or the text would change on its way through.
  const std::optional<std::string> back = Cp932ToUtf8(cp932);
  if (!back || *back != utf8) return std::nullopt;
  return cp932;
}

std::string Cp932ToUtf8KeepingInvalid(std::string_view cp932) {
  std::string utf8;
  while (!cp932.empty()) {
    const size_t done = ToUtf8().Append(cp932, utf8);
    if (done == cp932.size()) break;
    utf8 += cp932[done];
    cp932.remove_prefix(done + 1);
  }
  return utf8;
}

size_t Cp932CharLength(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || static_cast<unsigned char>(text[at]) < 0x80) return 1;
  // The converter decides which bytes pair up, as it does for
  // Cp932ToUtf8KeepingInvalid: some codes of a lead and trail byte's shape
  // are unassigned.
  std::string ignored;
  if (ToUtf8().Append(text.substr(at, 1), ignored) == 1) return 1;
  return ToUtf8().Append(text.substr(at, 2), ignored) == 2 ? 2 : 1;
}

}  // namespace pixlette
