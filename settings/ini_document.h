// The settings file as text: its lines, how they are read, and how a write
// changes them. No file access here; TIniFile reads and writes the bytes.
//
// Reading follows the rules of the Windows profile functions, on which files
// edited by hand rely:
// - a line ends in CR LF, LF or CR; the last may have no end;
// - blanks (space, tab) at the start and end of names and values are ignored;
// - a line starting with ";" is a comment; a line starting with "[" is a
//   section header up to its last "]" (so a name may hold "]"), and is no
//   header at all without one;
// - any other line with "=" is a key: the name before the first "=", the value
//   after it; a value between matching double or single quotes loses them;
// - other lines, and keys before the first header, belong to nothing;
// - section and key names match without regard to the case of ASCII letters;
//   of several sections (or keys of one section) of a name, the first counts.
//
// The file's encoding: bytes starting with the UTF-8 byte-order mark are
// UTF-8, and their texts are taken as they are, whether well-formed UTF-8 or
// not; any other file is CP932, each of its texts converted to UTF-8, a byte
// that is not CP932 kept as it is. Byte limits count the file's bytes and
// never cut a character in two.
//
// A write changes only the lines it must: an existing key line keeps its
// bytes up to the "=" and gets the new value, a new key goes after the last
// line of its section that is not blank, a new section goes at the end; new
// lines end in CR LF. A CP932 file becomes UTF-8 (every line converted, the
// mark put in front) only when a text to be written cannot be held in CP932
// exactly, and a write turns a UTF-8 file back into CP932 (the mark dropped)
// as soon as every line of it can be held there exactly. So a write leaves
// the file CP932 whenever it can be, and every other byte stays where the
// encoding does not change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pixlette {

enum class IniEncoding { kCp932, kUtf8 };

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

class IniDocument {
 public:
  // An empty CP932 document: the state of a missing file.
  IniDocument() = default;
  // The document of a file's bytes, whatever they are.
  static IniDocument Parse(std::string_view bytes);

  // The file's bytes.
  std::string Bytes() const;

  // The section names in file order, listed through a buffer of
  // `buffer_size` bytes that takes every name and a zero byte after it, and a
  // final zero byte: names that do not fit are left out, the last that fits
  // in part comes cut short.
  std::vector<std::string> SectionNames(size_t buffer_size) const;

  // The value of the key in the section, cut to buffer_size - 1 bytes, or
  // nullopt when the section or the key is missing.
  std::optional<std::string> Value(std::string_view section, std::string_view key,
                                   size_t buffer_size) const;

  // Puts the values into the section, in order. Returns false, changing
  // nothing, when a text cannot be held in the file's format (see
  // CanHoldName / CanHoldKey / CanHoldValue).
  bool Write(std::string_view section,
             const std::vector<std::pair<std::string, std::string>>& values);

  // What a write refuses: texts with a line break or a zero byte, and keys
  // with "=" or starting with "[" or ";" (they would read back as another
  // kind of line). Anything else reads back unchanged: values with blanks at
  // their ends or between matching quotes are written quoted.
  static bool CanHoldName(std::string_view name);
  static bool CanHoldKey(std::string_view key);
  static bool CanHoldValue(std::string_view value);

 private:
  struct Line {
    std::string text;    // in the file's encoding, without the line end
    std::string ending;  // "\r\n", "\n", "\r", or "" for a last line without one
  };

  std::string ToProgramText(std::string_view file_text) const;
  // The first section header of that name: its index, or lines_.size().
  size_t FindSection(std::string_view trimmed_name) const;
  // The index after the last line of the section that starts at `header`.
  size_t SectionEnd(size_t header) const;
  size_t FindKey(size_t header, std::string_view trimmed_key) const;
  void InsertLine(size_t at, std::string text);
  void ConvertToUtf8();
  // Back to CP932 when every line's text can be held there exactly; else
  // nothing changes.
  void ConvertToCp932IfItFits();

  IniEncoding encoding_ = IniEncoding::kCp932;
  std::vector<Line> lines_;
};

// Trims spaces and tabs from both ends.
std::string_view TrimBlanks(std::string_view text);

// The text cut to at most `limit` bytes, never inside a character of the
// encoding (bytes that are no character count one by one).
std::string_view CutToBytes(IniEncoding encoding, std::string_view text, size_t limit);

}  // namespace pixlette
