// The thumbnail batch: the walk over the originals list that the window's
// "ネール作成" button runs, and the per-file work that it shares with
// pixlette-batch, so both write the same bytes for the same values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// True when a regular file (or a link to one) is at the path.
bool SourceExists(const std::string& path);

enum class ThumbnailOutcome {
  kWritten,
  kEmptyPicture,  // width or height 0 (a 0-byte file): nothing written
};

// Makes one thumbnail: loads the original, hands the picture to on_loaded
// (when set) before anything else is done with it, fits it into the box,
// draws, encodes at quality 1..100 and saves it to output_path. Raises what
// the load, the draw, the encode and the save raise, and
// EOverwriteOriginalError, before anything is written, when output_path
// names the original.
ThumbnailOutcome MakeThumbnail(const std::string& source_path, const std::string& output_path,
                               int32_t max_width, int32_t max_height, int quality,
                               const std::function<void(const Picture&)>& on_loaded = {});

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

// The window's hooks into the walk.
struct BatchHooks {
  // A selected, existing file is about to be loaded: the preview hides.
  std::function<void()> before_load;
  // The picture just loaded: the preview's picture takes it.
  std::function<void(const Picture&)> loaded;
};

// Walks the entries in order and makes the thumbnail of every selected one
// whose file exists. Returns the number of selected entries met, whether or
// not a thumbnail was written for them (a file that has gone, or a picture of
// width or height 0, still counts). The size texts are converted for each
// existing selected file, txtSizeX first. The first error raised ends the
// walk; thumbnails written before it stay.
int RunBatch(const BatchRequest& request, const BatchHooks& hooks = {});

}  // namespace pixlette
