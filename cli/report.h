// What pixlette-batch tells as it goes: the failures on standard error
// (above the progress line while it shows), with --report json a line for
// each original on standard output, and the summary at the end.
#pragma once

#include <cstddef>
#include <exception>
#include <string>

#include "cli/options.h"
#include "cli/progress.h"
#include "collection/json_report.h"
#include "thumbnail/collection_run.h"

namespace pixlette::cli {

class Reporter {
 public:
  // Tells what `options` ask for: the JSON lines with --report json, no
  // summary with --quiet.
  explicit Reporter(const Options& options) : options_(options) {}

  // A failure outside any job: a folder that cannot be read, a listed path
  // that cannot be taken. The run ends with exit status 1.
  void ListingFailed(const std::string& path, const std::exception_ptr& error);

  // --update found the thumbnail current: nothing made.
  void UpToDate(const std::string& source, const std::string& output);

  // --thumbnail-cache found the original, as it is, failed before: not
  // tried again, and no failure of this run.
  void FailedBefore(const std::string& source, const std::string& output);

  // A job that failed before it could start (its thumbnail's folder could
  // not be made), or one the engine has finished. A failure, or the warning
  // of a thumbnail written all the same, goes above the progress line when
  // there is one.
  void Finished(const ThumbnailJob& job, const JobResult& result, Progress* progress);

  // A folder whose --update record could not be written.
  void RecordFailed(const std::string& record, const std::exception_ptr& error);

  bool AnyFailure() const { return failed_ != 0 || record_failures_ != 0; }

  // The counts: on standard output, or beside the progress on standard error
  // when standard output carries the report.
  void Summary() const;

 private:
  void Json(const ReportEntry& entry) const;

  const Options& options_;
  size_t written_ = 0, up_to_date_ = 0, skipped_ = 0, failed_ = 0, record_failures_ = 0;
  size_t warned_ = 0;  // of those written, with a warning
};

}  // namespace pixlette::cli
