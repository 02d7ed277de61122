#include "thumbnail/batch.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/convert.h"
#include "core/paths.h"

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

bool SourceExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ThumbnailOutcome MakeThumbnail(const std::string& source_path, const std::string& output_path,
                               int32_t max_width, int32_t max_height, int quality,
                               const std::function<void(const Picture&)>& on_loaded) {
  const Picture picture = Picture::Load(source_path);
  if (on_loaded) on_loaded(picture);
  if (picture.Width() == 0 || picture.Height() == 0) return ThumbnailOutcome::kEmptyPicture;
  const ThumbSize size = ThumbnailSize(max_width, max_height, picture.Width(), picture.Height());
  // Checked before the costly decode. A link put at the output path later is
  // no danger either: the save renames its file over the path, which replaces
  // the link and never writes through it.
  RefuseToOverwriteOriginal(source_path, output_path);
  const RgbImage thumbnail = DrawStretched(picture, size.width, size.height);
  SaveJpegFile(output_path, EncodeJpeg(thumbnail, quality));
  return ThumbnailOutcome::kWritten;
}

int RunBatch(const BatchRequest& request, const BatchHooks& hooks) {
  int selected_count = 0;
  for (const BatchEntry& entry : request.entries) {
    const std::string source_path = JoinPath(request.originals_dir, entry.name);
    if (!entry.selected) continue;
    // Counted before the existence test: a selected file that has gone counts.
    ++selected_count;
    if (!SourceExists(source_path)) continue;
    const int32_t max_width = StrToInt(request.size_x_text);
    const int32_t max_height = StrToInt(request.size_y_text);
    if (hooks.before_load) hooks.before_load();
    MakeThumbnail(source_path, ThumbnailPath(request.thumbnails_dir, request.prefix, entry.name),
                  max_width, max_height, request.quality, hooks.loaded);
  }
  return selected_count;
}

}  // namespace pixlette
