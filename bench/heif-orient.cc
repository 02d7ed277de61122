// Writes a HEIC file as a phone writes a photograph taken turned: the pixels
// as the sensor saw them, an irot/imir box that turns them upright, and an
// EXIF block recording the same orientation. Debian 12's heif-enc (libheif
// 1.15) cannot: it copies a JPEG's EXIF orientation into the file but writes
// no irot, so the picture stays on its side. (libheif 1.15 gives the ispe
// box the size after the turn, and lists it after irot: make-corpus.sh
// puts both right with tests/data/heif-ispe-before-irot.py.) Everything else is heif-enc's
// default, as `heif-enc -t 320` writes it: HEVC (x265) at quality 50, 4:2:0,
// heif-enc's nclx (matrix 6, full range), a thumbnail 320 pixels on its
// longer side, turned by the same boxes.
//
//   heif-orient OUT.heic ORIENTATION IN.ppm
//
// ORIENTATION is EXIF's numbering (1..8); IN.ppm is a P6 file, maxval 255
// (djpeg's output). Built and run by bench/make-corpus.sh --formats.
#include <libheif/heif.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

void Check(heif_error error, const char* what) {
  if (error.code != heif_error_Ok) throw std::runtime_error(std::string(what) + ": " + error.message);
}

struct ImageFree {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using Image = std::unique_ptr<heif_image, ImageFree>;

Image ReadPpm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  in.get();
  if (!in || magic != "P6" || maxval != 255 || width <= 0 || height <= 0)
    throw std::runtime_error(std::string(path) + ": not a P6 file with maxval 255");
  heif_image* raw = nullptr;
  Check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw),
        "heif_image_create");
  Image image(raw);
  Check(heif_image_add_plane(raw, heif_channel_interleaved, width, height, 8), "heif_image_add_plane");
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(raw, heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y) {
    if (!in.read(reinterpret_cast<char*>(plane + static_cast<size_t>(y) * stride), width * 3))
      throw std::runtime_error(std::string(path) + ": short");
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: heif-orient OUT.heic ORIENTATION IN.ppm\n");
    return 2;
  }
  const int orientation = std::atoi(argv[2]);
  if (orientation < 1 || orientation > 8) {
    std::fprintf(stderr, "heif-orient: the orientation is 1..8, not '%s'\n", argv[2]);
    return 2;
  }
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  int status = 0;
  try {
    const Image image = ReadPpm(argv[3]);
    Check(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder),
          "no HEVC encoder");
    Check(heif_encoder_set_lossy_quality(encoder, 50), "quality");

    heif_color_profile_nclx nclx{};
    Check(heif_nclx_color_profile_set_matrix_coefficients(&nclx, 6), "nclx");
    Check(heif_nclx_color_profile_set_transfer_characteristics(&nclx, 2), "nclx");
    Check(heif_nclx_color_profile_set_color_primaries(&nclx, 2), "nclx");
    nclx.full_range_flag = 1;
    options->output_nclx_profile = &nclx;
    options->image_orientation = static_cast<heif_orientation>(orientation);

    heif_image_handle* primary = nullptr;
    Check(heif_context_encode_image(context, image.get(), encoder, options, &primary), "encode");

    // Big-endian TIFF header, IFD0 with the one Orientation entry (SHORT).
    const unsigned char exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8,  // header, IFD0 at 8
                                  0, 1,                          // one entry
                                  0x01, 0x12, 0, 3, 0, 0, 0, 1,  // Orientation, SHORT, 1
                                  0, static_cast<unsigned char>(orientation), 0, 0,
                                  0, 0, 0, 0};  // no next IFD
    Check(heif_context_add_exif_metadata(context, primary, exif, sizeof exif), "EXIF");

    heif_image_handle* thumbnail = nullptr;
    Check(heif_context_encode_thumbnail(context, image.get(), primary, encoder, options, 320,
                                        &thumbnail),
          "thumbnail");
    if (thumbnail) heif_image_handle_release(thumbnail);
    heif_image_handle_release(primary);
    Check(heif_context_write_to_file(context, argv[1]), argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "heif-orient: %s\n", e.what());
    status = 1;
  }
  heif_encoding_options_free(options);
  if (encoder) heif_encoder_release(encoder);
  heif_context_free(context);
  return status;
}
