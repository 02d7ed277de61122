// Source pictures and thumbnail files: the picture load by extension, the
// full-size decode sampled by nearest neighbour into the thumbnail, and the
// baseline JPEG encode and save. Plain C++ over libjpeg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pixlette {

// A picture of red, green and blue samples, rows top first, 3 bytes a pixel.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3
};

// A loaded source picture: the whole file in memory and what its header says.
// No pixel is decoded until it is drawn.
class Picture {
 public:
  Picture() = default;  // an empty picture, 0 x 0

  // Loads by the extension table (jpg, jpeg: JPEG; wmf, emf, ico, bmp: known
  // kinds this program cannot draw). Raises EInvalidGraphic for another
  // extension, EFOpenError when the file cannot be opened, EJPEG when the
  // header cannot be read. A 0-byte file is a 0 x 0 picture.
  static Picture Load(const std::string& path);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  bool Grayscale() const { return grayscale_; }
  bool MultiScan() const { return multi_scan_; }
  const std::vector<uint8_t>& Data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool grayscale_ = false;
  bool multi_scan_ = false;
};

// The whole picture, decoded at full size, scaled by nearest neighbour into a
// width x height image. Raises EJPEG on a fatal decoder error.
RgbImage DrawStretched(const Picture& picture, int32_t width, int32_t height);

// A baseline JFIF file of the image at quality 1..100; empty when the image
// has no pixels. Raises EJPEG on a fatal encoder error.
std::vector<uint8_t> EncodeJpeg(const RgbImage& image, int quality);

// Writes a thumbnail file: into a temporary file beside the path, renamed
// over it only when complete. Raises EFCreateError "ファイル %s を作成できません"
// when the file cannot be created, EWriteError "%s に書き込めません" when a
// write fails part-way (the temporary file is removed, an older file of that
// name stays).
void SaveJpegFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace pixlette
