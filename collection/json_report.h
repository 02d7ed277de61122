// pixlette-batch's --report json: one JSON object a line for each original,
// so that other programs can follow a long run as it goes.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "batch/collection_run.h"

namespace pixlette {

// A JSON string literal, quotes included, for bytes that are a file name or a
// message. Valid UTF-8 is kept as it is, except that '"', '\' and the control
// characters (U+0000-U+001F, U+007F and U+0080-U+009F) are escaped: \b \t \n
// \f \r \" \\ where JSON has a short form, \u00XX otherwise. A file name
// need not be UTF-8: each byte that is not part of a valid UTF-8 sequence
// (an overlong form, a surrogate, a code point past U+10FFFF, a cut or stray
// sequence) becomes "\udcXX", XX being the byte. That is the lone surrogate
// that Python's "surrogateescape" error handler maps the byte to, so a reader
// gets the name's exact bytes back (os.fsencode in Python); strict readers
// see a replacement character.
std::string JsonString(std::string_view bytes);

// The kind of a failure, for programs: the class name of the program's
// exception ("EJPEG", "EFOpenError", "EOverwriteOriginalError", ...),
// "EOutOfMemory" for std::bad_alloc, "EExternalException" for any other
// throw; empty for no error.
std::string ErrorKind(const std::exception_ptr& error);

// The message of a failure, UTF-8: the program's exception's message, the
// standard exception's what() (out of memory), or "外部例外 EEDFAE6" for a
// foreign throw; empty for no error.
std::string FailureMessage(const std::exception_ptr& error);

// The warning of a thumbnail written from an original whose data ended
// early (JobResult::cut_short): what its line on standard error and its
// report object say.
std::string CutShortWarning();

enum class ReportStatus {
  kWritten,
  kFailed,
  kNoFile,        // the original vanished: nothing written
  kEmptyPicture,  // a picture of width or height 0: nothing written
  kUpToDate,      // --update found the thumbnail current: nothing written
  kOtherFormat,   // a picture of a format the run was not asked for: not read
  // --thumbnail-cache: the cache records that this original, as it is, could
  // not be read before; it is not tried again until it changes.
  kFailedBefore,
};

// What one report line tells of one original.
struct ReportEntry {
  std::string path;    // the original, as given (the file system's bytes)
  std::string output;  // the thumbnail's path
  ReportStatus status = ReportStatus::kWritten;
  // kWritten: the thumbnail as written, and the job's wall time.
  int32_t width = 0;
  int32_t height = 0;
  uint64_t bytes = 0;
  double milliseconds = 0;
  std::exception_ptr error = nullptr;  // kFailed
  // kWritten: the original's data ended early (JobResult::cut_short).
  bool cut_short = false;
};

// The entry for a job that RunThumbnailJobs has finished.
ReportEntry ReportEntryOf(const ThumbnailJob& job, const JobResult& result);

// A failure's message for a report.
using MessageOf = std::string (*)(const std::exception_ptr& error);

// One report line, without its newline:
//   {"path":…,"output":…,"status":"written","width":W,"height":H,"bytes":B,"ms":M}
//   {…,"status":"written",…,"ms":M,"warning":"cut short","message":"…"}
//   {"path":…,"output":…,"status":"failed","error":"EJPEG","message":"…"}
//   {"path":…,"output":…,"status":"skipped",
//    "reason":"no file"|"empty picture"|"other format"|"failed before"}
//   {"path":…,"output":…,"status":"up-to-date"}
// M has three decimals and a "." whatever the locale. The message is
// message_of's for the error.
// The message of a thumbnail cut short is cut_short_message.
std::string ReportLine(const ReportEntry& entry, MessageOf message_of = &FailureMessage,
                       const std::string& cut_short_message = CutShortWarning());

// What a whole run came to, for the report's last line.
struct RunSummary {
  uint64_t written = 0;
  uint64_t up_to_date = 0;
  uint64_t skipped = 0;
  uint64_t failed = 0;
  double seconds = 0;
  int exit_status = 0;
  // What ended the run before its end, if anything, and its message.
  std::exception_ptr error = nullptr;
  std::string message;
};

// The report's last line, without its newline:
//   {"summary":{"written":W,"up_to_date":U,"skipped":S,"failed":F,"seconds":T,"exit_status":E}}
// with "error" and "message" after exit_status when something ended the run.
// T has three decimals and a "." whatever the locale.
std::string SummaryLine(const RunSummary& summary);

}  // namespace pixlette
