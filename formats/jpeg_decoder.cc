// JPEG as an input format: the decoder over the JPEG codec (jpeg_codec.h),
// the one file that calls libjpeg. Its reduction is libjpeg's DCT-domain
// scaling, by eighths; a nearest-neighbour thumbnail of the whole picture is
// the window's own drawing, as the forerunner drew it.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>

#include "formats/decoder.h"
#include "formats/jpeg_codec.h"
#include "formats/jpeg_metadata.h"
#include "formats/registry.h"
#include "metadata/exif.h"

namespace pixlette {
namespace {

class JpegDecoder final : public PictureDecoder {
 public:
  // The bytes must outlive the decoder. Raises EJPEG when the header cannot
  // be read.
  explicit JpegDecoder(std::span<const uint8_t> data)
      : data_(data), header_(jpeg::ReadHeader(data)) {}

  ThumbSize Size() const override { return {header_.width, header_.height}; }

  int Orientation() const override { return ExifOrientation(data_.data(), data_.size()); }

  MetadataBlocks Metadata() const override { return ReadJpegMetadata(data_); }

  // The smallest reduction whose rows are at least at_least.
  void Decode(ThumbSize at_least, FrameSink& sink) override {
    int eighths = 1;
    while (eighths < 8 && (jpeg::ScaledSide(header_.width, eighths) < at_least.width ||
                           jpeg::ScaledSide(header_.height, eighths) < at_least.height)) {
      ++eighths;
    }
    DecodeAt(eighths, sink);
  }

  // The reductions JPEG thumbnails have always been drawn from, which a
  // reduction chosen by size alone would not always give (the part's sides
  // are rounded otherwise, and the sizes of two reductions of a picture of
  // a few pixels can tie): for Lanczos-3 the smallest eighths that leave the
  // part `margin` times the target, for nearest neighbour none, so that its
  // pixels are picked from the full decode as the window picks them.
  void DecodeFor(PixelRect part, ThumbSize target, Resample resample, int margin,
                 FrameSink& sink) override {
    DecodeAt(resample == Resample::kNearest
                 ? 8
                 : jpeg::DecodeEighths({part.width, part.height}, target, margin),
             sink);
  }

  // The window's drawing: decoded whole with the forerunner's settings,
  // every target pixel the source pixel under its centre (jpeg_codec.h).
  std::optional<RgbImage> DrawStretched(ThumbSize size, bool to_srgb) override {
    if (to_srgb && !jpeg::ReadIccProfile(data_).empty()) return std::nullopt;
    notes_ = {};
    return jpeg::DecodeStretched(data_, size.width, size.height, jpeg::RowSkipping::kWhereExact,
                                 &notes_);
  }

  DecodeNotes Notes() const override { return notes_; }

 private:
  void DecodeAt(int eighths, FrameSink& sink) {
    notes_ = {};
    jpeg::DecodeScaled(data_, eighths, sink, &notes_);
  }

  std::span<const uint8_t> data_;
  jpeg::HeaderInfo header_;
  DecodeNotes notes_;
};

std::unique_ptr<PictureDecoder> OpenJpeg(std::span<const uint8_t> data) {
  return std::make_unique<JpegDecoder>(data);
}

// The start-of-image marker and the first byte of the next.
bool IsJpeg(std::span<const uint8_t> head) { return HeadHolds(head, 0, "\xFF\xD8\xFF"); }

}  // namespace

// In the window, a .jpg or .jpeg file is read as JPEG by its name, as the
// forerunner read it (picture_file.h).
extern const InputFormat kJpegInput = {"JPEG", "*.JPG;*.JPEG", IsJpeg, OpenJpeg, nullptr, false};

}  // namespace pixlette
