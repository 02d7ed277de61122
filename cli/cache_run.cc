#include "cli/cache_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "cli/messages.h"
#include "cli/progress.h"
#include "cli/stop_signals.h"
#include "core/errors.h"
#include "core/paths.h"
#include "desktop/desktop_thumbnail.h"
#include "desktop/file_uri.h"
#include "desktop/thumbnail_cache.h"
#include "batch/batch_engine.h"
#include "thumbnail/make_thumbnail.h"
#include "formats/png_encoder.h"

namespace pixlette::cli {
namespace {

// One original whose entry is to be made.
struct Entry {
  Original original;
  std::string uri;
  OriginalState state;  // as looked at when the cache was asked
  JobResult result;
};

OriginalState StateOf(const struct stat& st) { return {st.st_mtime, st.st_size}; }

// The original read, drawn and encoded with its entry's text: everything
// that reads and computes, on a worker. Failures are kept for the commit.
PreparedThumbnail PrepareEntry(const Entry& entry, int32_t side) {
  const auto start = std::chrono::steady_clock::now();
  PreparedThumbnail prepared;
  const std::string& source = entry.original.source;
  prepared.exists = IsRegularFile(source);
  if (prepared.exists) {
    try {
      const PictureFile picture =
          PictureFile::Load(source, RealDisk(), &prepared.original, PictureReading::kByContent);
      prepared.original_width = picture.Width();
      prepared.original_height = picture.Height();
      if (picture.Width() != 0 && picture.Height() != 0) {
        try {
          const RgbImage thumbnail = DrawDesktopThumbnail(picture, side);
          // Made all the same, and told of, as in any run.
          prepared.cut_short = picture.Decoder().Notes().cut_short;
          // The state its bytes were read in; where none can be vouched for,
          // the file as it is now.
          OriginalState state = entry.state;
          if (prepared.original) {
            state = {prepared.original->mtime.seconds, prepared.original->size};
          } else if (struct stat st {}; ::stat(source.c_str(), &st) == 0) {
            state = StateOf(st);
          }
          PngTuning tuning;
          tuning.always_alpha = true;  // the standard's layout of an entry
          prepared.bytes = EncodePng(thumbnail, {},
                                    CacheEntryText(entry.uri, state, PictureMimeType(picture),
                                                   picture.Width(), picture.Height()),
                                    tuning);
          prepared.encoded = {thumbnail.width, thumbnail.height};
        } catch (...) {
          prepared.error = std::current_exception();
        }
      }
    } catch (...) {
      prepared.load_error = std::current_exception();
    }
  }
  prepared.work = std::chrono::steady_clock::now() - start;
  return prepared;
}

// A failure that says the picture cannot be read as one (damaged, of a
// format Pixlette does not read, past the memory limit), which the cache
// records. A file that cannot be opened or read, and a want of memory, say
// nothing of the picture: a later run tries it again.
bool PictureFailed(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const EStreamError&) {
    return false;
  } catch (const EInOutError&) {
    return false;
  } catch (const Exception&) {
    return true;
  } catch (...) {
    return false;
  }
}

// The prepared entry's turn, on the calling thread: put in place, or its
// failure recorded.
JobResult Commit(const Entry& entry, const ThumbnailCache& cache, PreparedThumbnail& prepared) {
  const auto start = std::chrono::steady_clock::now();
  JobResult result;
  const std::exception_ptr failure = prepared.load_error ? prepared.load_error : prepared.error;
  if (!prepared.exists) {
    result.outcome = ThumbnailOutcome::kNoFile;
  } else if (failure) {
    result.error = failure;
    if (PictureFailed(failure)) {
      OriginalState state = entry.state;
      if (prepared.original) state = {prepared.original->mtime.seconds, prepared.original->size};
      // Best effort: the picture's failure is what is told either way.
      try {
        cache.PutFailure(entry.uri, state);
      } catch (...) {
      }
    }
  } else if (prepared.original_width == 0 || prepared.original_height == 0) {
    result.outcome = ThumbnailOutcome::kEmptyPicture;
  } else {
    try {
      cache.Put(entry.uri, prepared.bytes);
      result.outcome = ThumbnailOutcome::kWritten;
      result.width = prepared.encoded.width;
      result.height = prepared.encoded.height;
      result.bytes = prepared.bytes.size();
      result.cut_short = prepared.cut_short;
    } catch (...) {
      result.error = std::current_exception();
    }
  }
  result.milliseconds = std::chrono::duration<double, std::milli>(
                            prepared.work + (std::chrono::steady_clock::now() - start))
                            .count();
  return result;
}

// The folder the cache's entries of the size go into, made where missing:
// RunError when it cannot be, or cannot be written.
void CheckCacheFolder(const ThumbnailCache& cache) {
  const std::string folder = JoinPath(cache.Folder(), CacheFolderName(cache.Size()));
  try {
    cache.MakeSizeFolder();
  } catch (const Exception& e) {
    throw RunError(folder, Say(e));
  }
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    throw RunError(folder, SystemErrorWords(errno));
  }
}

}  // namespace

void FillThumbnailCache(std::vector<Original> originals, const Options& options,
                        Reporter& reporter) {
  const std::string folder = ThumbnailCacheFolder(ProcessCacheEnvironment());
  if (folder.empty()) {
    throw RunError("$XDG_CACHE_HOME",
                   _("neither it nor $HOME names an absolute folder for the thumbnail cache"));
  }
  const ThumbnailCache cache(folder, *options.thumbnail_cache);
  const std::string current = CurrentFolder();
  const std::string cache_prefix = CanonicalFileName(folder, current.empty() ? "/" : current) + "/";

  std::vector<Entry> entries;
  entries.reserve(originals.size());
  for (Original& original : originals) {
    if (!original.source.starts_with('/') && current.empty()) {
      reporter.ListingFailed(
          original.source,
          std::make_exception_ptr(EFileUriError(
              "its URI cannot be formed: the current folder cannot be told",
              Words(N_("its URI cannot be formed: the current folder cannot be told")))));
      continue;
    }
    const std::string path = CanonicalFileName(original.source, current);
    // The cache's own files are no originals: a thumbnail of a thumbnail
    // would be made of every entry, run after run.
    if (path.starts_with(cache_prefix)) continue;
    Entry entry{std::move(original), FileUri(path), {}, {}};
    struct stat st {};
    if (::stat(entry.original.source.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      entry.state = StateOf(st);
      switch (cache.Lookup(entry.uri, entry.state)) {
        case CacheLookup::kCurrent:
          reporter.UpToDate(entry.original.source, cache.EntryPath(entry.uri));
          continue;
        case CacheLookup::kFailed:
          reporter.FailedBefore(entry.original.source, cache.FailurePath(entry.uri));
          continue;
        case CacheLookup::kMissing:
          break;
      }
    }
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return;
  CheckCacheFolder(cache);
  // What an earlier run that was killed left.
  cache.RemoveAbandonedFiles();

  std::vector<ThumbnailJob> jobs;
  jobs.reserve(entries.size());
  for (const Entry& entry : entries) {
    jobs.push_back({entry.original.source, cache.EntryPath(entry.uri)});
  }
  const int workers =
      static_cast<int>(std::max<size_t>(1, std::min<size_t>(options.jobs, jobs.size())));
  SetDecoderMemoryLimit(options.max_memory != 0 ? options.max_memory
                                                : DefaultDecoderMemoryLimit(workers));
  EngineOptions engine;
  engine.workers = workers;
  engine.commit_order = CommitOrder::kAsReady;
  engine.stop = &StopRequested();
  if (workers >= 2) {
    // The largest originals first, so that no worker is left alone with a
    // big photograph at the end.
    engine.preference.resize(entries.size());
    std::iota(engine.preference.begin(), engine.preference.end(), size_t{0});
    std::stable_sort(engine.preference.begin(), engine.preference.end(),
                     [&](size_t a, size_t b) { return entries[a].state.size > entries[b].state.size; });
  }
  const int32_t side = CacheSide(cache.Size());
  Progress progress(stderr, entries.size(), !options.quiet && isatty(STDERR_FILENO));
  RunEngine(
      jobs, engine, [&](size_t i) { return PrepareEntry(entries[i], side); },
      [&](size_t i, PreparedThumbnail&& prepared) {
        Entry& entry = entries[i];
        entry.result = Commit(entry, cache, prepared);
        progress.Started(entry.original.relative);
        reporter.Finished(jobs[i], entry.result, &progress);
        progress.Finished();
      });
}

}  // namespace pixlette::cli
