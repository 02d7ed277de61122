// The one-line progress display of pixlette-batch on a terminal, and the
// reports of files that failed, which must not tear through that line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace pixlette::cli {

// Used from one thread: the run calls it as each job's turn comes, on the
// thread that started the run.
class Progress {
 public:
  // shown: draw the progress line (stderr is a terminal and not --quiet).
  Progress(std::FILE* out, size_t total, bool shown);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Started(const std::string& name);
  void Finished();
  // Prints a line of its own (a failed file), above the progress line, its
  // controls escaped.
  void Report(const std::string& line);

 private:
  void Clear();
  void Draw();

  std::FILE* out_;
  size_t total_;
  bool shown_;
  size_t done_ = 0;
  bool drawn_ = false;
  std::string current_;
};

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
