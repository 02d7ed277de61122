// The engine under both batches (the window's walk and pixlette-batch): the
// reading and computing of each file runs on worker threads, a few files
// ahead; whatever writes, and every call back into the caller, runs on the
// calling thread. Which files may be worked on side by side follows from the
// folder entries each one reads and writes, so that the files written are
// those of the batch done one file at a time in list order.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "thumbnail/batch.h"
#include "thumbnail/geometry.h"
#include "thumbnail/picture.h"

namespace pixlette {

// What a worker made of one job ahead of its turn: everything that reads the
// original and computes, nothing that writes.
struct PreparedThumbnail {
  bool exists = false;            // a regular file was at the source path
  std::exception_ptr load_error;  // the picture load failed
  Picture picture;                // the loaded picture, when kept for the caller
  int32_t width = 0;              // the loaded picture's size
  int32_t height = 0;
  // The original as its bytes were read; nullopt when not loaded or when no
  // state of it can be vouched for.
  std::optional<FileIdentity> original;
  std::exception_ptr error;   // the original would be overwritten, or the draw or encode failed
  std::vector<uint8_t> jpeg;  // the thumbnail file's bytes
  ThumbSize encoded;          // the size of the picture in jpeg, after any turn
  std::chrono::steady_clock::duration work{};  // how long PrepareThumbnail took
};

// Reads the job's original (when it is a regular file and a box is given),
// checks that the thumbnail would not overwrite it, draws and encodes. Raises
// nothing: failures are kept for CommitThumbnail. The picture is kept only
// when keep_picture, for the caller's hook. With auto_orient the box is
// fitted against the size the EXIF orientation turns the picture to, the
// stored picture drawn at the correspondingly swapped size, and the drawn
// thumbnail turned upright.
PreparedThumbnail PrepareThumbnail(const ThumbnailJob& job, const std::optional<ThumbSize>& box,
                                   int quality, bool keep_picture, bool auto_orient);

// The prepared job's turn, for an original that exists: raises the load's
// error, hands the picture to loaded (when set), raises the check's, draw's or
// encode's error, and saves the thumbnail. place, when set, is handed the
// written thumbnail to put in place (see PlaceThumbnail).
ThumbnailOutcome CommitThumbnail(PreparedThumbnail& prepared, const ThumbnailJob& job,
                                 const std::function<void(Picture&&)>& loaded,
                                 const PlaceThumbnail& place = {});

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
  // finished and committed, and the run returns. Set from a signal handler,
  // it is looked at every kIdleInterval or so.
  const std::atomic<bool>* stop = nullptr;
};

// How many jobs the workers may have taken and not yet seen committed. Files
// committed as they are done need little room: 2 per worker. Files committed
// in list order need more, so that a large file whose turn has come does not
// hold up every worker behind a full window: 8 per worker, but no more than
// 16 beyond one per worker, as each such job holds its file's bytes.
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
