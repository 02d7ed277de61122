#include "settings/ini_document.h"

#include <algorithm>

#include "core/text.h"
#include "settings/sjis.h"

namespace pixlette {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

enum class LineKind { kOther, kSection, kKey };

struct ParsedLine {
  LineKind kind = LineKind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // a key's value, trimmed, without its quotes
  size_t value_start = 0;  // a key's value starts here, just after the "="
};

size_t CharLength(IniEncoding encoding, std::string_view text, size_t at) {
  // In UTF-8 no byte of a longer character is below 0x80, so the scans may
  // step byte by byte; CP932 trail bytes can be "[" or "]".
  return encoding == IniEncoding::kCp932 ? Cp932CharLength(text, at) : 1;
}

ParsedLine ParseLine(IniEncoding encoding, std::string_view text) {
  ParsedLine line;
  const std::string_view content = TrimBlanks(text);
  if (content.empty() || content.front() == ';') return line;
  if (content.front() == '[') {
    // The name runs to the last "]", so that a name holding "]" reads back.
    size_t close = std::string_view::npos;
    for (size_t at = 1; at < content.size(); at += CharLength(encoding, content, at)) {
      if (content[at] == ']') close = at;
    }
    if (close != std::string_view::npos) {
      line.kind = LineKind::kSection;
      line.name = TrimBlanks(content.substr(1, close - 1));
    }
    return line;
  }
  // "=" is never a trail byte of CP932, so the first one found is a character.
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return line;
  line.kind = LineKind::kKey;
  line.name = TrimBlanks(text.substr(0, equals));
  line.value_start = equals + 1;
  std::string_view value = TrimBlanks(text.substr(equals + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  line.value = value;
  return line;
}

// A value as it is written so that it reads back unchanged: blanks at its
// ends or a pair of enclosing quotes would be lost to the reading rules, so
// such a value goes between double quotes, which the reading rules remove.
std::string QuotedIfNeeded(const std::string& value) {
  const bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                        value.back() == value.front();
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) || enclosed)) {
    return '"' + value + '"';
  }
  return value;
}

bool HasLineBreakOrZero(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view CutToBytes(IniEncoding encoding, std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = 0;
  while (end < text.size()) {
    const size_t length = encoding == IniEncoding::kCp932 ? Cp932CharLength(text, end)
                                                          : Utf8SequenceLength(text, end);
    if (end + length > limit) break;
    end += length;
  }
  return text.substr(0, end);
}

IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument document;
  if (bytes.starts_with(kUtf8ByteOrderMark)) {
    document.encoding_ = IniEncoding::kUtf8;
    bytes.remove_prefix(kUtf8ByteOrderMark.size());
  }
  while (!bytes.empty()) {
    const size_t end = bytes.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      document.lines_.push_back({std::string(bytes), ""});
      break;
    }
    const size_t ending = bytes.substr(end).starts_with(kLineEnd) ? 2 : 1;
    document.lines_.push_back(
        {std::string(bytes.substr(0, end)), std::string(bytes.substr(end, ending))});
    bytes.remove_prefix(end + ending);
  }
  return document;
}

std::string IniDocument::Bytes() const {
  std::string bytes;
  if (encoding_ == IniEncoding::kUtf8) bytes = kUtf8ByteOrderMark;
  for (const Line& line : lines_) {
    bytes += line.text;
    bytes += line.ending;
  }
  return bytes;
}

std::string IniDocument::ToProgramText(std::string_view file_text) const {
  return encoding_ == IniEncoding::kCp932 ? Cp932ToUtf8KeepingInvalid(file_text)
                                          : std::string(file_text);
}

std::vector<std::string> IniDocument::SectionNames(size_t buffer_size) const {
  std::vector<std::string> names;
  size_t used = 0;  // bytes of the buffer taken by the names and their zero bytes
  for (const Line& line : lines_) {
    const ParsedLine parsed = ParseLine(encoding_, line.text);
    // A section without a name would end the list of zero-terminated names
    // early; it is not a set, and is passed over.
    if (parsed.kind != LineKind::kSection || parsed.name.empty()) continue;
    if (used + parsed.name.size() + 2 <= buffer_size) {
      names.push_back(ToProgramText(parsed.name));
      used += parsed.name.size() + 1;
      continue;
    }
    // The last name is cut where it leaves room for its zero byte and the
    // final one.
    if (used + 2 < buffer_size) {
      const std::string_view part = CutToBytes(encoding_, parsed.name, buffer_size - used - 2);
      if (!part.empty()) names.push_back(ToProgramText(part));
    }
    break;
  }
  return names;
}

size_t IniDocument::FindSection(std::string_view trimmed_name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine parsed = ParseLine(encoding_, lines_[i].text);
    if (parsed.kind == LineKind::kSection &&
        EqualsIgnoreCase(ToProgramText(parsed.name), trimmed_name)) {
      return i;
    }
  }
  return lines_.size();
}

size_t IniDocument::SectionEnd(size_t header) const {
  size_t end = header + 1;
  while (end < lines_.size() && ParseLine(encoding_, lines_[end].text).kind != LineKind::kSection) {
    ++end;
  }
  return end;
}

size_t IniDocument::FindKey(size_t header, std::string_view trimmed_key) const {
  const size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    const ParsedLine parsed = ParseLine(encoding_, lines_[i].text);
    if (parsed.kind == LineKind::kKey &&
        EqualsIgnoreCase(ToProgramText(parsed.name), trimmed_key)) {
      return i;
    }
  }
  return lines_.size();
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key,
                                              size_t buffer_size) const {
  const size_t header = FindSection(TrimBlanks(section));
  if (header == lines_.size()) return std::nullopt;
  const size_t line = FindKey(header, TrimBlanks(key));
  if (line == lines_.size()) return std::nullopt;
  const ParsedLine parsed = ParseLine(encoding_, lines_[line].text);
  return ToProgramText(CutToBytes(encoding_, parsed.value, buffer_size == 0 ? 0 : buffer_size - 1));
}

bool IniDocument::CanHoldName(std::string_view name) { return !HasLineBreakOrZero(name); }

bool IniDocument::CanHoldKey(std::string_view key) {
  const std::string_view trimmed = TrimBlanks(key);
  return !HasLineBreakOrZero(key) && key.find('=') == std::string_view::npos &&
         !trimmed.starts_with('[') && !trimmed.starts_with(';');
}

bool IniDocument::CanHoldValue(std::string_view value) { return !HasLineBreakOrZero(value); }

void IniDocument::InsertLine(size_t at, std::string text) {
  if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = kLineEnd;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                Line{std::move(text), std::string(kLineEnd)});
}

void IniDocument::ConvertToUtf8() {
  for (Line& line : lines_) line.text = Cp932ToUtf8KeepingInvalid(line.text);
  encoding_ = IniEncoding::kUtf8;
}

void IniDocument::ConvertToCp932IfItFits() {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const Line& line : lines_) {
    std::optional<std::string> text = Utf8ToCp932(line.text);
    if (!text) return;
    texts.push_back(std::move(*text));
  }
  for (size_t i = 0; i < lines_.size(); ++i) lines_[i].text = std::move(texts[i]);
  encoding_ = IniEncoding::kCp932;
}

bool IniDocument::Write(std::string_view section,
                        const std::vector<std::pair<std::string, std::string>>& values) {
  if (!CanHoldName(section)) return false;
  for (const auto& [key, value] : values) {
    if (!CanHoldKey(key) || !CanHoldValue(value)) return false;
  }

  // The texts that will be written, as whole lines or as the part after the
  // "=" of a line that is there already.
  size_t header = FindSection(TrimBlanks(section));
  const std::string header_text = "[" + std::string(section) + "]";
  std::vector<std::string> value_texts;
  std::vector<std::string> new_texts;
  if (header == lines_.size()) new_texts.push_back(header_text);
  for (const auto& [key, value] : values) {
    value_texts.push_back(QuotedIfNeeded(value));
    if (header == lines_.size() || FindKey(header, TrimBlanks(key)) == lines_.size()) {
      new_texts.push_back(key + "=" + value_texts.back());
    }
  }

  // A text that CP932 cannot hold exactly makes the whole file UTF-8, so
  // that nothing is lost to a "?" or to a neighbouring character.
  if (encoding_ == IniEncoding::kCp932) {
    const auto fits = [](const std::string& text) { return Utf8ToCp932(text).has_value(); };
    if (!std::all_of(value_texts.begin(), value_texts.end(), fits) ||
        !std::all_of(new_texts.begin(), new_texts.end(), fits)) {
      ConvertToUtf8();
    }
  }
  const auto encoded = [this](const std::string& text) {
    return encoding_ == IniEncoding::kCp932 ? *Utf8ToCp932(text) : text;
  };

  if (header == lines_.size()) {
    InsertLine(lines_.size(), encoded(header_text));
    header = lines_.size() - 1;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& key = values[i].first;
    const size_t line = FindKey(header, TrimBlanks(key));
    if (line != lines_.size()) {
      const size_t value_start = ParseLine(encoding_, lines_[line].text).value_start;
      lines_[line].text.resize(value_start);
      lines_[line].text += encoded(value_texts[i]);
      continue;
    }
    // After the section's last line that is not blank, so that a blank line
    // before the next section stays where it is.
    size_t at = SectionEnd(header);
    while (TrimBlanks(lines_[at - 1].text).empty()) --at;
    InsertLine(at, encoded(key + "=" + value_texts[i]));
  }
  // The Windows forerunner reads only Shift-JIS: once the last text that
  // needed UTF-8 is gone, the file goes back.
  if (encoding_ == IniEncoding::kUtf8) ConvertToCp932IfItFits();
  return true;
}

}  // namespace pixlette
