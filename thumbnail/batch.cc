#include "thumbnail/batch.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <numeric>
#include <optional>
#include <thread>

#include "core/convert.h"
#include "core/paths.h"
#include "thumbnail/batch_engine.h"
#include "thumbnail/exif.h"

namespace pixlette {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// An output path that already names the original (the same path, another
// name of the same file through a hard link, or a symlink that leads to it)
// must not be written: a thumbnail in its place would destroy the picture.
// Both stat() calls follow symlinks, so a symlinked source or output is
// compared by the file it leads to.
void RefuseToOverwriteOriginal(const std::string& source_path, const std::string& output_path) {
  struct stat source;
  struct stat output;
  if (stat(source_path.c_str(), &source) != 0) return;  // gone: nothing left to protect
  if (stat(output_path.c_str(), &output) == 0 && SameFile(source, output)) {
    throw EOverwriteOriginalError(output_path);
  }
}

}  // namespace

EOverwriteOriginalError::EOverwriteOriginalError(const std::string& output_path)
    : EFCreateError("ファイル " + output_path + " はオリジナル画像なので上書きできません") {}

ThumbSize ThumbnailSize(int32_t max_width, int32_t max_height, int32_t width, int32_t height) {
  ThumbSize size = FitToBox(max_width, max_height, width, height);
  if (size.width < 1) size.width = 1;
  if (size.height < 1) size.height = 1;
  return size;
}

std::string ThumbnailPath(const std::string& thumbnails_dir, const std::string& prefix,
                          const std::string& name) {
  return JoinPath(thumbnails_dir, prefix + name);
}

namespace {

// PrepareThumbnail without its timing.
PreparedThumbnail PrepareUntimed(const ThumbnailJob& job, const std::optional<ThumbSize>& box,
                                 int quality, bool keep_picture, bool auto_orient) {
  PreparedThumbnail prepared;
  prepared.exists = IsRegularFile(job.source_path);
  // Without a box the size texts are no numbers: the job's turn raises that,
  // before anything is loaded.
  if (!prepared.exists || !box) return prepared;
  Picture picture;
  try {
    picture = Picture::Load(job.source_path, &prepared.original);
  } catch (...) {
    prepared.load_error = std::current_exception();
    return prepared;
  }
  prepared.width = picture.Width();
  prepared.height = picture.Height();
  if (prepared.width != 0 && prepared.height != 0) {
    try {
      const int orientation = auto_orient ? ExifOrientation(picture.Data()) : 1;
      const bool swap = OrientationSwapsSides(orientation);
      const ThumbSize size =
          swap ? ThumbnailSize(box->width, box->height, prepared.height, prepared.width)
               : ThumbnailSize(box->width, box->height, prepared.width, prepared.height);
      // Checked before the costly decode. A link put at the output path later is
      // no danger either: the save renames its file over the path, which replaces
      // the link and never writes through it.
      RefuseToOverwriteOriginal(job.source_path, job.output_path);
      // Turned after sampling: turning the small thumbnail costs nothing next
      // to the decode.
      RgbImage drawn = swap ? DrawStretched(picture, size.height, size.width)
                            : DrawStretched(picture, size.width, size.height);
      RgbImage upright = OrientImage(std::move(drawn), orientation);
      prepared.jpeg = EncodeJpeg(upright, quality);
      prepared.encoded = {upright.width, upright.height};
    } catch (...) {
      prepared.error = std::current_exception();
    }
  }
  if (keep_picture) prepared.picture = std::move(picture);
  return prepared;
}

}  // namespace

PreparedThumbnail PrepareThumbnail(const ThumbnailJob& job, const std::optional<ThumbSize>& box,
                                   int quality, bool keep_picture, bool auto_orient) {
  const auto start = std::chrono::steady_clock::now();
  PreparedThumbnail prepared = PrepareUntimed(job, box, quality, keep_picture, auto_orient);
  prepared.work = std::chrono::steady_clock::now() - start;
  return prepared;
}

ThumbnailOutcome CommitThumbnail(PreparedThumbnail& prepared, const ThumbnailJob& job,
                                 const std::function<void(Picture&&)>& loaded,
                                 const PlaceThumbnail& place) {
  if (prepared.load_error) std::rethrow_exception(prepared.load_error);
  if (loaded) loaded(std::move(prepared.picture));
  if (prepared.width == 0 || prepared.height == 0) return ThumbnailOutcome::kEmptyPicture;
  if (prepared.error) std::rethrow_exception(prepared.error);
  if (place) {
    StagedFile staged = StageJpegFile(job.output_path, prepared.jpeg);
    place(job, prepared.original, staged);
  } else {
    SaveJpegFile(job.output_path, prepared.jpeg);
  }
  return ThumbnailOutcome::kWritten;
}

void RunThumbnailJobs(const std::vector<ThumbnailJob>& jobs, const ThumbnailSettings& settings,
                      int workers, const std::function<void(size_t, const JobResult&)>& finished,
                      const RunControl& control) {
  EngineOptions options;
  options.workers = workers;
  options.commit_order = CommitOrder::kAsReady;
  options.stop = control.stop;
  if (workers >= 2) {
    // The largest originals first, so that no worker is left alone with a big
    // photograph at the end while the others idle.
    std::vector<off_t> sizes(jobs.size(), 0);
    for (size_t i = 0; i < jobs.size(); ++i) {
      struct stat st;
      if (stat(jobs[i].source_path.c_str(), &st) == 0) sizes[i] = st.st_size;
    }
    options.preference.resize(jobs.size());
    std::iota(options.preference.begin(), options.preference.end(), size_t{0});
    std::stable_sort(options.preference.begin(), options.preference.end(),
                     [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  }
  const ThumbSize box{settings.max_width, settings.max_height};
  RunEngine(
      jobs, options,
      [&](size_t job) {
        return PrepareThumbnail(jobs[job], box, settings.quality, false, settings.auto_orient);
      },
      [&](size_t job, PreparedThumbnail&& prepared) {
        const auto start = std::chrono::steady_clock::now();
        JobResult result;
        try {
          if (prepared.exists)
            result.outcome = CommitThumbnail(prepared, jobs[job], {}, control.place);
        } catch (...) {
          result.error = std::current_exception();
        }
        if (!result.error && result.outcome == ThumbnailOutcome::kWritten) {
          result.width = prepared.encoded.width;
          result.height = prepared.encoded.height;
          result.bytes = prepared.jpeg.size();
        }
        result.milliseconds = std::chrono::duration<double, std::milli>(
                                  prepared.work + (std::chrono::steady_clock::now() - start))
                                  .count();
        finished(job, result);
      });
}

int RunBatch(const BatchRequest& request, const BatchHooks& hooks, int workers) {
  std::vector<ThumbnailJob> jobs;
  for (const BatchEntry& entry : request.entries) {
    if (!entry.selected) continue;
    jobs.push_back({JoinPath(request.originals_dir, entry.name),
                    ThumbnailPath(request.thumbnails_dir, request.prefix, entry.name)});
  }
  // Every selected entry counts, whether or not its file is there.
  const int total = static_cast<int>(jobs.size());
  // The texts are the same for every file: the workers take them converted
  // once, and each file's turn converts them again, where an error counts.
  std::optional<ThumbSize> box;
  try {
    box = ThumbSize{StrToInt(request.size_x_text), StrToInt(request.size_y_text)};
  } catch (...) {
  }
  if (hooks.progress) hooks.progress(0, total);
  int done = 0;
  EngineOptions options;
  options.workers = workers;
  RunEngine(
      jobs, options,
      [&](size_t job) {
        // The window writes every thumbnail as its original is stored.
        return PrepareThumbnail(jobs[job], box, request.quality, static_cast<bool>(hooks.loaded),
                                false);
      },
      [&](size_t job, PreparedThumbnail&& prepared) {
        if (prepared.exists) {
          StrToInt(request.size_x_text);
          StrToInt(request.size_y_text);
          if (hooks.before_load) hooks.before_load();
          CommitThumbnail(prepared, jobs[job], hooks.loaded);
        }
        if (hooks.progress) hooks.progress(++done, total);
      },
      hooks.idle);
  return total;
}

int ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace pixlette
