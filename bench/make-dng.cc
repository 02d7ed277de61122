// Writes a DNG file as a camera's RAW file of a photograph: its pixels as a
// Bayer mosaic (RGGB) of linear light, 12 or 14 bits in 16-bit samples above
// a black level, uncompressed, in a camera space that is linear sRGB (the
// colour matrix says so), with the camera's JPEG preview in IFD0 and the raw
// samples in its SubIFD, or, without a preview, the raw samples in IFD0.
// For the benchmark's corpus (bench/make-corpus.sh --raw) and the tests'
// fixtures (tests/data/make-raw-fixtures.sh).
//
//   make-dng OUT.dng IN.ppm [--bits 12|14] [--preview PREVIEW.jpg]
//            [--orientation 1..8] [--artist TEXT]
//
// IN.ppm is a P6 (or, grey, P5) file of maxval 255 (djpeg's output), read as sRGB; an odd
// side loses its last pixel. PREVIEW.jpg is written as it is (its size is
// read from its frame header).
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

Picture ReadPpm(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Picture p;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (!in || (magic != "P6" && magic != "P5") || maxval != 255 || p.width < 2 || p.height < 2) {
    throw std::runtime_error(std::string(path) + ": not a P6 or P5 file of maxval 255");
  }
  const int channels = magic == "P6" ? 3 : 1;
  std::vector<uint8_t> samples(size_t(p.width) * p.height * channels);
  in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size()));
  if (!in) throw std::runtime_error(std::string(path) + ": cut short");
  p.rgb.resize(size_t(p.width) * p.height * 3);
  for (size_t i = 0; i < p.rgb.size(); ++i) p.rgb[i] = samples[channels == 3 ? i : i / 3];
  return p;
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.empty()) throw std::runtime_error(std::string(path) + ": cannot be read");
  return bytes;
}

// The size in a JPEG file's frame header (SOF0..SOF15 but DHT, JPG, DAC).
void JpegSize(const std::vector<uint8_t>& jpeg, uint32_t& width, uint32_t& height) {
  for (size_t at = 2; at + 9 < jpeg.size();) {
    if (jpeg[at] != 0xFF) break;
    const uint8_t marker = jpeg[at + 1];
    const size_t length = size_t(jpeg[at + 2]) << 8 | jpeg[at + 3];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      height = uint32_t(jpeg[at + 5]) << 8 | jpeg[at + 6];
      width = uint32_t(jpeg[at + 7]) << 8 | jpeg[at + 8];
      return;
    }
    at += 2 + length;
  }
  throw std::runtime_error("the preview has no frame header");
}

double Linear(uint8_t v) {
  const double c = v / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

void Check(int ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

}  // namespace

int main(int argc, char** argv) try {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: make-dng OUT.dng IN.ppm [--bits 12|14] [--preview PREVIEW.jpg] "
                 "[--orientation 1..8] [--artist TEXT]\n");
    return 2;
  }
  int bits = 14, orientation = 1;
  const char* preview_path = nullptr;
  std::string artist;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--bits")
      bits = std::atoi(argv[i + 1]);
    else if (option == "--preview")
      preview_path = argv[i + 1];
    else if (option == "--orientation")
      orientation = std::atoi(argv[i + 1]);
    else if (option == "--artist")
      artist = argv[i + 1];
    else
      throw std::runtime_error("unknown option " + option);
  }
  if (bits != 12 && bits != 14) throw std::runtime_error("--bits is 12 or 14");
  const Picture photo = ReadPpm(argv[2]);
  const uint32_t width = uint32_t(photo.width) & ~1u, height = uint32_t(photo.height) & ~1u;
  const uint16_t black = bits == 14 ? 512 : 128;
  const uint16_t white = uint16_t((1 << bits) - 1);

  TIFF* tif = TIFFOpen(argv[1], "w");
  if (!tif) throw std::runtime_error(std::string(argv[1]) + ": cannot be created");

  // IFD0: the photograph's description, the DNG tags, and the preview or the
  // raw samples.
  const uint8_t dng_version[4] = {1, 4, 0, 0}, backward[4] = {1, 1, 0, 0};
  Check(TIFFSetField(tif, TIFFTAG_DNGVERSION, dng_version), "DNGVersion");
  Check(TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backward), "DNGBackwardVersion");
  Check(TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Pixlette Bench Camera"), "camera model");
  Check(TIFFSetField(tif, TIFFTAG_MAKE, "Pixlette"), "Make");
  Check(TIFFSetField(tif, TIFFTAG_MODEL, "Bench Camera"), "Model");
  Check(TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(orientation)), "Orientation");
  Check(TIFFSetField(tif, TIFFTAG_DATETIME, "2026:04:01 09:30:00"), "DateTime");
  if (!artist.empty()) Check(TIFFSetField(tif, TIFFTAG_ARTIST, artist.c_str()), "Artist");
  // The camera's space is linear sRGB: XYZ (D65) into it, and white is
  // neutral in it.
  const float xyz_to_camera[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                  0.0415f, 0.0557f,  -0.2040f, 1.0570f};
  const float neutral[3] = {1, 1, 1};
  Check(TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, xyz_to_camera), "ColorMatrix1");
  Check(TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, uint16_t(21)), "illuminant");
  Check(TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral), "AsShotNeutral");

  auto write_raw = [&](uint32_t subfile) {
    Check(TIFFSetField(tif, TIFFTAG_SUBFILETYPE, subfile), "NewSubfileType");
    Check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width), "width");
    Check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height), "height");
    Check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16)), "bits");
    Check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1)), "samples");
    Check(TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "compression");
    Check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA), "photometric");
    Check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "planar");
    Check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(64)), "rows per strip");
    const uint16_t repeat[2] = {2, 2};
    const uint8_t pattern[4] = {0, 1, 1, 2};  // red, green / green, blue
    const uint8_t planes[3] = {0, 1, 2};
    Check(TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat), "CFARepeatPatternDim");
    Check(TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern), "CFAPattern");
    Check(TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, 3, planes), "CFAPlaneColor");
    Check(TIFFSetField(tif, TIFFTAG_CFALAYOUT, uint16_t(1)), "CFALayout");
    const float black_level = black;
    Check(TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &black_level), "BlackLevel");
    const uint32_t white_level = white;
    Check(TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white_level), "WhiteLevel");
    std::vector<uint16_t> row(width);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // Red at even rows and columns, blue at odd ones, green between.
        const int channel = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
        const double light = Linear(photo.rgb[(size_t(y) * photo.width + x) * 3 + channel]);
        row[x] = uint16_t(std::lround(black + light * (white - black)));
      }
      Check(TIFFWriteScanline(tif, row.data(), y, 0) == 1, "a row of raw samples");
    }
    Check(TIFFWriteDirectory(tif), "the raw directory");
  };

  if (preview_path == nullptr) {
    write_raw(0);
  } else {
    const std::vector<uint8_t> preview = ReadFile(preview_path);
    uint32_t preview_width = 0, preview_height = 0;
    JpegSize(preview, preview_width, preview_height);
    Check(TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_REDUCEDIMAGE)), "preview type");
    Check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, preview_width), "preview width");
    Check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, preview_height), "preview height");
    Check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8)), "preview bits");
    Check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3)), "preview samples");
    Check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "preview planar");
    Check(TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG), "preview compression");
    Check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR), "preview photometric");
    Check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, preview_height), "preview rows per strip");
    uint64_t subifd = 0;
    Check(TIFFSetField(tif, TIFFTAG_SUBIFD, 1, &subifd), "SubIFDs");
    // The camera's JPEG file as the one strip, as it is.
    Check(TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(preview.data()),
                            tmsize_t(preview.size())) == tmsize_t(preview.size()),
          "the preview");
    Check(TIFFWriteDirectory(tif), "IFD0");
    write_raw(0);
  }
  TIFFClose(tif);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "make-dng: %s\n", e.what());
  return 1;
}
