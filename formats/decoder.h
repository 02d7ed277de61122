// What every picture format's decoder is: the picture's size and
// orientation once its header is read, its rows handed to a sink (reduced on
// load where the format can), its metadata blocks, and the limits every
// decoder keeps to. The formats themselves, and how each is recognised and
// opened, are in registry.h; the drawing that takes the rows is
// thumbnail/draw.h.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/disk_interface.h"
#include "core/errors.h"
#include "formats/registry.h"
#include "metadata/blocks.h"
#include "pixels/hdr_tone_map.h"
#include "pixels/image.h"
#include "pixels/resample.h"

namespace pixlette {

// What is wrong with a picture that its decoder cannot read, for the words
// pixlette-batch says of it (the window's message is the same for each).
enum class PictureFault {
  kDamaged,      // damaged or hostile data: the library's reason says how
  kCutShort,     // the file ends before the picture does
  kUnsupported,  // a kind of the format that the library does not read
  kTooLarge,     // more memory than the decoder memory limit allows
};

// A picture that its format's decoder cannot read: damaged, cut short,
// hostile, or past the decoder memory limit. The message names the format
// and the library's reason: "PNG エラー: IDAT: CRC error"; the words say
// what is wrong, with the reason after it ("cut short: the file ends before
// its PNG picture does (a copy that did not finish?): read beyond end of
// data"). A decoder that knows no more than the reason gives kDamaged.
class EPictureError : public EInvalidGraphic {
 public:
  EPictureError(const InputFormat& format, const std::string& reason,
                PictureFault fault = PictureFault::kDamaged);
  // A picture whose decode needs `needed` bytes, more than the decoder
  // memory limit; the words give both and the --max-memory that reads it.
  EPictureError(const InputFormat& format, const std::string& reason, uint64_t needed);
  PIXLETTE_EXCEPTION_NAME(EPictureError)
};

// The words of a picture of the format whose decode needs `needed` bytes
// (0: more than the limit, by how much not known), past the decoder memory
// limit; the library's reason, where there is one, after them.
Words TooLargeWords(uint64_t needed, const std::string& reason = "");

// a x b, or the largest number where that does not fit.
inline uint64_t SaturatedProduct(uint64_t a, uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

// A number of bytes as --max-memory reads one, rounded up: "12.1G", "350M",
// "64K", "100"; up: the least such size of whole units that holds it
// ("13G").
std::string MemorySize(uint64_t bytes, bool up = false);

// The most memory the decoder of one picture may take, for the whole-image
// buffers of a multi-scan file (progressive or non-interleaved): a damaged or
// crafted header could otherwise claim some 4 billion pixels and tens of
// gigabytes. A picture past it fails like any unreadable picture. One value for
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
  // Four channels of ink, cyan, magenta, yellow and black, rather than red,
  // green, blue and alpha (a CMYK or YCCK JPEG file's): 255 full ink, or, as
  // Adobe's applications write them, 255 no ink. The profile, where there is
  // one, is a CMYK profile.
  enum class Ink { kNone, kCmyk, kInvertedCmyk } ink = Ink::kNone;
  // For the rows of JPEG's reduced DCT decode, its eighths (1..8): each 8 x 8
  // block of the picture became eighths x eighths pixels, the last ones of a
  // row or column standing for what was left of a block. Such rows are drawn
  // as JPEG thumbnails always were: the part of the picture is mapped on them
  // by that exact scale, Lanczos-3 weighs them as they come (never block
  // averages of them, however far larger than the target they are), and an
  // HDR cicp tag in the profile is not applied. Drawn as every other
  // format's, the bytes of JPEG's Lanczos-3 thumbnails would change: of the
  // 48 photographs of bench/make-corpus.sh --full, 25 of their 128 x 128
  // --smooth thumbnails, some samples by tens of levels. 0 for every other
  // decode.
  int jpeg_eighths = 0;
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
  // eXIf chunk, WebP's EXIF chunk), or, for JPEG XL, as its codestream
  // codes it. Always 1 for HEIF: its irot/imir boxes are applied by the
  // decode, and the EXIF orientation it may also carry must not turn the
  // picture a second time.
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

  // Decodes for a thumbnail of `part` of the picture (in its pixels as
  // stored) at `target`, drawn with `resample`: as Decode does, reduced on
  // load to no less than the target's size for nearest neighbour and
  // `margin` times it (DrawOptions::decode_margin, 2 but where thumbnails
  // are made by the thousand) for Lanczos-3 (ReducedDecodeSize). A format
  // may choose otherwise, where its thumbnails have always been made
  // otherwise (JPEG's).
  virtual void DecodeFor(PixelRect part, ThumbSize target, Resample resample, int margin,
                         FrameSink& sink);

  // The picture stretched into `size` by nearest neighbour, by a drawing of
  // the format's own, for a format whose thumbnails in the window were drawn
  // so and whose pixels the drawing that resamples would not give byte for
  // byte (JPEG's: its decoder's settings, its grey palette); nullopt for
  // every other, and where to_srgb asks for colours its own drawing does not
  // convert.
  virtual std::optional<RgbImage> DrawStretched(ThumbSize /*size*/, bool /*to_srgb*/) {
    return std::nullopt;
  }

  // What the last decode met that did not stop it.
  virtual DecodeNotes Notes() const { return {}; }
};

// The least size a decoder may reduce a full x full picture to on load so
// that `part` of it still has at least `factor` times the target's pixels in
// each direction; full itself where no reduction leaves that much.
ThumbSize ReducedDecodeSize(ThumbSize full, PixelRect part, ThumbSize target, int factor = 2);

}  // namespace pixlette
