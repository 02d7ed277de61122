// What pixlette-batch tells as it goes: the failures on standard error
// (above the progress line while it shows), with --report json a line for
// each original on standard output, and the summary at the end. Every text
// is in the user's language; the report's machine fields are not.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>

#include "batch/collection_run.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "collection/json_report.h"

namespace pixlette::cli {

// True for a failure after which no further thumbnail can be made (a full
// disk, memory run out): the run stops and may succeed when tried again.
bool EndsTheRun(const std::exception_ptr& error);

class Reporter {
 public:
  // Tells what `options` ask for: the JSON lines with --report json, no
  // summary with --quiet.
  explicit Reporter(const Options& options);

  // A failure outside any job: a folder that cannot be read, a listed path
  // that cannot be taken. The run ends with exit status 1.
  void ListingFailed(const std::string& path, const std::exception_ptr& error);

  // A picture of a format the run was not asked for (a HEIC file without
  // --all-formats): not read, counted as skipped.
  void OtherFormat(const std::string& path);

  // --update found the thumbnail current: nothing made.
  void UpToDate(const std::string& source, const std::string& output);

  // --thumbnail-cache found the original, as it is, failed before: not
  // tried again, and no failure of this run.
  void FailedBefore(const std::string& source, const std::string& output);

  // A job that failed before it could start (its thumbnail's folder could
  // not be made), or one the engine has finished. A failure, or the warning
  // of a thumbnail written all the same (a JPEG cut short), goes above the
  // progress line when there is one. A failure that ends the run (see
  // EndsTheRun) asks the run to stop.
  void Finished(const ThumbnailJob& job, const JobResult& result, Progress* progress);

  // A folder whose --update record could not be written: the run could not
  // keep what it made.
  void RecordFailed(const std::string& record, const std::exception_ptr& error);

  // Whatever ended the run before its end: told in one line.
  void RunFailed(const std::exception_ptr& error);

  // A line of the program's own on standard error ("pixlette-batch: ...").
  void Notice(const std::string& text) const;

  bool AnyFailure() const { return failed_ != 0; }
  // The run could not go on, or could not keep what it made.
  bool CannotGoOn() const { return cannot_go_on_; }

  // The counts, unless --quiet: on standard output, or on standard error
  // when standard output carries the report; with --report json, the
  // report's summary line last (also with --quiet).
  void Summary(int exit_status) const;

 private:
  void Json(const ReportEntry& entry) const;
  void Tell(const std::string& path, const std::exception_ptr& error, Progress* progress);
  void TellLine(const std::string& line, Progress* progress);

  const Options& options_;
  std::chrono::steady_clock::time_point started_;
  size_t written_ = 0, up_to_date_ = 0, skipped_ = 0, other_formats_ = 0, failed_ = 0;
  size_t warned_ = 0;  // of those written, with a warning
  bool cannot_go_on_ = false;
  std::exception_ptr run_error_;
};

}  // namespace pixlette::cli
