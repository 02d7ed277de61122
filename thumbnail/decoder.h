// The picture formats beside JPEG: HEIC/HEIF and AVIF (libheif), WebP
// (libwebp) and PNG (libpng), each behind one small decoder interface. A
// file's format is told by its first bytes, never by its name. The JPEG codec
// (jpeg_codec.h) keeps its own, richer interface: the window's nearest-
// neighbour drawing and the reduced DCT decode are JPEG's alone.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/disk_interface.h"
#include "core/errors.h"
#include "pixels/hdr_tone_map.h"
#include "thumbnail/geometry.h"
#include "thumbnail/metadata_blocks.h"

namespace pixlette {

enum class PictureFormat {
  kUnknown,
  kJpeg,
  kHeif,  // HEIC, HEIF and AVIF: one container, read by libheif
  kWebp,
  kPng,
};

// The format the file's first bytes announce: JPEG's SOI marker, PNG's
// signature, a RIFF....WEBP header, or an ISO-BMFF "ftyp" box whose major or
// compatible brands name HEIF or AVIF. kUnknown for anything else, also for
// a file too short to tell.
PictureFormat SniffFormat(std::span<const uint8_t> head);

// A file list's mask (patterns split at ";", letter case ignored) of the
// names of every picture Pixlette reads: JPEG, HEIC/HEIF, AVIF, WebP, PNG.
inline constexpr const char* kAllPicturesMask =
    "*.JPG;*.JPEG;*.HEIC;*.HEIF;*.HIF;*.AVIF;*.WEBP;*.PNG";

// The originals list's mask: every picture Pixlette reads, or the JPEG files
// the forerunner listed.
inline const char* OriginalsMask(bool every_format) {
  return every_format ? kAllPicturesMask : "*.JPG";
}

// The format's name as a message shows it: "JPEG", "HEIF", "WebP", "PNG".
const char* FormatName(PictureFormat format);

// A picture that its format's decoder cannot read: damaged, cut short,
// hostile, or past the decoder memory limit. The message names the format
// and the library's reason: "PNG エラー: IDAT: CRC error".
class EPictureError : public EInvalidGraphic {
 public:
  EPictureError(PictureFormat format, const std::string& reason);
  PIXLETTE_EXCEPTION_NAME(EPictureError)
};

// An ICC profile's bytes, held once however many hold them: the decoder,
// each frame it starts, a sink that keeps the frame. Empty for none. Made
// from the bytes as a vector (taken over), and read as a vector's bytes are.
class SharedProfile {
 public:
  SharedProfile() = default;
  SharedProfile(std::vector<uint8_t> bytes)
      : bytes_(bytes.empty() ? nullptr
                             : std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}

  bool empty() const { return bytes_ == nullptr; }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  const uint8_t* data() const { return bytes_ ? bytes_->data() : nullptr; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size(); }
  std::span<const uint8_t> Bytes() const { return {data(), size()}; }
  operator std::span<const uint8_t>() const { return Bytes(); }

  friend bool operator==(const SharedProfile& a, const std::vector<uint8_t>& b) {
    return std::ranges::equal(a.Bytes(), b);
  }
  friend bool operator==(const SharedProfile& a, const SharedProfile& b) {
    return std::ranges::equal(a.Bytes(), b.Bytes());
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

// What a decoder hands on, known once it has started.
struct DecodedFrame {
  // The size of the rows that follow: the picture's size, or less where the
  // decoder reduced the picture on load. The aspect ratio may differ from
  // the picture's by a fraction of a pixel.
  int32_t width = 0;
  int32_t height = 0;
  // Samples a pixel: 1 grey, 2 grey and alpha, 3 red, green and blue, 4 red,
  // green, blue and alpha. Alpha is straight (not premultiplied), 0 fully
  // transparent.
  int channels = 3;
  // 8: one uint8_t a sample; 16: one uint16_t a sample in the machine's byte
  // order, over the full range 0..65535 (a 10- or 12-bit picture is scaled
  // up to it).
  int bits = 8;
  // The ICC profile the samples are in; empty for sRGB or unknown. A
  // decoder that learns the colours from other signals (HEIF's nclx Display
  // P3) supplies an equivalent profile here (DisplayP3IccProfile). At most
  // LargestMetadataBlock() bytes.
  SharedProfile icc_profile;
  // A PQ or HLG picture's transfer, primaries and peak; the drawing then
  // tone-maps the rows to SDR sRGB before anything else (and icc_profile no
  // longer applies). A decoder that leaves it kNone may still hand on an ICC
  // profile whose cicp tag says PQ or HLG: the drawing reads that too.
  HdrSignal hdr;
};

// Takes a decoder's rows.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Called once, before any row: answers the rows wanted, [first, end)
  // within 0..frame.height. A decoder may skip the work of rows before
  // `first` where it can, and may stop after `end`; it still hands on every
  // row from 0 (rows before `first` are ignored by the sink).
  virtual std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) = 0;
  // The rows, top first: frame.width * frame.channels samples each, of
  // frame.bits. A decoder stops handing rows once it has handed `end`.
  virtual void Row(const void* samples) = 0;
};

// One picture's decoder, over the file's bytes, which must outlive it.
class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;

  // The picture's size as it is to be seen. For HEIF this is after the
  // turn and mirror of its irot/imir boxes, which Decode applies.
  virtual ThumbSize Size() const = 0;

  // The EXIF orientation (1..8) still to be applied to the decoded rows to
  // see the picture upright, as the file's EXIF block records it (PNG's
  // eXIf chunk, WebP's EXIF chunk). Always 1 for HEIF: its irot/imir boxes
  // are applied by the decode, and the EXIF orientation it may also carry
  // must not turn the picture a second time.
  virtual int Orientation() const = 0;

  // Decodes the picture and hands its rows to the sink. at_least is the
  // smallest size the rows may have, in each direction; where the format
  // can reduce on load (libwebp's scaled decode, a HEIF file's embedded
  // thumbnail), the decoder may hand on a smaller picture that is still at
  // least that large. at_least equal to Size() (or larger) means the
  // picture at full size. Raises EPictureError; the decoder memory limit
  // (DecoderMemoryLimit) is checked before any large allocation.
  virtual void Decode(ThumbSize at_least, FrameSink& sink) = 0;

  // The file's EXIF block, XMP packet and ICC profile as it holds them
  // (never IPTC: none of these formats carries it), unchecked; what the file
  // lacks stays empty, and so does a block larger than
  // LargestMetadataBlock().
  virtual MetadataBlocks Metadata() const { return {}; }
};

// The decoder of a file of the format (kHeif, kWebp or kPng), with the
// header read: Size() and Orientation() are known. Raises EPictureError
// when the header cannot be read or the picture is larger than the
// decoder memory limit allows.
std::unique_ptr<PictureDecoder> OpenDecoder(PictureFormat format, std::span<const uint8_t> data);

// Each format's own (decoder.cc dispatches to them).
std::unique_ptr<PictureDecoder> OpenHeifDecoder(std::span<const uint8_t> data);
std::unique_ptr<PictureDecoder> OpenWebpDecoder(std::span<const uint8_t> data);
std::unique_ptr<PictureDecoder> OpenPngDecoder(std::span<const uint8_t> data);

// A PNG decoder that reads the open file fd through disk a block at a time,
// from its start, as it decodes: the file is never held whole. fd stays open
// while the decoder lives. A read that fails raises EInOutError, as reading
// any original does; a file that ends early fails as those bytes in memory
// would.
std::unique_ptr<PictureDecoder> OpenPngFileDecoder(int fd, DiskInterface& disk);

}  // namespace pixlette
