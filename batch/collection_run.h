// pixlette-batch's run over its list of originals: every job made, the
// largest originals first, each failure kept with its job.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "thumbnail/make_thumbnail.h"
#include "thumbnail/thumbnail_file.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

// What became of one job: its outcome, or the error that failed it, and for a
// thumbnail written what it is, for a report that other programs follow.
struct JobResult {
  ThumbnailOutcome outcome = ThumbnailOutcome::kNoFile;
  std::exception_ptr error;  // set when the job failed; the outcome then means nothing
  // The thumbnail written, in pixels as encoded (turned upright with
  // auto_orient) and in bytes of the file; all 0 unless kWritten without error.
  int32_t width = 0;
  int32_t height = 0;
  uint64_t bytes = 0;
  // Wall time of the job: the worker's load, draw and encode plus the save on
  // the calling thread (time spent waiting for its turn not included). Set for
  // every job, whatever became of it.
  double milliseconds = 0;
  // The blocks of the original's metadata left out unread, for --verbose:
  // "EXIF, XMP"; empty for none.
  std::string notice;
  // The thumbnail was written from an original whose data ended early (a
  // JPEG file cut short).
  bool cut_short = false;
};

// What the run takes besides its jobs: how each thumbnail is put in place
// (by default, as SaveThumbnailFile puts it), and a flag that stops the run (no
// further job is started; see EngineOptions::stop).
struct RunControl {
  PlaceThumbnail place;
  const std::atomic<bool>* stop = nullptr;
};

// Makes the thumbnail of every job whose source is a regular file, on
// `workers` threads (the largest originals first when there are several), and
// calls finished(index, result) on the calling thread once for every job, in
// the order they end. Each failure stays with its job; the others go on. The
// files written are those of the jobs done one at a time in list order: a job
// whose original an earlier job's thumbnail replaces (or that writes where an
// earlier job reads or writes) waits until that job has ended, whatever
// became of it. After a stop, the jobs not started are not called back.
void RunThumbnailJobs(const std::vector<ThumbnailJob>& jobs, const ThumbnailSettings& settings,
                      int workers, const std::function<void(size_t, const JobResult&)>& finished,
                      const RunControl& control = {});

}  // namespace pixlette
