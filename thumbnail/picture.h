// Source pictures and thumbnail files: the picture load by extension, the
// full-size decode sampled by nearest neighbour into the thumbnail, and the
// baseline JPEG encode and save. Plain C++ over libjpeg.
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
#include "thumbnail/decoder.h"

namespace pixlette {

// A picture of red, green and blue samples, rows top first, 3 bytes a pixel,
// and, where it keeps its transparency, an alpha sample a pixel.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3
  // width * height straight (not premultiplied) alpha samples, 0 fully
  // transparent; empty for an opaque picture.
  std::vector<uint8_t> alpha{};
};

// How a picture file's format is told.
enum class PictureReading {
  // By its name's extension, as the window does: JPEG only.
  kByExtension,
  // By its first bytes, whatever its name: JPEG, HEIF, WebP or PNG. A file
  // whose bytes announce none of them is taken by its extension.
  kByContent,
};

// How the window reads an original named so: with every_format, by its bytes,
// as pixlette-batch reads every original; otherwise a name of one of the
// formats beside JPEG (a mask the user typed lists them: *.heic) by its
// bytes too, and any other name (*.jpg and *.jpeg above all) by its
// extension, as the window always read.
PictureReading WindowReading(const std::string& path, bool every_format);

// A source picture's file as loaded: its undecoded bytes, all of them, and
// what its header says. No pixel is decoded until DecodeStretched.
class PictureFile {
 public:
  PictureFile() = default;  // an empty picture, 0 x 0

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
  // those of HEIF, WebP or PNG are opened by their decoder, which gives the
  // size (EPictureError when it cannot), and anything else is taken as
  // above. A PNG file is not read whole: it stays open, and its decoder
  // reads it a block at a time as it decodes (Data() is then empty). The
  // identity in read_from is the file's as it was before any byte was read.
  //
  // The picture keeps what its decoder needs: the bytes, or the open file
  // and `disk`, which must outlive it.
  static PictureFile Load(const std::string& path, DiskInterface& disk = RealDisk(),
                          std::optional<FileIdentity>* read_from = nullptr,
                          PictureReading reading = PictureReading::kByExtension);

  // Whether Load by content reads the file at path as a picture: it can be
  // opened, and its first bytes are those of JPEG, HEIF, WebP or PNG, or it
  // holds bytes of no known format under a .jpg or .jpeg name (read as a
  // damaged JPEG file). False for a file that cannot be opened, one of no
  // bytes and one of another kind (a bitmap). Nothing is decoded: a damaged
  // picture of a format Pixlette reads answers true.
  static bool HoldsAPicture(const std::string& path, DiskInterface& disk = RealDisk());

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Grayscale() const { return grayscale_; }
  bool MultiScan() const { return multi_scan_; }
  // kJpeg, also for a picture without data; another format only when
  // loaded by content.
  PictureFormat Format() const { return format_; }
  const std::vector<uint8_t>& Data() const { return data_; }

  // The decoder of a picture of another format than JPEG: over Data(), or
  // over the open file a PNG is read from. Raises what OpenDecoder raises.
  std::unique_ptr<PictureDecoder> OpenDecoder() const;

 private:
  // A JPEG file's bytes with its header read (none for a 0-byte file).
  static PictureFile FromJpegData(std::vector<uint8_t> data);

  std::vector<uint8_t> data_;
  // A PNG read as it is decoded: its file, and the disk it is read through.
  std::shared_ptr<FileDescriptor> file_;
  DiskInterface* disk_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool grayscale_ = false;
  bool multi_scan_ = false;
  PictureFormat format_ = PictureFormat::kJpeg;
};

// The most memory the decoder of one picture may take, for the whole-image
// buffers of a multi-scan file (progressive or non-interleaved): a damaged or
// crafted header could otherwise claim some 4 billion pixels and tens of
// gigabytes. A picture past it fails like any unreadable JPEG. One value for
// the whole process; every decoder reads it as it starts.
size_t DecoderMemoryLimit();
void SetDecoderMemoryLimit(size_t bytes);  // at least 1
// The limit for each of `workers` decoders running at once: 1 GiB, room for
// a 150-megapixel progressive photograph, or the machine's physical memory
// shared among them where that is less. The process starts with the value
// for one worker per processor.
size_t DefaultDecoderMemoryLimit(unsigned workers);

// The largest ICC profile, EXIF block or XMP packet that a decoder takes
// from a file: 16 MiB. A JPEG file carries a profile in at most 255 APP2
// segments of 65,519 bytes, just under that, and the profiles that travel
// with photographs fit there: real ones are kilobytes (sRGB, Display P3) to
// a few megabytes (a printer's, with large tables); EXIF blocks and XMP
// packets are kilobytes. A larger block is damaged or hostile (a PNG's
// compressed profile can claim a gigabyte from a kilobyte of the file): it
// is left out, as if the file had none, and so never costs more than this,
// however the file is made. Each block a decoder holds counts against the
// decoder memory limit too, and none is larger than the limit.
inline constexpr size_t kLargestMetadataBlock = size_t{16} << 20;
size_t LargestMetadataBlock();  // kLargestMetadataBlock, or the limit where that is less

// What a decode met that did not stop it, for a caller that tells of it.
struct DecodeNotes {
  // The file's data ended before the picture did (a JPEG file cut short,
  // half copied): what it lacks is the decoder's grey, or for a
  // progressive file the detail of the scans that never came.
  bool cut_short = false;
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

// The image turned as an EXIF orientation says, so that it stands upright:
// 1 as it is, 2 mirrored left to right, 3 turned half round, 4 mirrored top to
// bottom, 5 mirrored across the falling diagonal (top-left to bottom-right), 6
// turned a quarter clockwise, 7 mirrored across the rising diagonal, 8 turned
// a quarter anticlockwise. 5..8 swap width and height; any other value is
// taken as 1. An alpha plane is turned with the colours.
RgbImage OrientImage(RgbImage image, int orientation);

// A baseline JFIF file of the image at quality 1..100, as libjpeg writes it
// from its defaults (4:2:0 YCbCr, Annex K tables scaled for the quality); empty
// when the image has a side of 0. Raises EJPEG on a fatal encoder error.
std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality);

// A thumbnail file written whole and not yet in place: the step between the
// writing and the rename, where a caller can note what it is about to put in
// place (pixlette-batch's --update record does).
class StagedFile {
 public:
  // The file as written: the very file that Commit() puts at the path.
  const FileIdentity& Written() const { return written_; }
  // Puts the file in place by a rename (nothing left to do for a file written
  // in place). Raises EFCreateError "ファイル %s を作成できません".
  void Commit();

 private:
  friend StagedFile StageJpegFile(const std::string& path, const std::vector<uint8_t>& bytes,
                                  DiskInterface& disk);
  StagedFile() = default;

  std::string path_;
  HeldTemporaryFile temporary_;  // closed when written in place
  FileIdentity written_;
};

// Writes the thumbnail file as SaveJpegFile does, up to the rename, which is
// left to Commit(). Raises what SaveJpegFile raises while writing.
StagedFile StageJpegFile(const std::string& path, const std::vector<uint8_t>& bytes,
                         DiskInterface& disk = RealDisk());

// Writes a thumbnail file (also when `bytes` is empty): into a temporary file
// beside the path, renamed over it only when complete. Where the folder
// forbids a temporary file, an existing file the user may write is written in
// place instead. A new file gets 0666 less the umask, a replaced one keeps its
// mode. Raises EFCreateError "ファイル %s を作成できません" when the file
// cannot be created (no such folder, no permission, a folder or a read-only
// file of that name), EWriteError "%s に書き込めません" when a write fails
// part-way (the temporary file is removed and an older file of that name
// stays as it was; written in place, the file is left short).
void SaveJpegFile(const std::string& path, const std::vector<uint8_t>& bytes,
                  DiskInterface& disk = RealDisk());

}  // namespace pixlette
