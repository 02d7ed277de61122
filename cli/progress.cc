/*
 * Keeps one terminal line up to date while photos are worked on, and lets other lines print
 * without tearing it. Started and Finished change the state and call Draw, which drops calls that
 * come too soon, builds the text with Line, cuts it with FitToColumns and writes it. Report erases
 * the line first and then asks for a redraw. The flag drawn_ records whether the line is on the
 * screen, so Clear writes nothing when there is nothing to erase.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "cli/messages.h"
#include "core/text.h"

namespace pixlette::cli {

std::string EscapeControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Room for the longest escape, a backslash with three digits, and its NUL.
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
      // Every byte of the sequence is written out: U+009B becomes "\xc2\x9b".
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
    size_t length = std::mbrtowc(&c, text.data() + pos, text.size() - pos, &state);
    int width = 1;
    // Invalid bytes, a sequence cut off by the end of the text, and NUL. The conversion state is
    // reset, as it cannot be relied on after an error.
    if (length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2) || length == 0) {
      length = 1;  // not a character here: shown as one byte
      state = {};
    } else {
      width = wcwidth(c);
      if (width < 0) width = 1;
    }
    // A wide character is never halved: with 5 columns and characters of width 2, two fit and the
    // third would need 6.
    if (used + width > columns) break;
    used += width;
    pos += length;
  }
  return text.substr(0, pos);
}

double Progress::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ShowsProgress(bool quiet, bool report_json) {
  return !quiet && isatty(STDERR_FILENO) && !(report_json && isatty(STDOUT_FILENO));
}

std::string ClockTime(double seconds) {
  // Rounded up before it is split, so 59.2 becomes 60 and reads "1:00", not "0:60".
  const auto whole = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

Progress::Progress(std::FILE* out, size_t total, bool shown, Clock clock, int columns)
    : out_(out), total_(total), shown_(shown), clock_(clock), columns_(columns),
      started_(clock()) {}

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
  std::fputs("\r\x1b[K", out_);
  drawn_ = false;
}

std::string Progress::Line() const {
  constexpr size_t kBar = 20;
  // 100 of 400 fills 5 of 20. The cap keeps kBar - filled from wrapping below zero, and an empty
  // run shows a full bar instead of dividing by zero.
  const size_t filled = total_ == 0 ? kBar : std::min(kBar, done_ * kBar / total_);
  std::string line = "[" + std::string(filled, '#') + std::string(kBar - filled, '.') + "]  ";
  line += std::to_string(done_) + "/" + std::to_string(total_) + "  ";
  const double elapsed = clock_() - started_;
  std::string rate = "--";
  std::string left = "--:--";
  // Without a finished photo or elapsed time there is no rate, and the dashes stay. 50 of 200 in
  // 10 seconds give 5.0 photos/s and 150 / 5 = "0:30" left.
  if (done_ > 0 && elapsed > 0) {
    const double per_second = static_cast<double>(done_) / elapsed;
    char text[32];
    std::snprintf(text, sizeof text, per_second < 100 ? "%.1f" : "%.0f", per_second);
    rate = text;
    left = ClockTime(static_cast<double>(total_ - std::min(done_, total_)) / per_second);
  }
  line += Format(_("%s photos/s"), {rate}) + "  " + Format(_("%s left"), {left}) + "  ";
  return line + current_;
}

void Progress::Draw() {
  if (!shown_) return;
  const double at = clock_();
  // The -1 at the start lets the first draw through. Clear leaves drawn_at_ alone, so after a
  // Report the line may stay away until the interval has passed.
  if (drawn_at_ >= 0 && at - drawn_at_ < kRedrawInterval) return;
  drawn_at_ = at;
  // One column is kept free: writing into the last one wraps on some terminals,
  // and a wrapped line can no longer be redrawn with "\r".
  const int columns = (columns_ > 0 ? columns_ : TerminalColumns(fileno(out_))) - 1;
  // The closing erase removes what a longer line before this one left on the right.
  const std::string line = "\r" + FitToColumns(Line(), std::max(columns, 1)) + "\x1b[K";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  drawn_ = true;
  ++draws_;
}

}  // namespace pixlette::cli
