// The one-line progress display of pixlette-batch on a terminal, and the
// reports of files that failed, which must not tear through that line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace pixlette::cli {

// The line a person reads while a run goes on, on a terminal:
//   [########............]  97/400  18.6 photos/s  0:16 left  2024/P186.jpg
// a bar, the photos done of all, the rate since the start and the time left
// at that rate, and the photo last started; redrawn at most ten times a
// second, cut to the terminal's width, and erased at the end. Used from one
// thread: the run calls it as each job's turn comes, on the thread that
// started the run.
class Progress {
 public:
  // Seconds from a fixed point: the clock the rate and the redraws are timed
  // by (a steady clock; the tests give their own).
  using Clock = double (*)();
  static double SteadySeconds();

  // shown: draw the progress line (see ShowsProgress). columns: the width
  // to fit, 0 for the terminal's own.
  Progress(std::FILE* out, size_t total, bool shown, Clock clock = &SteadySeconds,
           int columns = 0);
  ~Progress();  // erases the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Started(const std::string& name);
  void Finished();
  // Prints a line of its own (a failed file), above the progress line, its
  // controls escaped. The line comes back at the next redraw.
  void Report(const std::string& line);

  // The line as it is drawn now, without the terminal's controls.
  std::string Line() const;
  // How often the line was drawn.
  size_t Draws() const { return draws_; }

  // The shortest time between two redraws, in seconds.
  static constexpr double kRedrawInterval = 0.1;

 private:
  void Clear();
  void Draw();

  std::FILE* out_;
  size_t total_;
  bool shown_;
  Clock clock_;
  int columns_;
  double started_;
  double drawn_at_ = -1;
  size_t done_ = 0;
  size_t draws_ = 0;
  bool drawn_ = false;
  std::string current_;
};

// Whether a run shows its progress line: standard error is a terminal, the
// run is not --quiet, and no --report json goes to a terminal, where the
// line would tear through the report's lines.
bool ShowsProgress(bool quiet, bool report_json);

// "0:07", "12:34", "1:02:03": a time left of seconds, rounded up.
std::string ClockTime(double seconds);

// The text with every byte a terminal would act on written out, so that a
// file name cannot break a report's line or steer the terminal: "\n", "\t",
// other C0 controls and DEL in octal ("\033"), C1 controls and bytes that
// are not UTF-8 in hexadecimal ("\x9b", "\xff"). Other characters, Japanese
// ones included, stay as they are.
std::string EscapeControls(std::string_view text);

// The columns of the terminal at fd, or 80 when it does not say.
int TerminalColumns(int fd);

// The longest head of text that takes at most columns terminal columns, cut
// at a character boundary; bytes that are not a character count one column.
std::string FitToColumns(const std::string& text, int columns);

}  // namespace pixlette::cli
