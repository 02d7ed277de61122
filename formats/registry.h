// The picture formats Pixlette reads and writes, each described once, by a
// descriptor that its decoder's or encoder's own file defines: whatever
// lists, recognises, opens, names or writes a format asks here, and nowhere
// else is a format told apart from another.
//
// A new input format is one file in formats/ (its decoder and its
// descriptor), one line in the list of formats/registry.cc and the lines
// of its library in the build (docs/development.md has the steps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/disk_interface.h"
#include "core/errors.h"
#include "metadata/blocks.h"
#include "pixels/image.h"

namespace pixlette {

class MetadataNotes;
class PictureDecoder;

// A format Pixlette reads.
struct InputFormat {
  // The format's name as messages give it: "PNG" ("PNG エラー: ...").
  const char* name;
  // The names of its files, as a file list's mask: patterns split at ";",
  // matched without regard to letter case ("*.PNG").
  const char* masks;
  // Whether a file's first bytes announce the format: head holds up to
  // kHeadBytes of them, fewer for a shorter file.
  bool (*recognise)(std::span<const uint8_t> head);
  // The decoder of a file of the format held in memory (data must outlive
  // it), with its header read: Size() and Orientation() are known. Raises the
  // format's own error (EPictureError) when the header cannot be read or the
  // picture is larger than the decoder memory limit allows.
  std::unique_ptr<PictureDecoder> (*open)(std::span<const uint8_t> data);
  // For a format that need not be held whole: the decoder of the open file
  // fd, read through disk from its start, a block at a time, as it decodes;
  // fd stays open while the decoder lives. A read that fails raises
  // EInOutError, as reading any original does; a file that ends early fails
  // as those bytes in memory would. Null where the file is read into memory
  // and opened by `open`.
  std::unique_ptr<PictureDecoder> (*open_file)(int fd, DiskInterface& disk);
  // The picture is turned upright by the file's own description of it,
  // whatever --auto-orient says, as every viewer turns it: by the decode
  // (HEIF's irot and imir boxes, Orientation() then 1), or by the
  // orientation that Orientation() gives, which the codestream codes
  // (JPEG XL's). The EXIF orientation the file may also carry describes the
  // same turn and is never applied on top of it, and a thumbnail's metadata
  // gives the orientation 1.
  bool upright;
};

// The bytes a file's format is told by: the longest signature read is a
// HEIF file's ftyp box, well inside this.
inline constexpr size_t kHeadBytes = 4096;

// Whether the file's first bytes hold `bytes` at `offset`: what most
// formats' recognise() asks.
bool HeadHolds(std::span<const uint8_t> head, size_t offset, std::string_view bytes);

// Every input format, in the order a file's first bytes are tried against
// them.
std::span<const InputFormat* const> InputFormats();

// JPEG, the format the window reads by a file's name (formats/jpeg_decoder.cc).
extern const InputFormat kJpegInput;

// The format whose recognise() takes the file's first bytes; null when no
// format does, also for a file too short to tell.
const InputFormat* SniffFormat(std::span<const uint8_t> head);

// The format of an open file that a format can tell only by reading further
// in than its first bytes (head), whatever format those bytes suggest: a
// TIFF-based camera RAW file, by directories that may lie anywhere in it,
// begins as a TIFF picture does. Read through disk, the file's offset left
// anywhere. Null for none.
const InputFormat* SniffOpenFile(std::span<const uint8_t> head, int fd, DiskInterface& disk);

// The input format of that name ("HEIF"), or null.
const InputFormat* FindInputFormat(std::string_view name);

// A file list's mask of the names of every picture Pixlette reads: each
// input format's masks, joined by ";".
std::string AllPicturesMask();

// The originals list's mask: every picture Pixlette reads, or the JPEG files
// the forerunner listed.
std::string OriginalsMask(bool every_format);

// A format Pixlette writes thumbnails in (pixlette-batch's --format).
struct OutputFormat {
  // --format's keyword: "webp".
  const char* keyword;
  // The format's name as messages give it: "WebP".
  const char* name;
  // The thumbnail file's extension, without its dot: "webp".
  const char* extension;
  // The extensions (split at ";", letter case ignored) with which an
  // original's thumbnail keeps the original's whole name, whatever its
  // letter case: JPEG's "jpg;jpeg", as the window names its thumbnails.
  // Every other original's extension is replaced by `extension`.
  const char* names_kept;
  // The number that stands for the format in pixlette-batch's --update
  // record: fixed once given, and never given to another format, so that
  // every record ever written reads the same. 0..3: the record keeps two
  // bits for it.
  int record_number;
  // The image's file at the quality (1..100, the encoder's own scale),
  // carrying each block of metadata the format holds; what it must leave out
  // is named in notes. Raises the encoder's error (EJPEG, EEncodeError).
  std::vector<uint8_t> (*encode)(const RgbImage& image, int quality, const MetadataBlocks& metadata,
                                 MetadataNotes& notes);
  // Whether the thumbnail keeps its original's transparency, as the image's
  // alpha plane (RgbImage::alpha), instead of having it laid on the
  // background (DrawOptions::keep_alpha). Otherwise encode() is handed an
  // opaque image and writes one.
  bool keeps_alpha;
};

// Every output format, in the order --format lists them.
std::span<const OutputFormat* const> OutputFormats();

// JPEG, the window's format and pixlette-batch's default
// (formats/jpeg_encoder.cc).
extern const OutputFormat kJpegOutput;

// The output format of that --format keyword, or null.
const OutputFormat* FindOutputFormat(std::string_view keyword);

// The output format the --update record's number stands for, or null.
const OutputFormat* OutputFormatNumbered(int record_number);

// An encoder that refused the thumbnail. The message names the format and
// the library's reason: "AVIF エンコードエラー: ...".
class EEncodeError : public Exception {
 public:
  EEncodeError(const OutputFormat& format, const std::string& reason);
  PIXLETTE_EXCEPTION_NAME(EEncodeError)
};

}  // namespace pixlette
