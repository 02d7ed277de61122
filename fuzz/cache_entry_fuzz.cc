// Any bytes as a thumbnail cache entry: DescribesOriginal against a second
// reading of the chunks, written from GLib's rules (the tEXt chunks up to the
// first chunk of another kind once both required keys are found; the URI
// and the modification time must match, a size may not contradict). The
// first bytes choose the URI and the state asked about: one of the entry's
// own values, or another, so that both answers are reached.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "desktop/thumbnail_cache.h"
#include "fuzz/fuzz_check.h"

namespace {

using pixlette::OriginalState;

uint32_t Length(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

bool Reference(std::string_view png, std::string_view uri, const OriginalState& state) {
  if (png.size() < 8 || png.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return false;
  bool has_uri = false, has_mtime = false;
  for (size_t at = 8; png.size() - at >= 12;) {
    const uint32_t length = Length(reinterpret_cast<const uint8_t*>(png.data() + at));
    if (length > png.size() - at - 12) break;
    const std::string_view type = png.substr(at + 4, 4), body = png.substr(at + 8, length);
    if (type == "tEXt") {
      const size_t nul = body.find('\0');
      if (nul != std::string_view::npos) {
        const std::string_view key = body.substr(0, nul), value = body.substr(nul + 1);
        if (key == "Thumb::URI") {
          if (value != uri) return false;
          has_uri = true;
        } else if (key == "Thumb::MTime") {
          if (value != std::to_string(state.mtime)) return false;
          has_mtime = true;
        } else if (key == "Thumb::Size" && value != std::to_string(state.size)) {
          return false;
        }
      }
    } else if (has_uri && has_mtime) {
      return true;
    }
    at += 12 + length;
  }
  return has_uri && has_mtime;
}

// The first value the entry's tEXt chunks give the key, "" for none.
std::string FirstValue(std::string_view png, std::string_view wanted) {
  for (size_t at = 8; png.size() >= 8 && png.size() - at >= 12;) {
    const uint32_t length = Length(reinterpret_cast<const uint8_t*>(png.data() + at));
    if (length > png.size() - at - 12) break;
    const std::string_view body = png.substr(at + 8, length);
    const size_t nul = body.find('\0');
    if (png.substr(at + 4, 4) == "tEXt" && nul != std::string_view::npos &&
        body.substr(0, nul) == wanted) {
      return std::string(body.substr(nul + 1));
    }
    at += 12 + length;
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view png(reinterpret_cast<const char*>(data + 1), size - 1);
  // The asked-about values: the entry's own where it has them, or others.
  std::string uri = "file:///a.jpg";
  OriginalState state{1700000000, 1234};
  if (data[0] & 1) uri = FirstValue(png, "Thumb::URI");
  if (data[0] & 2) {
    const std::string mtime = FirstValue(png, "Thumb::MTime");
    if (!mtime.empty() && mtime.size() < 18 &&
        mtime.find_first_not_of("0123456789") == std::string::npos) {
      state.mtime = std::stoll(mtime);
    }
  }
  if (data[0] & 4) state.size = data[0] >> 3;
  const bool answer =
      pixlette::DescribesOriginal(std::span<const uint8_t>(data + 1, size - 1), uri, state);
  pixlette::fuzz::Check(answer == Reference(png, uri, state), "DescribesOriginal differs");
  return 0;
}
