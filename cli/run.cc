#include "cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "batch/collection_run.h"
#include "batch/entry_keys.h"
#include "cli/cache_run.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/stop_signals.h"
#include "collection/path_list.h"
#include "collection/update_record.h"
#include "core/errors.h"
#include "core/temporary_file.h"
#include "thumbnail/make_thumbnail.h"
#include "thumbnail/thumbnail_file.h"

namespace pixlette::cli {
namespace {

// One thumbnail of the run: the original it is made from and where it goes,
// and once the original's turn has come, what became of it.
struct Thumbnail {
  ThumbnailJob job;      // the original's path and the thumbnail's
  std::string relative;  // the original below ORIGINALS, as the progress line shows it
  JobResult result;
};

// The thumbnails to make: one for each original, but none for a thumbnail
// that an earlier --update run wrote beside its original (a run that took it
// for an original would add a thumbnail of a thumbnail every time), and none
// that --update finds current.
std::vector<Thumbnail> ThumbnailsToMake(std::vector<Original> originals, const Options& options,
                                        UpdateRecords* records, Reporter& reporter) {
  // With --update, a file that this run's thumbnail of another original
  // replaces is no original either. Only a name that starts with the prefix
  // can be one of them: the thumbnails' keys are made only when there is one.
  EntryKeys keys;
  const auto name_of = [](const std::string& path) {
    const size_t slash = path.rfind('/');
    return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  };
  std::set<std::string> outputs;
  if (records && std::any_of(originals.begin(), originals.end(), [&](const Original& original) {
        return name_of(original.source).starts_with(options.prefix);
      })) {
    for (const Original& original : originals) {
      outputs.insert(keys.Of(
          PlacedThumbnailPath(options.dest, options.prefix, original.relative, *options.thumbnail.format)));
    }
  }
  const auto is_output_of_another = [&](const Original& original, const std::string& output) {
    if (outputs.empty() || !name_of(original.source).starts_with(options.prefix)) return false;
    const std::string key = keys.Of(original.source);
    return outputs.contains(key) && key != keys.Of(output);
  };
  // Two originals that differ only in their extension (a.HEIC, a.jpg) would
  // give one thumbnail: the first listed that is read has it, the others
  // fail. One that is not read (a bitmap, a file that cannot be opened)
  // claims no name and fails on its own; nor does a file of no bytes, which
  // makes no thumbnail. With --update an original whose thumbnail the
  // record finds current keeps its name unread. Only an original whose
  // name another shares is looked at here.
  std::vector<std::string> outputs_of;
  outputs_of.reserve(originals.size());
  std::map<std::string, size_t> sharing;
  for (const Original& original : originals) {
    outputs_of.push_back(
        PlacedThumbnailPath(options.dest, options.prefix, original.relative,
                            *options.thumbnail.format));
    ++sharing[outputs_of.back()];
  }
  std::map<std::string, std::string> made_from;
  std::vector<Thumbnail> thumbnails;
  thumbnails.reserve(originals.size());
  // With --shard the originals of the other shares count here too: a name
  // that several originals would give is claimed in list order by every
  // share alike; only the making is left to the share each falls in.
  for (size_t i = 0; i < originals.size(); ++i) {
    Original& original = originals[i];
    std::string& output = outputs_of[i];
    const bool mine = InShare(options, original.relative);
    const bool shared = sharing[output] > 1;
    if (!mine && !shared) continue;
    if (records && records->IsRecordedThumbnail(original.source)) continue;
    if (records && is_output_of_another(original, output)) continue;
    const bool up_to_date = records && records->UpToDate(original.source, output);
    if (up_to_date || !shared || PictureFile::HoldsAPicture(original.source)) {
      const auto [taken, fresh] = made_from.try_emplace(output, original.source);
      if (!fresh) {
        if (mine) {
          reporter.ListingFailed(original.source, std::make_exception_ptr(EThumbnailNameTaken(
                                                      output, taken->second, original.source)));
        }
        continue;
      }
    }
    if (!mine) continue;
    if (up_to_date) {
      reporter.UpToDate(original.source, output);
      continue;
    }
    thumbnails.push_back(
        {{std::move(original.source), std::move(output)}, std::move(original.relative), {}});
  }
  return thumbnails;
}

// DEST cannot take the thumbnails, for the reason error gives.
[[noreturn]] void RefuseDestination(const std::string& dest, int error) {
  throw RunError(dest, SystemErrorWords(error));
}

// Raises RunError when DEST cannot take the thumbnails: it is not there, not
// a folder, or not writable. Checked once before any picture is decoded, so
// that a wrong DEST gives one message and not one failure for every photo. A
// folder that takes no new file still does when every thumbnail is there
// already and may be written: the save replaces those in place.
void CheckDestination(const std::string& dest, const std::vector<Thumbnail>& thumbnails) {
  struct stat folder {};
  if (stat(dest.c_str(), &folder) != 0) RefuseDestination(dest, errno);
  if (!S_ISDIR(folder.st_mode)) RefuseDestination(dest, ENOTDIR);
  if (faccessat(AT_FDCWD, dest.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return;
  const int refused = errno;
  for (const Thumbnail& thumbnail : thumbnails) {
    const std::string& output = thumbnail.job.output_path;
    struct stat file {};
    if (stat(output.c_str(), &file) != 0 || !S_ISREG(file.st_mode) ||
        faccessat(AT_FDCWD, output.c_str(), W_OK, AT_EACCESS) != 0) {
      RefuseDestination(dest, refused);
    }
  }
}

// Makes the folders below DEST that the thumbnails go into. A thumbnail
// whose folder cannot be made fails with the folder's error at once, its
// turn on the progress line included; the others are left to be made.
std::vector<Thumbnail> MakeFolders(std::vector<Thumbnail> thumbnails, const std::string& dest,
                                   Reporter& reporter, Progress& progress) {
  std::map<std::string, std::exception_ptr> folder_errors;
  std::set<std::string> cleaned;
  std::vector<Thumbnail> placed;
  placed.reserve(thumbnails.size());
  for (Thumbnail& thumbnail : thumbnails) {
    const std::string folder = RelativeFolder(thumbnail.relative);
    if (!folder.empty() && !folder_errors.count(folder)) {
      std::exception_ptr error;
      try {
        MakeFolderBelow(dest, folder);
      } catch (...) {
        error = std::current_exception();
      }
      folder_errors.emplace(folder, error);
    }
    if (const std::exception_ptr& error = folder.empty() ? nullptr : folder_errors[folder]) {
      thumbnail.result.error = error;
      progress.Started(thumbnail.relative);
      reporter.Finished(thumbnail.job, thumbnail.result, &progress);
      progress.Finished();
      continue;
    }
    // What an earlier run that died left in a folder this run writes into.
    const std::string& output = thumbnail.job.output_path;
    const std::string output_folder = output.substr(0, output.rfind('/') + 1);
    if (cleaned.insert(output_folder).second) RemoveAbandonedTemporaryFiles(output_folder);
    placed.push_back(std::move(thumbnail));
  }
  return placed;
}

// Makes the thumbnails on --jobs threads, no more than there are thumbnails;
// every failure stays with its file and the others go on. With --update each
// thumbnail is put in place with its entry in the record. A stop signal
// starts no further thumbnail.
void RunJobs(std::vector<Thumbnail>& thumbnails, const Options& options,
             const ThumbnailSettings& settings, UpdateRecords* records, Reporter& reporter,
             Progress& progress) {
  std::vector<ThumbnailJob> jobs;
  jobs.reserve(thumbnails.size());
  for (const Thumbnail& thumbnail : thumbnails) jobs.push_back(thumbnail.job);
  // Each decoder's share of the memory is taken from the workers that run.
  const int workers =
      static_cast<int>(std::max<size_t>(1, std::min<size_t>(options.jobs, jobs.size())));
  SetDecoderMemoryLimit(options.max_memory != 0 ? options.max_memory
                                                : DefaultDecoderMemoryLimit(workers));
  RunControl control;
  control.stop = &StopRequested();
  if (records) {
    control.place = [records](const ThumbnailJob& job, const std::optional<FileIdentity>& original,
                              StagedFile& staged) {
      records->Commit(job.output_path, original, staged);
    };
  }
  RunThumbnailJobs(
      jobs, settings, workers,
      [&](size_t index, const JobResult& result) {
        Thumbnail& thumbnail = thumbnails[index];
        thumbnail.result = result;
        progress.Started(thumbnail.relative);
        reporter.Finished(thumbnail.job, thumbnail.result, &progress);
        progress.Finished();
      },
      control);
}

}  // namespace

void MakeThumbnails(std::vector<Original> originals, const Options& options, Reporter& reporter) {
  if (options.thumbnail_cache) return FillThumbnailCache(std::move(originals), options, reporter);
  const ThumbnailSettings& settings = options.thumbnail;
  std::optional<UpdateRecords> records;
  if (options.update) records.emplace(settings);
  UpdateRecords* const update = records ? &*records : nullptr;

  std::vector<Thumbnail> thumbnails =
      ThumbnailsToMake(std::move(originals), options, update, reporter);
  CheckDestination(options.dest, thumbnails);
  {
    Progress progress(stderr, thumbnails.size(), ShowsProgress(options.quiet, options.report_json));
    thumbnails = MakeFolders(std::move(thumbnails), options.dest, reporter, progress);
    RunJobs(thumbnails, options, settings, update, reporter, progress);
  }  // the progress line cleared

  if (records) {
    for (const auto& [record, error] : records->Finish()) reporter.RecordFailed(record, error);
  }
}

}  // namespace pixlette::cli
