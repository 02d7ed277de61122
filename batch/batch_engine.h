// The ordered parallel engine under both batches (the window's walk and
// pixlette-batch's run): the reading and computing of each file runs on worker
// threads, a few files ahead; whatever writes, and every call back into the
// caller, runs on the calling thread. Which files may be worked on side by side follows from the
// folder entries each one reads and writes, so that the files written are
// those of the batch done one file at a time in list order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "thumbnail/make_thumbnail.h"

namespace pixlette {

// For each job, the earlier jobs that must have ended before its work may
// start, because it reads a folder entry they write (a thumbnail replacing its
// original, or its own thumbnail's path), or writes one they read or write.
// Entries are compared by their folder's identity (device and inode) and
// name, so that "/x", "/x/" and a symlink to x name the same folder; a symlink
// is followed, and each entry on the way counts. A job whose links cannot be
// followed (a loop) waits for every earlier job, and every later job for it.
struct JobPlan {
  std::vector<std::vector<size_t>> after;
  std::vector<bool> after_all;
};
JobPlan PlanJobs(const std::vector<ThumbnailJob>& jobs);

enum class CommitOrder {
  kListOrder,  // strictly in list order; the first error raised ends the run
  kAsReady,    // as the jobs are done (commit must not raise)
};

// How often the calling thread looks up from waiting for its workers.
inline constexpr std::chrono::milliseconds kIdleInterval{30};

struct EngineOptions {
  int workers = 1;
  CommitOrder commit_order = CommitOrder::kListOrder;
  // The order workers take the jobs in; empty for list order. Used with
  // kAsReady only: in list order the workers keep to the list.
  std::vector<size_t> preference;
  // Once this turns true, no further job is started; the jobs under way are
  // finished and committed, and the run returns. In list order only those
  // before the first job not taken are committed: a job waiting for an
  // earlier one's commit may not have been taken when the stop came, and
  // what is committed stays a beginning of the list. Set from a signal
  // handler, it is looked at every kIdleInterval or so.
  const std::atomic<bool>* stop = nullptr;
};

// How many jobs the workers may have taken and not yet seen committed. Files
// committed as they are done need little room: 2 per worker. Files committed
// in list order need more, so that a large file whose turn has come does not
// leave every other worker idle with all its jobs done: 8 per worker, but no
// more than 16 beyond one per worker, as each such job holds its file's bytes.
size_t JobsAhead(const EngineOptions& options);

// Runs prepare(i) for every job, on `workers` threads (on the calling thread
// alone for one worker or one job), and commit(i, prepared) on the calling
// thread. Workers run at most JobsAhead jobs ahead of those committed. A
// job's work starts only after the jobs PlanJobs puts before it are committed.
// idle, when set, is called on the calling thread every kIdleInterval or so
// while it waits, and between jobs when it works alone. A job left out by a
// stop is neither prepared nor committed. An exception out of
// commit or idle ends the run: the workers stop, what they made is dropped,
// and the exception goes on to the caller.
void RunEngine(const std::vector<ThumbnailJob>& jobs, const EngineOptions& options,
               const std::function<PreparedThumbnail(size_t)>& prepare,
               const std::function<void(size_t, PreparedThumbnail&&)>& commit,
               const std::function<void()>& idle = {});

}  // namespace pixlette
