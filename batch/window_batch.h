// The window's walk over its originals list: a thumbnail of every selected
// original, in list order, the first error ending the walk.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "formats/picture_file.h"
#include "thumbnail/draw.h"
#include "thumbnail/geometry.h"

namespace pixlette {

// One entry of the originals list.
struct BatchEntry {
  std::string name;  // the bare file name, as the list shows it
  bool selected = false;
};

// The window's values when the walk starts.
struct BatchRequest {
  std::string originals_dir;   // the folder the originals list was read from
  std::string thumbnails_dir;  // the destination folder's text
  std::string prefix;          // put before each original's name
  int quality = 80;            // 1..100
  std::string size_x_text;     // the box's width, as typed
  std::string size_y_text;     // the box's height, as typed
  std::vector<BatchEntry> entries;  // the originals list, in list order
  // The options menu's drawing: each thumbnail turned upright as its EXIF
  // orientation says, and drawn as `draw` says. The defaults are the
  // forerunner's drawing, byte for byte.
  bool auto_orient = false;
  DrawOptions draw{};
  // Every original read by its bytes, as pixlette-batch reads them (see
  // WindowReading).
  bool every_format = false;
};

// The window's hooks into the walk, all called on the calling thread, in
// list order. Each may be left empty.
struct BatchHooks {
  // The turn of a selected, existing file has come and its load is about to
  // be taken up (the workers may have read it already): the preview hides.
  std::function<void()> before_load;
  // The picture just loaded, for the preview to keep (it may be moved from).
  // Called for every file whose load succeeded, also when its draw, encode or
  // save then fails.
  std::function<void(PictureFile&&)> loaded;
  // done of the total selected entries are through: called with 0 before the
  // first and after each entry, also one whose file has gone.
  std::function<void(int done, int total)> progress;
  // Called every few tens of milliseconds while the walk waits for its
  // workers, so that the window can repaint.
  std::function<void()> idle;
};

// The box the size texts give, the width's text converted first. Raises
// EConvertError for the first text that is no integer.
ThumbSize ConvertSizeTexts(const BatchRequest& request);

// Walks the entries in order and makes the thumbnail of every selected one
// whose file exists, named by the prefix and ThumbnailName (a .jpg or .jpeg
// original's own name, IMG_1.HEIC's IMG_1.jpg), with the bytes pixlette-batch
// writes for the same values and options. Returns the number of selected entries met, whether or
// not a thumbnail was written for them (a file that has gone, or a picture of
// width or height 0, still counts). The size texts are converted again at
// each existing selected file's turn, so that a text that is no number fails
// at the first such file, as the walk done one file at a time would fail. The
// first error raised ends the walk; thumbnails written before it stay. A
// selected original whose thumbnail an earlier one's has the name of fails at
// its turn with EThumbnailNameTaken, naming both.
//
// The loads, draws and encodes run on `workers` threads, a few files ahead;
// the thumbnails are written, the hooks called and the errors raised on the
// calling thread in list order, so that the files written, the hooks' calls
// and the error raised are those of the walk done one file at a time.
int RunBatch(const BatchRequest& request, const BatchHooks& hooks = {}, int workers = 1);

}  // namespace pixlette
