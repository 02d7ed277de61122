// The window's walk over its originals list: a thumbnail of every selected
// original, in list order, the first error ending the walk (or each kept, and
// the walk going on).
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "formats/picture_file.h"
#include "thumbnail/draw.h"
#include "thumbnail/geometry.h"
#include "thumbnail/thumbnail_settings.h"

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
  // The thumbnails' format and the metadata they carry, as pixlette-batch's
  // --format and --metadata take them. JPEG without metadata is the
  // forerunner's file.
  const OutputFormat* format = &kJpegOutput;  // never null
  MetadataPolicy metadata = MetadataPolicy::kNone;
  // Go on past an original that fails: its failure is kept (BatchResult's
  // failures) and the walk goes on with the next. What no later original
  // could escape still ends the walk, raised as without it: a size text that
  // is no number, a destination that is not a folder or takes no new file, a
  // write that fails part-way (a full disk).
  bool go_on = false;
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
  // Once this turns true no further original is taken up; those under way
  // are finished and written in list order, and the walk returns. Looked at
  // between two files and every few tens of milliseconds while the walk
  // waits for its workers (set it from idle).
  const std::atomic<bool>* stop = nullptr;
};

// One original that failed, in a walk that goes on past failures.
struct BatchFailure {
  std::string name;  // the entry's name, as the list shows it
  std::exception_ptr error;
};

// What a walk did.
struct BatchResult {
  // The selected entries met, whether or not a thumbnail was written for
  // them; after a stop, every selected entry all the same.
  int selected = 0;
  int written = 0;       // thumbnails written
  bool stopped = false;  // the stop left selected entries untouched
  std::vector<BatchFailure> failures;  // with go_on, in list order
};

// The box the size texts give, the width's text converted first. Raises
// EConvertError for the first text that is no integer.
ThumbSize ConvertSizeTexts(const BatchRequest& request);

// Walks the entries in order and makes the thumbnail of every selected one
// whose file exists, named by the prefix and ThumbnailName for the format (a
// .jpg or .jpeg original's own name, IMG_1.HEIC's IMG_1.jpg; IMG_1.JPG's
// IMG_1.webp), with the bytes pixlette-batch writes for the same values and
// options. A selected entry whose file has gone, or a picture of width or
// height 0, counts and gets no thumbnail. The size texts are converted again
// at each existing selected file's turn, so that a text that is no number
// fails at the first such file, as the walk done one file at a time would
// fail. The first error raised ends the walk; thumbnails written before it
// stay. A selected original whose thumbnail an earlier one's has the name of
// fails at its turn with EThumbnailNameTaken, naming both.
//
// The loads, draws and encodes run on `workers` threads, a few files ahead;
// the thumbnails are written, the hooks called and the errors raised on the
// calling thread in list order, so that the files written, the hooks' calls
// and the error raised are those of the walk done one file at a time.
//
// With request.go_on, a failure of one original's own goes into the result
// instead and the walk goes on. With hooks.stop, the walk may end early; the
// thumbnails written are then those of the first entries in list order.
BatchResult RunBatchWalk(const BatchRequest& request, const BatchHooks& hooks = {},
                         int workers = 1);

// RunBatchWalk's selected count.
int RunBatch(const BatchRequest& request, const BatchHooks& hooks = {}, int workers = 1);

}  // namespace pixlette
