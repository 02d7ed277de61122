// The thumbnail batch: the walk over the originals list that the window's
// "ネール作成" button runs, and pixlette-batch's run over a folder. Both go
// through one engine (thumbnail/batch_engine.h), so both write the same bytes
// for the same values, whatever the number of workers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/file_identity.h"

#include "core/errors.h"
#include "thumbnail/geometry.h"
#include "thumbnail/picture.h"

namespace pixlette {

// The output path names the source file itself (the same path, a symlink to
// it, or a hard link of it): writing would destroy the original.
class EOverwriteOriginalError : public EFCreateError {
 public:
  explicit EOverwriteOriginalError(const std::string& output_path);
};

// The thumbnail's size: FitToBox, except that a side that comes out as 0 (a
// very long, thin picture) gets 1 pixel, so every thumbnail written is a
// picture and not an empty file.
ThumbSize ThumbnailSize(int32_t max_width, int32_t max_height, int32_t width, int32_t height);

// The destination folder text joined with the prefix and the original's name.
std::string ThumbnailPath(const std::string& thumbnails_dir, const std::string& prefix,
                          const std::string& name);

// One file of a batch: the original it reads and the thumbnail it writes.
struct ThumbnailJob {
  std::string source_path;
  std::string output_path;
};

// The box and the quality of every thumbnail of a batch: what a thumbnail is
// made with, besides its name.
struct ThumbnailSettings {
  int32_t max_width = 128;
  int32_t max_height = 128;
  int quality = 80;  // 1..100
  // Turn each thumbnail upright as its original's EXIF orientation says, the
  // box fitted against the turned size. The window never does.
  bool auto_orient = false;

  bool operator==(const ThumbnailSettings&) const = default;
};

enum class ThumbnailOutcome {
  kWritten,
  kNoFile,        // no regular file at the source path: nothing read, nothing written
  kEmptyPicture,  // width or height 0 (a 0-byte file): nothing written
};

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
};

// Puts a written thumbnail of the job in place: must call staged.Commit(),
// and may note it first. original is the job's original as it was read, or
// nullopt when no state of it can be vouched for.
using PlaceThumbnail =
    std::function<void(const ThumbnailJob& job, const std::optional<FileIdentity>& original,
                       StagedFile& staged)>;

// What pixlette-batch's run takes besides its jobs: how each thumbnail is put
// in place (by default, as SaveJpegFile puts it), and a flag that stops the
// run (no further job is started; see EngineOptions::stop).
struct RunControl {
  PlaceThumbnail place;
  const std::atomic<bool>* stop = nullptr;
};

// pixlette-batch's run: makes the thumbnail of every job whose source is a
// regular file, on `workers` threads (the largest originals first when there
// are several), and calls finished(index, result) on the calling thread once
// for every job, in the order they end. Each failure stays with its job; the
// others go on. The files written are those of the jobs done one at a time in
// list order: a job whose original an earlier job's thumbnail replaces (or
// that writes where an earlier job reads or writes) waits until that job has
// ended, whatever became of it. After a stop, the jobs not started are not
// called back.
void RunThumbnailJobs(const std::vector<ThumbnailJob>& jobs, const ThumbnailSettings& settings,
                      int workers, const std::function<void(size_t, const JobResult&)>& finished,
                      const RunControl& control = {});

// One entry of the originals list.
struct BatchEntry {
  std::string name;  // the bare file name, as the list shows it
  bool selected = false;
};

// What the window's controls hold when the button is pressed.
struct BatchRequest {
  std::string originals_dir;        // txtOrgDir
  std::string thumbnails_dir;       // txtNailDir
  std::string prefix;               // txtBefore
  int quality = 80;                 // SpnQuality, 1..100
  std::string size_x_text;          // txtSizeX
  std::string size_y_text;          // txtSizeY
  std::vector<BatchEntry> entries;  // lstOrgFile, in list order
};

// The window's hooks into the walk, all called on the calling thread, in
// list order. Each may be left empty.
struct BatchHooks {
  // The turn of a selected, existing file has come and its load is about to
  // be taken up (the workers may have read it already): the preview hides.
  std::function<void()> before_load;
  // The picture just loaded, for the preview to keep (it may be moved from).
  // Called for every file whose load succeeded, also when its draw, encode or
  // save then fails.
  std::function<void(Picture&&)> loaded;
  // done of the total selected entries are through: called with 0 before the
  // first and after each entry, also one whose file has gone.
  std::function<void(int done, int total)> progress;
  // Called every few tens of milliseconds while the walk waits for its
  // workers, so that the window can repaint.
  std::function<void()> idle;
};

// Walks the entries in order and makes the thumbnail of every selected one
// whose file exists. Returns the number of selected entries met, whether or
// not a thumbnail was written for them (a file that has gone, or a picture of
// width or height 0, still counts). The size texts are converted for each
// existing selected file, txtSizeX first. The first error raised ends the
// walk; thumbnails written before it stay.
//
// The loads, draws and encodes run on `workers` threads, a few files ahead;
// the thumbnails are written, the hooks called and the errors raised on the
// calling thread in list order, so that the files written, the hooks' calls
// and the error raised are those of the walk done one file at a time.
int RunBatch(const BatchRequest& request, const BatchHooks& hooks = {}, int workers = 1);

// The processors this process may run on: the number of workers a batch
// uses unless told otherwise.
int ProcessorCount();

}  // namespace pixlette
