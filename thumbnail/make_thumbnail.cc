#include "thumbnail/make_thumbnail.h"

#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "core/paths.h"
#include "core/text.h"
#include "thumbnail/draw.h"
#include "thumbnail/thumbnail_metadata.h"

namespace pixlette {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// PrepareThumbnail without its timing.
PreparedThumbnail PrepareUntimed(const ThumbnailJob& job, const std::optional<ThumbSize>& box,
                                 const EncodeChoices& encode, bool keep_picture, bool auto_orient,
                                 const DrawOptions& draw, PictureReading reading) {
  PreparedThumbnail prepared;
  prepared.exists = IsRegularFile(job.source_path);
  // Without a box the size texts are no numbers: the job's turn raises that,
  // before anything is loaded.
  if (!prepared.exists || !box) return prepared;
  PictureFile picture;
  try {
    picture = PictureFile::Load(job.source_path, RealDisk(), &prepared.original, reading);
  } catch (...) {
    prepared.load_error = std::current_exception();
    return prepared;
  }
  const int32_t width = prepared.original_width = picture.Width();
  const int32_t height = prepared.original_height = picture.Height();
  if (width != 0 && height != 0) {
    try {
      // Checked before the costly decode. A link put at the output path later is
      // no danger either: the save renames its file over the path, which replaces
      // the link and never writes through it.
      RefuseToOverwriteOriginal(job.source_path, job.output_path);
      // Drawn with its transparency where the format keeps it.
      DrawOptions drawing = draw;
      drawing.keep_alpha = encode.format->keeps_alpha;
      const RgbImage upright = DrawThumbnail(picture, *box, auto_orient, drawing);
      prepared.cut_short = picture.Decoder().Notes().cut_short;
      MetadataNotes notes;
      const MetadataBlocks blocks = ThumbnailMetadata(
          picture, encode.metadata, FactsOf(picture, upright, auto_orient, draw), notes);
      prepared.bytes = encode.format->encode(upright, encode.quality, blocks, notes);
      prepared.encoded = {upright.width, upright.height};
      if (!notes.Empty()) prepared.metadata_notice = notes.Text();
    } catch (...) {
      prepared.error = std::current_exception();
    }
  }
  if (keep_picture) prepared.picture = std::move(picture);
  return prepared;
}

}  // namespace

EOverwriteOriginalError::EOverwriteOriginalError(const std::string& output_path)
    : EFCreateError("ファイル " + output_path + " はオリジナル画像なので上書きできません",
                    Words("the thumbnail would replace the original itself: give a --prefix "
                          "or another DEST")) {}

EThumbnailNameTaken::EThumbnailNameTaken(const std::string& output_path,
                                         const std::string& first_source,
                                         const std::string& second_source)
    : EFCreateError("ファイル " + output_path + " は " + first_source + " のサムネールなので、" +
                        second_source + " のサムネールは作成できません",
                    Words("its thumbnail would be %s, which is the thumbnail of %s, listed "
                          "before it",
                          {output_path, first_source})) {}

// Both stat() calls follow symlinks, so a symlinked source or output is
// compared by the file it leads to.
void RefuseToOverwriteOriginal(const std::string& source_path, const std::string& output_path) {
  struct stat source;
  struct stat output;
  if (stat(source_path.c_str(), &source) != 0) return;
  if (stat(output_path.c_str(), &output) == 0 && SameFile(source, output)) {
    throw EOverwriteOriginalError(output_path);
  }
}

std::string ThumbnailName(const std::string& original_name, const OutputFormat& format) {
  const std::string own = format.extension;
  const size_t dot = original_name.rfind('.');
  // A name's leading dot starts no extension: ".png" is a hidden file's name.
  if (dot == std::string::npos || dot == 0) return original_name + "." + own;
  const std::string_view extension = std::string_view(original_name).substr(dot + 1);
  // JPEG keeps the window's names. The other formats' names have one
  // spelling, so that a.WEBP and a.jpg cannot give two names that a
  // file system blind to letter case takes for one.
  const std::string_view kept = format.names_kept;
  for (size_t start = 0; start < kept.size();) {
    const size_t end = std::min(kept.find(';', start), kept.size());
    if (EqualsIgnoreCase(extension, kept.substr(start, end - start))) return original_name;
    start = end + 1;
  }
  return original_name.substr(0, dot + 1) + own;
}

std::string ThumbnailPath(const std::string& thumbnails_dir, const std::string& prefix,
                          const std::string& name) {
  return JoinPath(thumbnails_dir, prefix + name);
}

PreparedThumbnail PrepareThumbnail(const ThumbnailJob& job, const std::optional<ThumbSize>& box,
                                   const EncodeChoices& encode, bool keep_picture, bool auto_orient,
                                   const DrawOptions& draw, PictureReading reading) {
  const auto start = std::chrono::steady_clock::now();
  PreparedThumbnail prepared =
      PrepareUntimed(job, box, encode, keep_picture, auto_orient, draw, reading);
  prepared.work = std::chrono::steady_clock::now() - start;
  return prepared;
}

ThumbnailOutcome CommitThumbnail(PreparedThumbnail& prepared, const ThumbnailJob& job,
                                 const std::function<void(PictureFile&&)>& loaded,
                                 const PlaceThumbnail& place) {
  if (prepared.load_error) std::rethrow_exception(prepared.load_error);
  if (loaded) loaded(std::move(prepared.picture));
  if (prepared.original_width == 0 || prepared.original_height == 0) {
    return ThumbnailOutcome::kEmptyPicture;
  }
  if (prepared.error) std::rethrow_exception(prepared.error);
  if (place) {
    StagedFile staged = StageThumbnailFile(job.output_path, prepared.bytes);
    place(job, prepared.original, staged);
  } else {
    SaveThumbnailFile(job.output_path, prepared.bytes);
  }
  return ThumbnailOutcome::kWritten;
}

}  // namespace pixlette
