// The making of one thumbnail: the original loaded, the box fitted, the
// picture decoded into the thumbnail's size, encoded, and the file written.
// The work that only reads and computes (PrepareThumbnail) is apart from the
// write (CommitThumbnail), so that an engine can run the first ahead on other
// threads and keep the second in order on its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/file_identity.h"
#include "formats/picture_file.h"
#include "thumbnail/draw.h"
#include "thumbnail/geometry.h"
#include "thumbnail/thumbnail_file.h"
#include "thumbnail/thumbnail_settings.h"

namespace pixlette {

// The output path names the source file itself (the same path, a symlink to
// it, or a hard link of it): writing would destroy the original.
class EOverwriteOriginalError : public EFCreateError {
 public:
  explicit EOverwriteOriginalError(const std::string& output_path);
  PIXLETTE_EXCEPTION_NAME(EOverwriteOriginalError)
};

// Two originals of one batch whose thumbnails have one name (IMG_1.HEIC and
// IMG_1.jpg both give tnyIMG_1.jpg): the first listed has it, the second
// fails with this, naming both.
class EThumbnailNameTaken : public EFCreateError {
 public:
  EThumbnailNameTaken(const std::string& output_path, const std::string& first_source,
                      const std::string& second_source);
  PIXLETTE_EXCEPTION_NAME(EThumbnailNameTaken)
};

// Raises EOverwriteOriginalError when output_path names the file at
// source_path (the same path, a hard link, or a symlink that leads to it).
// Nothing when the source is gone: nothing is left to protect.
void RefuseToOverwriteOriginal(const std::string& source_path, const std::string& output_path);

// The name of an original's thumbnail, before its prefix, for a thumbnail
// of the format. JPEG: the original's own name when it ends in ".jpg" or
// ".jpeg" (any letter case), whatever the file holds; otherwise the name
// with its extension replaced by ".jpg" (IMG_0001.HEIC: IMG_0001.jpg). WebP,
// AVIF and PNG: the extension, whatever its case, replaced by ".webp",
// ".avif" or ".png" (IMG_0001.JPG: IMG_0001.webp; x.WEBP: x.webp). A name without an
// extension has the format's added.
std::string ThumbnailName(const std::string& original_name,
                          const OutputFormat& format = kJpegOutput);

// The destination folder text joined with the prefix and the original's name.
std::string ThumbnailPath(const std::string& thumbnails_dir, const std::string& prefix,
                          const std::string& name);

// One file of a batch: the original it reads and the thumbnail it writes.
struct ThumbnailJob {
  std::string source_path;
  std::string output_path;
};

enum class ThumbnailOutcome {
  kWritten,
  kNoFile,        // no regular file at the source path: nothing read, nothing written
  kEmptyPicture,  // width or height 0 (a 0-byte file): nothing written
};

// What a worker made of one job ahead of its turn: everything that reads the
// original and computes, nothing that writes.
struct PreparedThumbnail {
  bool exists = false;            // a regular file was at the source path
  std::exception_ptr load_error;  // the picture load failed
  PictureFile picture;                // the loaded picture, when kept for the caller
  int32_t original_width = 0;     // the original's size, as its header gives it
  int32_t original_height = 0;
  // The original as its bytes were read; nullopt when not loaded or when no
  // state of it can be vouched for.
  std::optional<FileIdentity> original;
  std::exception_ptr error;  // the original would be overwritten, or the draw or encode failed
  std::vector<uint8_t> bytes;  // the thumbnail file's, in its format
  // What of the original's metadata could not be read and was left out
  // (MetadataNotes::Text); empty when everything asked for was read.
  std::string metadata_notice;
  // The original's data ended before its picture did (a JPEG file cut
  // short): the thumbnail shows what there was.
  bool cut_short = false;
  ThumbSize encoded;  // the size of the thumbnail in bytes, after any turn
  std::chrono::steady_clock::duration work{};  // how long PrepareThumbnail took
};

// Reads the job's original (when it is a regular file and a box is given),
// checks that the thumbnail would not overwrite it, draws and encodes as
// `encode` says. Raises
// nothing: failures are kept for CommitThumbnail. The picture is kept only
// when keep_picture, for the caller's hook. With auto_orient the box is
// fitted against the size the EXIF orientation turns the picture to, the
// stored picture drawn at the correspondingly swapped size, and the drawn
// thumbnail turned upright. `draw` chooses the drawing (DrawThumbnail); with
// draw.crop the thumbnail is the box itself, otherwise the box fitted.
// `reading` tells how the original's format is told (PictureFile::Load).
// The original's one decoder gives its size, its orientation, its pixels and
// its metadata.
PreparedThumbnail PrepareThumbnail(const ThumbnailJob& job, const std::optional<ThumbSize>& box,
                                   const EncodeChoices& encode, bool keep_picture, bool auto_orient,
                                   const DrawOptions& draw = {},
                                   PictureReading reading = PictureReading::kByExtension);

// Puts a written thumbnail of the job in place: must call staged.Commit(),
// and may note it first. original is the job's original as it was read, or
// nullopt when no state of it can be vouched for.
using PlaceThumbnail =
    std::function<void(const ThumbnailJob& job, const std::optional<FileIdentity>& original,
                       StagedFile& staged)>;

// The prepared job's turn, for an original that exists: raises the load's
// error, hands the picture to loaded (when set), raises the check's, draw's or
// encode's error, and saves the thumbnail. place, when set, is handed the
// written thumbnail to put in place.
ThumbnailOutcome CommitThumbnail(PreparedThumbnail& prepared, const ThumbnailJob& job,
                                 const std::function<void(PictureFile&&)>& loaded,
                                 const PlaceThumbnail& place = {});

}  // namespace pixlette
