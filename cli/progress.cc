/*
 * Draws a one-line progress display that is rewritten in place, and prints failure lines without
 * tearing it. Started, Finished and Report each end in Draw, which repaints the count and the
 * current name. Report first calls Clear, so its text starts on an emptied line and scrolls up
 * above the redrawn one.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cwchar>

#include "core/text.h"

namespace pixlette::cli {

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Room for the longest escape, four characters such as "\033" or "\x9b", and the terminating
  // null.
  char code[8];
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8SequenceLength(text, i);
    // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(code, sizeof code, "\\%03o", byte);
      out += code;
    } else if (byte >= 0x80 && (length == 1 || c1)) {
      for (size_t k = 0; k < length; ++k) {
        std::snprintf(code, sizeof code, "\\x%02x", static_cast<unsigned char>(text[i + k]));
        out += code;
      }
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

int TerminalColumns(int fd) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

std::string FitToColumns(const std::string& text, int columns) {
  std::mbstate_t state{};
  size_t pos = 0;
  int used = 0;
  while (pos < text.size()) {
    wchar_t c;
    // Decodes by the process's LC_CTYPE locale, as wcwidth does.
    size_t length = std::mbrtowc(&c, text.data() + pos, text.size() - pos, &state);
    int width = 1;
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
      length = 1;  // not a character here: shown as one byte
      state = {};
    } else {
      width = wcwidth(c);
      if (width < 0) width = 1;
    }
    // A wide character is never split: with 5 columns, three characters of width 2 stop at 4 used.
    if (used + width > columns) break;
    used += width;
    pos += length;
  }
  return text.substr(0, pos);
}

Progress::Progress(std::FILE* out, size_t total, bool shown)
    : out_(out), total_(total), shown_(shown) {}

Progress::~Progress() {
  Clear();
  std::fflush(out_);
}

void Progress::Started(const std::string& name) {
  current_ = EscapeControls(name);
  Draw();
}

void Progress::Finished() {
  ++done_;
  Draw();
}

void Progress::Report(const std::string& line) {
  Clear();
  const std::string shown = EscapeControls(line);
  std::fwrite(shown.data(), 1, shown.size(), out_);
  std::fputc('\n', out_);
  Draw();
}

void Progress::Clear() {
  if (!drawn_) return;
  // Does not flush; the caller's next write or flush carries it out.
  std::fputs("\r\x1b[K", out_);
  drawn_ = false;
}

void Progress::Draw() {
  if (!shown_) return;
  // "3/120 " takes 6 columns, so an 80-column terminal leaves 73 for the name. The width is asked
  // on every draw, so a resized window is followed.
  const std::string counts = std::to_string(done_) + "/" + std::to_string(total_) + " ";
  // One column is kept free: writing into the last one wraps on some terminals,
  // and a wrapped line can no longer be redrawn with "\r".
  const int room = TerminalColumns(fileno(out_)) - 1 - static_cast<int>(counts.size());
  std::string line = "\r" + counts + (room > 0 ? FitToColumns(current_, room) : "") + "\x1b[K";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  drawn_ = true;
}

}  // namespace pixlette::cli
