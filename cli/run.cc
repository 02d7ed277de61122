#include "cli/run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "collection/path_list.h"
#include "collection/update_record.h"
#include "core/errors.h"
#include "thumbnail/collection_run.h"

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
  std::vector<Thumbnail> thumbnails;
  thumbnails.reserve(originals.size());
  for (Original& original : originals) {
    if (records && records->IsRecordedThumbnail(original.source)) continue;
    std::string output = PlacedThumbnailPath(options.dest, options.prefix, original.relative);
    if (records && records->UpToDate(original.source, output)) {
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
  throw RunError(dest, EInOutError::FromErrno(error).Message());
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
    placed.push_back(std::move(thumbnail));
  }
  return placed;
}

// Makes the thumbnails on --jobs threads; every failure stays with its file
// and the others go on. Notes each thumbnail written in the --update records.
void RunJobs(std::vector<Thumbnail>& thumbnails, const ThumbnailSettings& settings, int workers,
             UpdateRecords* records, Reporter& reporter, Progress& progress) {
  std::vector<ThumbnailJob> jobs;
  jobs.reserve(thumbnails.size());
  for (const Thumbnail& thumbnail : thumbnails) jobs.push_back(thumbnail.job);
  RunThumbnailJobs(jobs, settings, workers, [&](size_t index, const JobResult& result) {
    Thumbnail& thumbnail = thumbnails[index];
    thumbnail.result = result;
    progress.Started(thumbnail.relative);
    reporter.Finished(thumbnail.job, thumbnail.result, &progress);
    if (records && !result.error && result.outcome == ThumbnailOutcome::kWritten) {
      records->Written(thumbnail.job.source_path, thumbnail.job.output_path);
    }
    progress.Finished();
  });
}

}  // namespace

void MakeThumbnails(std::vector<Original> originals, const Options& options, Reporter& reporter) {
  const ThumbnailSettings settings{options.width, options.height, options.quality,
                                   options.auto_orient, options.draw};
  std::optional<UpdateRecords> records;
  if (options.update) records.emplace(settings);
  UpdateRecords* const update = records ? &*records : nullptr;

  std::vector<Thumbnail> thumbnails =
      ThumbnailsToMake(std::move(originals), options, update, reporter);
  CheckDestination(options.dest, thumbnails);
  {
    Progress progress(stderr, thumbnails.size(), !options.quiet && isatty(STDERR_FILENO));
    thumbnails = MakeFolders(std::move(thumbnails), options.dest, reporter, progress);
    RunJobs(thumbnails, settings, options.jobs, update, reporter, progress);
  }  // the progress line cleared

  if (records) {
    for (const auto& [record, error] : records->Save()) reporter.RecordFailed(record, error);
  }
}

}  // namespace pixlette::cli
