#include "batch/window_batch.h"

#include <map>
#include <optional>

#include "batch/batch_engine.h"
#include "core/convert.h"
#include "core/paths.h"
#include "thumbnail/make_thumbnail.h"

namespace pixlette {
namespace {

// A file's turn converts the size texts anew, whatever the workers were
// given: a text that is no number fails at the first selected file that
// exists, with nothing written for it, as the walk done one file at a time
// would fail.
void RaiseIfSizeTextsAreNoNumbers(const BatchRequest& request) { ConvertSizeTexts(request); }

}  // namespace

ThumbSize ConvertSizeTexts(const BatchRequest& request) {
  const int32_t width = StrToInt(request.size_x_text);
  return {width, StrToInt(request.size_y_text)};
}

int RunBatch(const BatchRequest& request, const BatchHooks& hooks, int workers) {
  std::vector<ThumbnailJob> jobs;
  for (const BatchEntry& entry : request.entries) {
    if (!entry.selected) continue;
    jobs.push_back(
        {JoinPath(request.originals_dir, entry.name),
         ThumbnailPath(request.thumbnails_dir, request.prefix, ThumbnailName(entry.name))});
  }
  // Every selected entry counts, whether or not its file is there.
  const int total = static_cast<int>(jobs.size());
  // The texts are the same for every file: the workers take them converted
  // once. Without a box they load nothing, and the first turn raises.
  std::optional<ThumbSize> box;
  try {
    box = ConvertSizeTexts(request);
  } catch (const EConvertError&) {
  }
  if (hooks.progress) hooks.progress(0, total);
  int done = 0;
  // The originals met so far, by the thumbnail each has.
  std::map<std::string, std::string> made_from;
  EngineOptions options;
  options.workers = workers;
  RunEngine(
      jobs, options,
      [&](size_t job) {
        const ThumbnailJob& one = jobs[job];
        // The window writes JPEG only, without metadata.
        return PrepareThumbnail(one, box, EncodeChoices{request.quality},
                                static_cast<bool>(hooks.loaded),
                                request.auto_orient, request.draw,
                                WindowReading(one.source_path, request.every_format));
      },
      [&](size_t job, PreparedThumbnail&& prepared) {
        if (prepared.exists) {
          RaiseIfSizeTextsAreNoNumbers(request);
          const ThumbnailJob& one = jobs[job];
          const auto [taken, fresh] = made_from.try_emplace(one.output_path, one.source_path);
          if (!fresh) throw EThumbnailNameTaken(one.output_path, taken->second, one.source_path);
          if (hooks.before_load) hooks.before_load();
          CommitThumbnail(prepared, jobs[job], hooks.loaded);
        }
        if (hooks.progress) hooks.progress(++done, total);
      },
      hooks.idle);
  return total;
}

}  // namespace pixlette
