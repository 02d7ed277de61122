/*
 * Builds the report's JSON by appending to strings, one complete object for each call. A finished
 * job passes through ReportEntryOf, which merges job and result into one entry, and ReportLine
 * then writes the fields that the entry's status calls for; SummaryLine does the like for the
 * run's totals. Paths and messages go through JsonString on their way in, while field names are
 * pasted as they are. No state is kept between calls.
 */
#include "collection/json_report.h"

#include <charconv>
#include <cmath>
#include <new>

#include "core/errors.h"
#include "core/text.h"

namespace pixlette {
namespace {

// Writes four hex digits, the highest first: 0xDCE9 is shifted by 12, 8, 4 and 0 and gives d, c,
// e, 9. Bits above the lowest sixteen would be dropped, so a code must fit one UTF-16 unit.
void AppendEscape(std::string& out, unsigned int code) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

template <typename Number>
void AppendNumber(std::string& out, Number value) {
  // A 64-bit integer needs at most 20 characters, so the conversion cannot run out of room and its
  // error code is not looked at.
  char buffer[32];
  const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end.ptr);
}

// Milliseconds (or seconds) with three decimals; std::to_chars writes "." whatever the
// locale. A value that is no finite time becomes 0, so that the line stays
// JSON.
void AppendMilliseconds(std::string& out, double milliseconds) {
  if (!std::isfinite(milliseconds) || milliseconds < 0) milliseconds = 0;
  // Room for the largest double's 309 digits and the decimals.
  char buffer[320];
  // Fixed notation keeps a large value from being written with an exponent; 12.3456 becomes
  // 12.346.
  const std::to_chars_result end =
      std::to_chars(buffer, buffer + sizeof buffer, milliseconds, std::chars_format::fixed, 3);
  out.append(buffer, end.ptr);
}

// The comma comes first, so the object must already hold a member. The name is not escaped and has
// to be plain text that needs no escaping.
void AppendField(std::string& out, std::string_view name, std::string_view text) {
  out += ",\"";
  out += name;
  out += "\":";
  out += JsonString(text);
}

template <typename Number>
void AppendNumberField(std::string& out, std::string_view name, Number value) {
  out += ",\"";
  out += name;
  out += "\":";
  AppendNumber(out, value);
}

}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    const size_t length = Utf8SequenceLength(bytes, i);
    if (length == 1 && c >= 0x80) {
      AppendEscape(out, 0xDC00 + c);  // a byte that is no UTF-8, as surrogateescape keeps it
      i += 1;
      continue;
    }
    if (length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[i + 1]) <= 0x9F) {
      AppendEscape(out, static_cast<unsigned char>(bytes[i + 1]));  // a C1 control
    } else if (length > 1) {
      out.append(bytes.substr(i, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
    i += length;
  }
  out += '"';
  return out;
}

// The type inside an exception_ptr shows only when it is rethrown, so the handlers do the sorting.
// A standard exception other than bad_alloc counts as external here, though FailureMessage still
// gives its what().
std::string ErrorKind(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Name();
  } catch (const std::bad_alloc&) {
    return "EOutOfMemory";
  } catch (...) {
    return "EExternalException";
  }
}

std::string FailureMessage(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();  // out of memory
  } catch (...) {
    return kExternalExceptionMessage;
  }
}

std::string CutShortWarning() {
  return "ファイルが途中で切れています: 読めた部分からサムネールを作成しました";
}

ReportEntry ReportEntryOf(const ThumbnailJob& job, const JobResult& result) {
  ReportEntry entry;
  entry.path = job.source_path;
  entry.output = job.output_path;
  // An error outranks the outcome, which is not read then; size, bytes and time keep their zeros.
  if (result.error) {
    entry.status = ReportStatus::kFailed;
    entry.error = result.error;
    return entry;
  }
  // The entry starts out as kWritten, so an outcome added without a case here would be reported as
  // written, with zero sizes.
  switch (result.outcome) {
    case ThumbnailOutcome::kWritten:
      entry.status = ReportStatus::kWritten;
      entry.width = result.width;
      entry.height = result.height;
      entry.bytes = result.bytes;
      entry.milliseconds = result.milliseconds;
      entry.cut_short = result.cut_short;
      break;
    case ThumbnailOutcome::kNoFile:
      entry.status = ReportStatus::kNoFile;
      break;
    case ThumbnailOutcome::kEmptyPicture:
      entry.status = ReportStatus::kEmptyPicture;
      break;
  }
  return entry;
}

std::string ReportLine(const ReportEntry& entry, MessageOf message_of,
                       const std::string& cut_short_message) {
  // The path opens the object without a comma, which lets all later fields bring their own.
  std::string line = "{\"path\":" + JsonString(entry.path);
  AppendField(line, "output", entry.output);
  switch (entry.status) {
    case ReportStatus::kWritten:
      AppendField(line, "status", "written");
      AppendNumberField(line, "width", entry.width);
      AppendNumberField(line, "height", entry.height);
      AppendNumberField(line, "bytes", entry.bytes);
      line += ",\"ms\":";
      AppendMilliseconds(line, entry.milliseconds);
      if (entry.cut_short) {
        AppendField(line, "warning", "cut short");
        AppendField(line, "message", cut_short_message);
      }
      break;
    case ReportStatus::kFailed:
      AppendField(line, "status", "failed");
      AppendField(line, "error", ErrorKind(entry.error));
      AppendField(line, "message", message_of(entry.error));
      break;
    case ReportStatus::kNoFile:
    case ReportStatus::kEmptyPicture:
    case ReportStatus::kOtherFormat:
    case ReportStatus::kFailedBefore:
      AppendField(line, "status", "skipped");
      // The last arm stands for kFailedBefore without testing for it: another status joined to
      // this group needs its own test above, or it would be given that reason.
      AppendField(line, "reason",
                  entry.status == ReportStatus::kNoFile         ? "no file"
                  : entry.status == ReportStatus::kEmptyPicture ? "empty picture"
                  : entry.status == ReportStatus::kOtherFormat  ? "other format"
                                                                : "failed before");
      break;
    case ReportStatus::kUpToDate:
      AppendField(line, "status", "up-to-date");
      break;
  }
  line += '}';
  return line;
}

std::string SummaryLine(const RunSummary& summary) {
  std::string line = "{\"summary\":{";
  // Written by hand because AppendNumberField would put a comma before the first member.
  line += "\"written\":";
  AppendNumber(line, summary.written);
  AppendNumberField(line, "up_to_date", summary.up_to_date);
  AppendNumberField(line, "skipped", summary.skipped);
  AppendNumberField(line, "failed", summary.failed);
  line += ",\"seconds\":";
  AppendMilliseconds(line, summary.seconds);
  AppendNumberField(line, "exit_status", summary.exit_status);
  if (summary.error) {
    AppendField(line, "error", ErrorKind(summary.error));
    // The message is taken as the caller prepared it; only the kind is worked out from the error.
    AppendField(line, "message", summary.message);
  }
  line += "}}";
  return line;
}

}  // namespace pixlette
