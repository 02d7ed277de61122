/*
 * Counts what became of each original, tells failures on standard error and, with --report json,
 * writes a line for each outcome to standard output. The listing calls ListingFailed and
 * OtherFormat, while Finished takes the result of a job. Their counters meet in Summary, which
 * therefore belongs after the last outcome. An error that would stop other photos too sets
 * cannot_go_on_, and Finished then asks the run to stop.
 */
#include "cli/report.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "cli/messages.h"
#include "cli/stop_signals.h"
#include "core/errors.h"

namespace pixlette::cli {
namespace {

void WriteLine(std::FILE* out, const std::string& text) {
  // Joined first, so that the text and its newline go out in one call.
  const std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), out);
}

std::string Count(size_t n) { return std::to_string(n); }

// What a thumbnail of a JPEG file cut short is told with.
std::string CutShortWords() {
  return _("the file is cut short: its thumbnail was made of the part that could be read");
}

}  // namespace

bool EndsTheRun(const std::exception_ptr& error) {
  // Rethrowing a null pointer is undefined, so success is answered first.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    const int system_error = e.Said().system_error;
    // A full disk, a spent quota or lack of memory would meet the next photo as well. An error
    // such as EACCES belongs to one file and gives false.
    return system_error == ENOSPC || system_error == EDQUOT || system_error == ENOMEM;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (...) {
    return false;
  }
}

Reporter::Reporter(const Options& options)
    : options_(options), started_(std::chrono::steady_clock::now()) {}

void Reporter::Tell(const std::string& path, const std::exception_ptr& error, Progress* progress) {
  TellLine(path + ": " + Say(error), progress);
}

void Reporter::TellLine(const std::string& line, Progress* progress) {
  // Progress::Report erases the progress line first and escapes controls itself; the direct way
  // has to escape them here.
  if (progress) {
    progress->Report(line);
  } else {
    WriteLine(stderr, EscapeControls(line));
  }
}

void Reporter::ListingFailed(const std::string& path, const std::exception_ptr& error) {
  // Counted as failed although no job exists for the path, so the entry has no output either.
  ++failed_;
  Tell(path, error, nullptr);
  if (options_.report_json) {
    ReportEntry entry;
    entry.path = path;
    entry.status = ReportStatus::kFailed;
    entry.error = error;
    Json(entry);
  }
}

void Reporter::OtherFormat(const std::string& path) {
  ++skipped_;
  // Also part of skipped_: the hint in Summary explains some of the skipped pictures and does not
  // add to them.
  ++other_formats_;
  if (options_.report_json) Json({path, "", ReportStatus::kOtherFormat});
}

void Reporter::UpToDate(const std::string& source, const std::string& output) {
  ++up_to_date_;
  if (options_.report_json) Json({source, output, ReportStatus::kUpToDate});
}

void Reporter::FailedBefore(const std::string& source, const std::string& output) {
  // Counts as skipped, so that the failed count holds only what failed in this run.
  ++skipped_;
  if (options_.report_json) Json({source, output, ReportStatus::kFailedBefore});
}

void Reporter::Finished(const ThumbnailJob& job, const JobResult& result, Progress* progress) {
  // The error is looked at before the outcome, which counts only when there is none.
  if (result.error) {
    ++failed_;
    Tell(job.source_path, result.error, progress);
    // Only the first such error requests the stop. Later jobs that fail the same way are still
    // counted and told.
    if (EndsTheRun(result.error) && !cannot_go_on_) {
      cannot_go_on_ = true;
      RequestStop();
    }
  } else if (result.outcome == ThumbnailOutcome::kWritten) {
    ++written_;
    if (result.cut_short) {
      // A cut short photo is in both written_ and warned_; metadata left out raises neither.
      ++warned_;
      TellLine(job.source_path + ": " + CutShortWords(), progress);
    }
    if (options_.verbose && !result.notice.empty()) {
      TellLine(job.source_path + ": " + Format(_("unreadable metadata left out: %s"), {result.notice}),
               progress);
    }
  } else {
    ++skipped_;
  }
  if (options_.report_json) Json(ReportEntryOf(job, result));
}

void Reporter::RecordFailed(const std::string& record, const std::exception_ptr& error) {
  // No counter moves, because no photo failed.
  cannot_go_on_ = true;
  WriteLine(stderr, EscapeControls(record + ": " + _("the --update record cannot be written") +
                                   ": " + Say(error)));
}

void Reporter::RunFailed(const std::exception_ptr& error) {
  cannot_go_on_ = true;
  // Kept for Summary, which puts it into the JSON summary.
  run_error_ = error;
  try {
    // Building this line allocates and can throw again; the constant strings in the handler need
    // no memory.
    WriteLine(stderr, std::string(kProgram) + ": " + EscapeControls(Say(error)));
  } catch (...) {
    // No memory for the line: the summary still says how the run ended.
    std::fputs(kProgram, stderr);
    std::fputs(": out of memory\n", stderr);
  }
}

void Reporter::Notice(const std::string& text) const {
  WriteLine(stderr, std::string(kProgram) + ": " + EscapeControls(text));
}

void Reporter::Summary(int exit_status) const {
  // A run that could not start is its one line of failure.
  const bool started = written_ + up_to_date_ + skipped_ + failed_ != 0 || !run_error_;
  if (!options_.quiet && started) {
    // With JSON on standard output, the words for people move to standard error so that the two do
    // not mix.
    std::FILE* out = options_.report_json ? stderr : stdout;
    // With 3 written, 1 of them warned, 2 skipped and none failed: "3 thumbnails written (1 with a
    // warning), 2 skipped, 0 failed". Zero counts are left out, except for written and failed.
    std::string line =
        Format(P_("%s thumbnail written", "%s thumbnails written", written_), {Count(written_)});
    if (warned_) {
      line += Format(P_(" (%s with a warning)", " (%s with warnings)", warned_), {Count(warned_)});
    }
    if (up_to_date_) line += Format(_(", %s up to date"), {Count(up_to_date_)});
    if (skipped_) line += Format(_(", %s skipped"), {Count(skipped_)});
    line += Format(_(", %s failed"), {Count(failed_)});
    WriteLine(out, line);
    if (other_formats_) {
      WriteLine(out, Format(P_("(%s picture not named *.JPG was passed over: --all-formats "
                               "takes it)",
                               "(%s pictures not named *.JPG were passed over: --all-formats "
                               "takes them)",
                               other_formats_),
                            {Count(other_formats_)}));
    }
  }
  // Not tied to --quiet or to started: a program reading the report gets its closing line even
  // when the run could not start.
  if (options_.report_json) {
    RunSummary summary;
    summary.written = written_;
    summary.up_to_date = up_to_date_;
    summary.skipped = skipped_;
    summary.failed = failed_;
    summary.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    summary.exit_status = exit_status;
    if (run_error_) {
      summary.error = run_error_;
      summary.message = Say(run_error_);
    }
    WriteLine(stdout, SummaryLine(summary));
    std::fflush(stdout);
  }
}

// Handed on at once, so that another program can follow the run.
void Reporter::Json(const ReportEntry& entry) const {
  WriteLine(stdout, ReportLine(
                        entry, [](const std::exception_ptr& error) { return Say(error); },
                        CutShortWords()));
  // Standard output into a pipe is buffered in blocks, so without the flush lines would wait until
  // a block is full.
  std::fflush(stdout);
}

}  // namespace pixlette::cli
