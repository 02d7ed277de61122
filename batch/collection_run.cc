#include "batch/collection_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <numeric>

#include "batch/batch_engine.h"

namespace pixlette {
namespace {

// The jobs' indexes, the largest originals first, so that no worker is left
// alone with a big photograph at the end while the others idle. An original
// that cannot be looked at counts as empty; equal sizes keep list order.
std::vector<size_t> LargestFirst(const std::vector<ThumbnailJob>& jobs) {
  std::vector<off_t> sizes(jobs.size(), 0);
  for (size_t i = 0; i < jobs.size(); ++i) {
    struct stat st;
    if (stat(jobs[i].source_path.c_str(), &st) == 0) sizes[i] = st.st_size;
  }
  std::vector<size_t> order(jobs.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  return order;
}

// A prepared job's turn: the thumbnail saved, and what became of it.
JobResult Commit(const ThumbnailJob& job, PreparedThumbnail& prepared,
                 const PlaceThumbnail& place) {
  const auto start = std::chrono::steady_clock::now();
  JobResult result;
  try {
    if (prepared.exists) result.outcome = CommitThumbnail(prepared, job, {}, place);
  } catch (...) {
    result.error = std::current_exception();
  }
  if (!result.error && result.outcome == ThumbnailOutcome::kWritten) {
    result.width = prepared.encoded.width;
    result.height = prepared.encoded.height;
    result.bytes = prepared.bytes.size();
    result.notice = std::move(prepared.metadata_notice);
    result.cut_short = prepared.cut_short;
  }
  result.milliseconds = std::chrono::duration<double, std::milli>(
                            prepared.work + (std::chrono::steady_clock::now() - start))
                            .count();
  return result;
}

}  // namespace

void RunThumbnailJobs(const std::vector<ThumbnailJob>& jobs, const ThumbnailSettings& settings,
                      int workers, const std::function<void(size_t, const JobResult&)>& finished,
                      const RunControl& control) {
  EngineOptions options;
  options.workers = workers;
  options.commit_order = CommitOrder::kAsReady;
  options.stop = control.stop;
  if (workers >= 2) options.preference = LargestFirst(jobs);
  const ThumbSize box{settings.max_width, settings.max_height};
  RunEngine(
      jobs, options,
      [&](size_t job) {
        // pixlette-batch tells each original's format by its bytes.
        return PrepareThumbnail(jobs[job], box, settings.Encode(), false, settings.auto_orient,
                                settings.draw, PictureReading::kByContent);
      },
      [&](size_t job, PreparedThumbnail&& prepared) {
        finished(job, Commit(jobs[job], prepared, control.place));
      });
}

}  // namespace pixlette
