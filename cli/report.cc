#include "cli/report.h"

#include <cstdio>

#include "core/errors.h"

namespace pixlette::cli {
namespace {

void Tell(const std::string& path, const std::string& message, Progress* progress) {
  const std::string line = path + ": " + message;
  if (progress) {
    progress->Report(line);
  } else {
    std::fprintf(stderr, "%s\n", EscapeControls(line).c_str());
  }
}

}  // namespace

void Reporter::ListingFailed(const std::string& path, const std::exception_ptr& error) {
  ++failed_;
  Tell(path, FailureMessage(error), nullptr);
  if (options_.report_json) {
    ReportEntry entry;
    entry.path = path;
    entry.status = ReportStatus::kFailed;
    entry.error = error;
    Json(entry);
  }
}

void Reporter::UpToDate(const std::string& source, const std::string& output) {
  ++up_to_date_;
  if (options_.report_json) Json({source, output, ReportStatus::kUpToDate});
}

void Reporter::FailedBefore(const std::string& source, const std::string& output) {
  ++skipped_;
  if (options_.report_json) Json({source, output, ReportStatus::kFailedBefore});
}

void Reporter::Finished(const ThumbnailJob& job, const JobResult& result, Progress* progress) {
  if (result.error) {
    ++failed_;
    Tell(job.source_path, FailureMessage(result.error), progress);
  } else if (result.outcome == ThumbnailOutcome::kWritten) {
    ++written_;
    if (result.cut_short) {
      ++warned_;
      Tell(job.source_path, CutShortWarning(), progress);
    }
    if (options_.verbose && !result.notice.empty()) Tell(job.source_path, result.notice, progress);
  } else {
    ++skipped_;
  }
  if (options_.report_json) Json(ReportEntryOf(job, result));
}

void Reporter::RecordFailed(const std::string& record, const std::exception_ptr& error) {
  ++record_failures_;
  Tell(record, FailureMessage(error), nullptr);
}

void Reporter::Summary() const {
  if (options_.quiet) return;
  std::FILE* out = options_.report_json ? stderr : stdout;
  std::fprintf(out, "%zu thumbnail%s written", written_, written_ == 1 ? "" : "s");
  if (warned_)
    std::fprintf(out, " (%zu with %s)", warned_, warned_ == 1 ? "a warning" : "warnings");
  if (up_to_date_) std::fprintf(out, ", %zu up to date", up_to_date_);
  if (skipped_) std::fprintf(out, ", %zu skipped", skipped_);
  std::fprintf(out, ", %zu failed\n", failed_);
}

// Handed on at once, so that another program can follow the run.
void Reporter::Json(const ReportEntry& entry) const {
  const std::string line = ReportLine(entry) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pixlette::cli
