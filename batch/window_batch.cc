#include "batch/window_batch.h"

#include <unistd.h>

#include <map>
#include <optional>

#include "batch/batch_engine.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/paths.h"
#include "thumbnail/make_thumbnail.h"

namespace pixlette {
namespace {

// A file's turn converts the size texts anew, whatever the workers were
// given: a text that is no number fails at the first selected file that
// exists, with nothing written for it, as the walk done one file at a time
// would fail.
void RaiseIfSizeTextsAreNoNumbers(const BatchRequest& request) { ConvertSizeTexts(request); }

// Whether a walk that goes on past failures must still end at this one,
// because no later original could escape it either: the destination is no
// folder (gone, or never made) or one that takes no new file, or a write
// failed part-way (a full disk).
bool EndsEveryWalk(const std::exception_ptr& error, const std::string& output_path) {
  try {
    std::rethrow_exception(error);
  } catch (const EWriteError&) {
    return true;
  } catch (const EOverwriteOriginalError&) {
    return false;
  } catch (const EThumbnailNameTaken&) {
    return false;
  } catch (const EFCreateError&) {
    const size_t slash = output_path.rfind('/');
    if (slash == std::string::npos) return false;
    const std::string folder = output_path.substr(0, slash + 1);
    return !IsFolder(folder) || ::access(folder.c_str(), W_OK | X_OK) != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace

ThumbSize ConvertSizeTexts(const BatchRequest& request) {
  const int32_t width = StrToInt(request.size_x_text);
  return {width, StrToInt(request.size_y_text)};
}

BatchResult RunBatchWalk(const BatchRequest& request, const BatchHooks& hooks, int workers) {
  std::vector<ThumbnailJob> jobs;
  std::vector<const BatchEntry*> entries;  // each job's entry
  for (const BatchEntry& entry : request.entries) {
    if (!entry.selected) continue;
    jobs.push_back({JoinPath(request.originals_dir, entry.name),
                    ThumbnailPath(request.thumbnails_dir, request.prefix,
                                  ThumbnailName(entry.name, *request.format))});
    entries.push_back(&entry);
  }
  BatchResult result;
  // Every selected entry counts, whether or not its file is there.
  const int total = result.selected = static_cast<int>(jobs.size());
  // The texts are the same for every file: the workers take them converted
  // once. Without a box they load nothing, and the first turn raises.
  std::optional<ThumbSize> box;
  try {
    box = ConvertSizeTexts(request);
  } catch (const EConvertError&) {
  }
  const EncodeChoices encode{request.quality, request.format, request.metadata};
  if (hooks.progress) hooks.progress(0, total);
  int done = 0;
  // The originals met so far, by the thumbnail each has.
  std::map<std::string, std::string> made_from;
  EngineOptions options;
  options.workers = workers;
  options.stop = hooks.stop;
  RunEngine(
      jobs, options,
      [&](size_t job) {
        const ThumbnailJob& one = jobs[job];
        return PrepareThumbnail(one, box, encode, static_cast<bool>(hooks.loaded),
                                request.auto_orient, request.draw,
                                WindowReading(one.source_path, request.every_format));
      },
      [&](size_t job, PreparedThumbnail&& prepared) {
        if (prepared.exists) {
          RaiseIfSizeTextsAreNoNumbers(request);
          const ThumbnailJob& one = jobs[job];
          try {
            const auto [taken, fresh] = made_from.try_emplace(one.output_path, one.source_path);
            if (!fresh) throw EThumbnailNameTaken(one.output_path, taken->second, one.source_path);
            if (hooks.before_load) hooks.before_load();
            if (CommitThumbnail(prepared, one, hooks.loaded) == ThumbnailOutcome::kWritten) {
              ++result.written;
            }
          } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!request.go_on || EndsEveryWalk(error, one.output_path)) throw;
            result.failures.push_back({entries[job]->name, error});
          }
        }
        ++done;
        if (hooks.progress) hooks.progress(done, total);
      },
      hooks.idle);
  result.stopped = done < total;
  return result;
}

int RunBatch(const BatchRequest& request, const BatchHooks& hooks, int workers) {
  return RunBatchWalk(request, hooks, workers).selected;
}

}  // namespace pixlette
