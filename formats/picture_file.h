// An original loaded: told by its name's extension, as the window reads
// its JPEG files, or by its first bytes, as pixlette-batch reads every
// original, and opened once by its format's decoder (registry.h), from which
// its size, orientation, pixels and metadata all come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/disk_interface.h"
#include "core/file_identity.h"
#include "core/files.h"
#include "core/temporary_file.h"
#include "formats/decoder.h"
#include "pixels/image.h"

namespace pixlette {

// How a picture file's format is told.
enum class PictureReading {
  // By its name's extension, as the window does: JPEG only.
  kByExtension,
  // By its first bytes, whatever its name: any format Pixlette reads. A
  // file whose bytes announce none of them is taken by its extension.
  kByContent,
};

// How the window reads an original named so: with every_format, by its bytes,
// as pixlette-batch reads every original; otherwise a name of one of the
// formats beside JPEG (a mask the user typed lists them: *.heic) by its
// bytes too, and any other name (*.jpg and *.jpeg above all) by its
// extension, as the window always read.
PictureReading WindowReading(const std::string& path, bool every_format);

// A source picture's file as loaded: its undecoded bytes, all of them (or
// its open file), and its decoder, with the header read. No pixel is decoded
// until it is drawn.
class PictureFile {
 public:
  PictureFile() = default;  // an empty picture, 0 x 0, without a decoder
  PictureFile(PictureFile&&) = default;
  PictureFile& operator=(PictureFile&& other) noexcept;

  // Loads by the extension table, compared without regard to case (jpg,
  // jpeg: JPEG; wmf, emf, ico, bmp: known kinds this program cannot draw).
  // Raises EInvalidGraphic "拡張子 .%s の画像形式は処理できません" for another
  // extension (as written, before the file is opened) and, once the file has
  // been opened, for the known kinds that are not JPEG; EFOpenError
  // "ファイル %s は開けません" when the file cannot be opened (a folder
  // cannot); EInOutError when reading fails; EJPEG "JPEG エラー #%d" when
  // libjpeg cannot read the header. The whole file is kept in memory; a
  // 0-byte file is a 0 x 0 picture. read_from, when given, receives the
  // identity of the file as it was when its bytes were read (looked at on
  // the very descriptor they came from), or nullopt when none can be vouched
  // for (see SettledIdentity).
  //
  // With PictureReading::kByContent the file's first bytes tell the format;
  // its decoder gives the size (EPictureError, or EJPEG, when it cannot),
  // and bytes of no format are taken as above. A file of a format read as it
  // decodes (PNG, TIFF: the descriptor's open_file) is not read whole: it
  // stays open, and its decoder reads it as it decodes (Data() is then
  // empty). The identity in read_from is the file's as it was before any
  // byte was read.
  //
  // The picture keeps its decoder and what the decoder reads: the bytes, or
  // the open file and `disk`, which must outlive it.
  static PictureFile Load(const std::string& path, DiskInterface& disk = RealDisk(),
                          std::optional<FileIdentity>* read_from = nullptr,
                          PictureReading reading = PictureReading::kByExtension);

  // Whether Load by content reads the file at path as a picture: it can be
  // opened, and its first bytes are those of a format Pixlette reads, or it
  // holds bytes of no known format under a .jpg or .jpeg name (read as a
  // damaged JPEG file). False for a file that cannot be opened, one of no
  // bytes and one of another kind (a bitmap). Nothing is decoded: a damaged
  // picture of a format Pixlette reads answers true.
  static bool HoldsAPicture(const std::string& path, DiskInterface& disk = RealDisk());

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // What a JPEG file's header says of it (false for another format).
  bool Grayscale() const;
  bool MultiScan() const;
  // JPEG, also for a picture without data; another format only when
  // loaded by content.
  const InputFormat& Format() const { return *format_; }
  const std::vector<uint8_t>& Data() const { return data_; }

  // The picture's decoder, over Data() or the open file, opened once by
  // Load: every picture of a size has one (a 0-byte file none). Drawing it
  // and reading its metadata are what a picture is loaded for; a decode
  // starts afresh each time.
  PictureDecoder& Decoder() const { return *decoder_; }

 private:
  // A file of the format as its bytes, its decoder opened over them (none
  // for a 0-byte file).
  static PictureFile Opened(const InputFormat& format, std::vector<uint8_t> data);
  void TakeDecoder(std::unique_ptr<PictureDecoder> decoder);

  std::vector<uint8_t> data_;
  // A PNG or TIFF read as it is decoded: its file.
  std::shared_ptr<FileDescriptor> file_;
  // Last, so that it goes before what it reads.
  std::unique_ptr<PictureDecoder> decoder_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  const InputFormat* format_ = &kJpegInput;
};

// Decodes the picture file, whole and at full size, scaled by nearest
// neighbour as it goes into a width x height image: each target pixel takes
// the source pixel under its centre. Only a few source rows are held at a
// time. With a side of 0 the file is still decoded (its errors are still
// raised) and the image has no pixels. A picture without data (a 0-byte
// file) draws nothing: the image stays white. Raises EJPEG "JPEG エラー #%d"
// on a fatal decoder error, also when the picture needs more than
// DecoderMemoryLimit(); warnings (corrupt or missing data) are not raised,
// except that a file far too small for the size its header claims stops at
// the end of its data; notes, when given, learn of data that ended early.
RgbImage DecodeStretched(const PictureFile& picture, int32_t width, int32_t height,
                         DecodeNotes* notes = nullptr);

}  // namespace pixlette
