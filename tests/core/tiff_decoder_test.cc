// The TIFF decoder over files libtiff writes here: every layout and
// compression against the samples it was written from; libtiff's RGBA
// reader for the rest (CIE L*a*b*, YCbCr without JPEG); the rows a sink
// asks for; the orientation tag; the reduced page chosen by size and aspect;
// CMYK through its profile; the open file read as it is decoded, in little
// memory; cuts, the memory limit, the metadata and the sniffing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/files.h"
#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "formats/registry.h"
#include "metadata/exif.h"
#include "pixels/image.h"
#include "tests/core/faulty_disk.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/icc_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

using test::CollectingSink;
using test::DecodeWith;
using test::PictureErrorOf;
using Bytes = std::vector<uint8_t>;

// The TIFF decoder, as the registry opens it.
std::unique_ptr<PictureDecoder> OpenTiff(std::span<const uint8_t> bytes) {
  return test::OpenDecoder("TIFF", bytes);
}

// The TIFF decoder over an open file, as the registry opens it.
std::unique_ptr<PictureDecoder> OpenTiffFile(int fd, DiskInterface& disk) {
  return FindInputFormat("TIFF")->open_file(fd, disk);
}

// One page as it is written: its layout, and the value of each of its
// samples (of `bits` bits) at x, y.
struct Page {
  uint32_t width = 13, height = 9;
  uint16_t samples = 3, bits = 8, photometric = PHOTOMETRIC_RGB;
  uint16_t planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE, predictor = 0;
  uint32_t tile = 0;            // tiles of tile x tile pixels; 0: strips
  uint32_t rows_per_strip = 4;  // for strips; 0: the whole page in one
  std::vector<uint16_t> extra;  // the extra samples' kinds
  uint16_t orientation = 0;     // 0: no tag
  uint32_t subfile_type = 0;
  std::vector<uint8_t> icc;
  std::function<uint32_t(uint32_t x, uint32_t y, int s)> sample;
  uint16_t subifds = 0;  // n: the next n pages are SubIFDs of this one
};

// A test pattern of distinct samples in the bits' range.
uint32_t Pattern(uint32_t x, uint32_t y, int s, int bits) {
  const uint32_t v = x * 37u + y * 11u + static_cast<uint32_t>(s) * 85u;
  if (bits > 8)
    return (x * 4099u + y * 257u + static_cast<uint32_t>(s) * 12345u) & ((1u << bits) - 1u);
  return v & ((1u << bits) - 1u);
}

// Writes the pages one after another (SubIFDs of a page right after it).
Bytes WriteTiff(const std::vector<Page>& pages, const char* mode = "w") {
  const test::TempDir dir;
  const std::string path = (dir.Path() / "t.tif").string();
  TIFF* tiff = TIFFOpen(path.c_str(), mode);
  EXPECT_NE(tiff, nullptr);
  for (const Page& p : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, p.samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, p.bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, p.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, p.compression);
    if (p.predictor != 0) TIFFSetField(tiff, TIFFTAG_PREDICTOR, p.predictor);
    if (!p.extra.empty()) {
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(p.extra.size()),
                   p.extra.data());
    }
    if (p.orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, p.orientation);
    if (p.subfile_type != 0) TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, p.subfile_type);
    if (!p.icc.empty()) {
      TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(p.icc.size()), p.icc.data());
    }
    if (p.subifds != 0) {
      std::vector<toff_t> zeros(p.subifds, 0);
      TIFFSetField(tiff, TIFFTAG_SUBIFD, p.subifds, zeros.data());
    }
    if (p.photometric == PHOTOMETRIC_PALETTE) {
      const size_t entries = size_t{1} << p.bits;
      std::vector<uint16_t> r(entries), g(entries), b(entries);
      for (size_t i = 0; i < entries; ++i) {
        r[i] = static_cast<uint16_t>((i * 16 % 256) * 257);
        g[i] = static_cast<uint16_t>((255 - i * 16 % 256) * 257);
        b[i] = static_cast<uint16_t>(((i * 8 + 7) % 256) * 257);
      }
      TIFFSetField(tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (p.compression == COMPRESSION_JPEG) {
      TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
      if (p.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    const bool planes = p.planar == PLANARCONFIG_SEPARATE;
    const int per_unit = planes ? 1 : p.samples;
    // A row of `columns` pixels from column `left`, of one plane or all.
    const auto row_of = [&](uint32_t left, uint32_t columns, uint32_t y, int plane) {
      std::vector<uint8_t> row((size_t{columns} * per_unit * p.bits + 7) / 8 + 1, 0);
      for (uint32_t x = 0; x < columns; ++x) {
        for (int s = 0; s < per_unit; ++s) {
          const uint32_t value = p.sample(left + x, y, planes ? plane : s);
          const size_t index = size_t{x} * per_unit + s;
          if (p.bits == 16) {
            const uint16_t v = static_cast<uint16_t>(value);
            std::memcpy(&row[index * 2], &v, 2);
          } else if (p.bits == 8) {
            row[index] = static_cast<uint8_t>(value);
          } else {
            // Packed from the most significant bit on, across bytes.
            for (int b = 0; b < p.bits; ++b) {
              const size_t bit = index * p.bits + static_cast<size_t>(b);
              if (value >> (p.bits - 1 - b) & 1)
                row[bit / 8] |= static_cast<uint8_t>(0x80 >> bit % 8);
            }
          }
        }
      }
      return row;
    };
    const int planes_count = planes ? p.samples : 1;
    if (p.tile == 0) {
      TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, p.rows_per_strip == 0 ? p.height : p.rows_per_strip);
      for (int plane = 0; plane < planes_count; ++plane) {
        for (uint32_t y = 0; y < p.height; ++y) {
          std::vector<uint8_t> row = row_of(0, p.width, y, plane);
          EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, static_cast<uint16_t>(plane)), 1);
        }
      }
    } else {
      TIFFSetField(tiff, TIFFTAG_TILEWIDTH, p.tile);
      TIFFSetField(tiff, TIFFTAG_TILELENGTH, p.tile);
      const size_t tile_row = (size_t{p.tile} * per_unit * p.bits + 7) / 8;
      std::vector<uint8_t> tile(tile_row * p.tile);
      for (int plane = 0; plane < planes_count; ++plane) {
        for (uint32_t top = 0; top < p.height; top += p.tile) {
          for (uint32_t left = 0; left < p.width; left += p.tile) {
            std::fill(tile.begin(), tile.end(), 0);
            for (uint32_t r = 0; r < p.tile && top + r < p.height; ++r) {
              const std::vector<uint8_t> row =
                  row_of(left, std::min(p.tile, p.width - left), top + r, plane);
              std::memcpy(tile.data() + r * tile_row, row.data(), std::min(tile_row, row.size()));
            }
            EXPECT_GE(TIFFWriteTile(tiff, tile.data(), left, top, 0, static_cast<uint16_t>(plane)),
                      0);
          }
        }
      }
    }
    EXPECT_EQ(TIFFWriteDirectory(tiff), 1);
  }
  TIFFClose(tiff);
  const std::string bytes = test::ReadFile(path);
  return {bytes.begin(), bytes.end()};
}

Page Rgb8() {
  Page p;
  p.sample = [](uint32_t x, uint32_t y, int s) { return Pattern(x, y, s, 8); };
  return p;
}

// What the decoder hands on for a layout written with Pattern.
struct LayoutCase {
  const char* name;
  Page page;
  int channels, bits;
  std::function<std::vector<int>(uint32_t, uint32_t)> pixel;
  int tolerance = 0;
};

std::vector<int> PatternPixel(uint32_t x, uint32_t y, int samples, int bits) {
  std::vector<int> pixel;
  for (int s = 0; s < samples; ++s) pixel.push_back(static_cast<int>(Pattern(x, y, s, bits)));
  return pixel;
}

Page With(Page p, const std::function<void(Page&)>& change) {
  change(p);
  return p;
}

std::vector<LayoutCase> LayoutCases() {
  const auto pattern = [](uint32_t x, uint32_t y, int s, int bits) {
    return Pattern(x, y, s, bits);
  };
  std::vector<LayoutCase> cases;
  const auto rgb = [](int bits) {
    return [bits](uint32_t x, uint32_t y) { return PatternPixel(x, y, 3, bits); };
  };
  // Every compression of 8-bit RGB that keeps its samples.
  for (const auto& [name, compression, predictor] :
       {std::tuple{"RGB, no compression", COMPRESSION_NONE, 0},
        {"RGB, PackBits", COMPRESSION_PACKBITS, 0},
        {"RGB, LZW", COMPRESSION_LZW, 0},
        {"RGB, LZW with the horizontal predictor", COMPRESSION_LZW, PREDICTOR_HORIZONTAL},
        {"RGB, Deflate with the predictor", COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL},
        {"RGB, ZSTD", COMPRESSION_ZSTD, 0},
        {"RGB, LZMA", COMPRESSION_LZMA, 0}}) {
    cases.push_back({name,
                     With(Rgb8(),
                          [&](Page& p) {
                            p.compression = static_cast<uint16_t>(compression);
                            p.predictor = static_cast<uint16_t>(predictor);
                          }),
                     3, 8, rgb(8)});
  }
  cases.push_back(
      {"RGB, one strip", With(Rgb8(), [](Page& p) { p.rows_per_strip = 0; }), 3, 8, rgb(8)});
  cases.push_back({"RGB, in planes",
                   With(Rgb8(), [](Page& p) { p.planar = PLANARCONFIG_SEPARATE; }), 3, 8, rgb(8)});
  cases.push_back({"RGB, tiles",
                   With(Rgb8(),
                        [](Page& p) {
                          p.tile = 16, p.width = 40, p.height = 19, p.compression = COMPRESSION_LZW;
                        }),
                   3, 8, rgb(8)});
  cases.push_back({"RGB, tiles in planes",
                   With(Rgb8(),
                        [](Page& p) {
                          p.tile = 16, p.width = 33, p.height = 17,
                          p.planar = PLANARCONFIG_SEPARATE;
                        }),
                   3, 8, rgb(8)});
  const auto rgb16 = [&](Page p) {
    p.bits = 16;
    p.sample = [=](uint32_t x, uint32_t y, int s) { return pattern(x, y, s, 16); };
    return p;
  };
  cases.push_back({"16-bit RGB, Deflate tiles",
                   With(rgb16(Rgb8()),
                        [](Page& p) {
                          p.tile = 16, p.width = 35, p.height = 20,
                          p.compression = COMPRESSION_ADOBE_DEFLATE;
                          p.predictor = PREDICTOR_HORIZONTAL;
                        }),
                   3, 16, rgb(16)});
  cases.push_back({"16-bit RGB, in planes",
                   With(rgb16(Rgb8()), [](Page& p) { p.planar = PLANARCONFIG_SEPARATE; }), 3, 16,
                   rgb(16)});
  // Straight alpha as it is; premultiplied colours divided by their alpha.
  const auto alpha_of = [](uint32_t x, uint32_t y) { return (x * 20 + y * 7) % 256; };
  cases.push_back({"RGBA, unassociated alpha",
                   With(Rgb8(),
                        [&](Page& p) {
                          p.samples = 4, p.extra = {EXTRASAMPLE_UNASSALPHA};
                          p.sample = [=](uint32_t x, uint32_t y, int s) {
                            return s == 3 ? alpha_of(x, y) : Pattern(x, y, s, 8);
                          };
                        }),
                   4, 8, [&](uint32_t x, uint32_t y) {
                     std::vector<int> p = PatternPixel(x, y, 3, 8);
                     p.push_back(static_cast<int>(alpha_of(x, y)));
                     return p;
                   }});
  // Premultiplied: the colour written is c * a / 255 of a colour that
  // survives the division: multiples of 5 under alpha 255 or 51.
  const auto premultiplied_alpha = [](uint32_t x, uint32_t) { return x % 2 == 0 ? 255u : 51u; };
  const auto straight = [](uint32_t x, uint32_t y, int s) {
    return (x * 5 + y * 25 + s * 50) % 255 / 5 * 5;
  };
  for (const auto& [name, extra] :
       {std::pair{"RGBA, associated alpha", std::vector<uint16_t>{EXTRASAMPLE_ASSOCALPHA}},
        {"RGBA, no kind of extra sample given", std::vector<uint16_t>{}}}) {
    cases.push_back({name,
                     With(Rgb8(),
                          [&, extra = extra](Page& p) {
                            p.samples = 4, p.extra = extra;
                            p.sample = [=](uint32_t x, uint32_t y, int s) {
                              const uint32_t a = premultiplied_alpha(x, y);
                              return s == 3 ? a : (straight(x, y, s) * a + 127) / 255;
                            };
                          }),
                     4, 8, [&](uint32_t x, uint32_t y) {
                       return std::vector<int>{static_cast<int>(straight(x, y, 0)),
                                               static_cast<int>(straight(x, y, 1)),
                                               static_cast<int>(straight(x, y, 2)),
                                               static_cast<int>(premultiplied_alpha(x, y))};
                     }});
  }
  cases.push_back(
      {"RGB with an unspecified extra sample, left out",
       With(Rgb8(), [](Page& p) { p.samples = 4, p.extra = {EXTRASAMPLE_UNSPECIFIED}; }), 3, 8,
       rgb(8)});
  // Grey of every depth, black or white as zero.
  for (const int bits : {1, 2, 4, 8, 16}) {
    for (const uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
      Page p;
      p.samples = 1, p.bits = static_cast<uint16_t>(bits), p.photometric = photometric;
      p.compression = bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
      if (bits == 1 && photometric == PHOTOMETRIC_MINISBLACK) p.compression = COMPRESSION_PACKBITS;
      p.sample = [=](uint32_t x, uint32_t y, int) { return Pattern(x, y, 0, bits); };
      const int max = (1 << bits) - 1;
      const bool white = photometric == PHOTOMETRIC_MINISWHITE;
      cases.push_back({bits == 1 ? "1-bit grey" : "grey", p, 1, bits == 16 ? 16 : 8,
                       [=](uint32_t x, uint32_t y) {
                         int v = static_cast<int>(Pattern(x, y, 0, bits));
                         if (white) v = max - v;
                         return std::vector<int>{bits == 16 ? v : v * 255 / max};
                       }});
    }
  }
  cases.push_back({"grey and alpha",
                   With(Page{},
                        [](Page& p) {
                          p.samples = 2, p.photometric = PHOTOMETRIC_MINISBLACK,
                          p.extra = {EXTRASAMPLE_UNASSALPHA};
                          p.sample = [](uint32_t x, uint32_t y, int s) {
                            return Pattern(x, y, s, 8);
                          };
                        }),
                   2, 8, [](uint32_t x, uint32_t y) { return PatternPixel(x, y, 2, 8); }});
  // Depths between and beyond: scaled to the whole range of 8 or 16 bits.
  const auto scaled = [](int samples, int bits) {
    return [=](uint32_t x, uint32_t y) {
      const uint32_t max = (1u << bits) - 1u, out = bits > 8 ? 65535u : 255u;
      std::vector<int> pixel;
      for (int s = 0; s < samples; ++s) {
        pixel.push_back(static_cast<int>((Pattern(x, y, s, bits) * out + max / 2) / max));
      }
      return pixel;
    };
  };
  const auto depth = [&](Page p, int bits) {
    p.bits = static_cast<uint16_t>(bits);
    p.sample = [=](uint32_t x, uint32_t y, int s) { return Pattern(x, y, s, bits); };
    return p;
  };
  cases.push_back({"RGB, 4 bits", depth(Rgb8(), 4), 3, 8, scaled(3, 4)});
  cases.push_back({"RGB, 2 bits, in planes",
                   With(depth(Rgb8(), 2), [](Page& p) { p.planar = PLANARCONFIG_SEPARATE; }), 3, 8,
                   scaled(3, 2)});
  cases.push_back({"RGBA, 5 bits, tiles",
                   With(depth(Rgb8(), 5),
                        [](Page& p) {
                          p.samples = 4, p.extra = {EXTRASAMPLE_UNASSALPHA}, p.tile = 16,
                          p.width = 37;
                        }),
                   4, 8, scaled(4, 5)});
  // Only the colours and the alpha are unpacked: an extra sample between
  // them is skipped.
  cases.push_back(
      {"RGBA, 4 bits, an unspecified sample before the alpha",
       With(depth(Rgb8(), 4),
            [](Page& p) {
              p.samples = 5, p.extra = {EXTRASAMPLE_UNSPECIFIED, EXTRASAMPLE_UNASSALPHA};
            }),
       4, 8, [=](uint32_t x, uint32_t y) {
         std::vector<int> pixel = scaled(5, 4)(x, y);
         pixel.erase(pixel.begin() + 3);
         return pixel;
       }});
  cases.push_back({"grey, 12 bits",
                   With(depth(Rgb8(), 12),
                        [](Page& p) {
                          p.samples = 1, p.photometric = PHOTOMETRIC_MINISBLACK,
                          p.compression = COMPRESSION_LZW;
                        }),
                   1, 16, scaled(1, 12)});
  cases.push_back({"RGB, 12 bits, in planes",
                   With(depth(Rgb8(), 12), [](Page& p) { p.planar = PLANARCONFIG_SEPARATE; }), 3,
                   16, scaled(3, 12)});
  for (const int bits : {2, 4, 8, 16}) {
    cases.push_back({"palette",
                     With(Page{},
                          [&](Page& p) {
                            p.samples = 1, p.bits = static_cast<uint16_t>(bits),
                            p.photometric = PHOTOMETRIC_PALETTE;
                            p.compression = COMPRESSION_PACKBITS;
                            p.sample = [=](uint32_t x, uint32_t y, int) {
                              return Pattern(x, y, 0, bits);
                            };
                          }),
                     3, 8, [=](uint32_t x, uint32_t y) {
                       const uint32_t i = Pattern(x, y, 0, bits);
                       return std::vector<int>{static_cast<int>(i * 16 % 256),
                                               static_cast<int>(255 - i * 16 % 256),
                                               static_cast<int>((i * 8 + 7) % 256)};
                     }});
  }
  // Ink without a profile: the plain conversion of JPEG's CMYK path.
  for (const int bits : {8, 16}) {
    cases.push_back({"CMYK without a profile",
                     With(Page{},
                          [&](Page& p) {
                            p.samples = 4, p.photometric = PHOTOMETRIC_SEPARATED,
                            p.bits = static_cast<uint16_t>(bits);
                            p.sample = [=](uint32_t x, uint32_t y, int s) {
                              const uint32_t ink = Pattern(x, y, s, 8);
                              return bits == 16 ? ink * 257 : ink;
                            };
                          }),
                     3, 8, [](uint32_t x, uint32_t y) {
                       uint8_t ink[4], light[3];
                       for (int s = 0; s < 4; ++s)
                         ink[s] = static_cast<uint8_t>(Pattern(x, y, s, 8));
                       InkToRgb(ink, SampleLayout::kCmyk, light);
                       return std::vector<int>{light[0], light[1], light[2]};
                     }});
  }
  // JPEG's YCbCr, in strips and in tiles, turned into RGB by libjpeg: a
  // smooth picture comes back within a few levels.
  const auto smooth = [](uint32_t x, uint32_t y, int s) { return x * 2 + y * 2 + s * 40u; };
  for (const uint32_t tile : {0u, 16u}) {
    cases.push_back({"YCbCr under JPEG",
                     With(Page{},
                          [&](Page& p) {
                            // Strips of whole blocks of 2 x 2 subsampled MCUs.
                            p.width = 40, p.height = 40, p.tile = tile, p.rows_per_strip = 16;
                            p.photometric = PHOTOMETRIC_YCBCR, p.compression = COMPRESSION_JPEG;
                            p.sample = smooth;
                          }),
                     3, 8,
                     [&](uint32_t x, uint32_t y) {
                       return std::vector<int>{static_cast<int>(smooth(x, y, 0)),
                                               static_cast<int>(smooth(x, y, 1)),
                                               static_cast<int>(smooth(x, y, 2))};
                     },
                     24});
  }
  cases.push_back({"RGB under JPEG",
                   With(Page{},
                        [&](Page& p) {
                          p.width = 40, p.height = 24, p.rows_per_strip = 8,
                          p.compression = COMPRESSION_JPEG;
                          p.sample = smooth;
                        }),
                   3, 8,
                   [&](uint32_t x, uint32_t y) {
                     return std::vector<int>{static_cast<int>(smooth(x, y, 0)),
                                             static_cast<int>(smooth(x, y, 1)),
                                             static_cast<int>(smooth(x, y, 2))};
                   },
                   24});
  return cases;
}

void ExpectLayout(const LayoutCase& c, const CollectingSink& decoded, int32_t from_row = 0) {
  ASSERT_EQ(decoded.frame.width, static_cast<int32_t>(c.page.width));
  ASSERT_EQ(decoded.frame.height, static_cast<int32_t>(c.page.height));
  EXPECT_EQ(decoded.frame.channels, c.channels);
  EXPECT_EQ(decoded.frame.bits, c.bits);
  for (uint32_t y = static_cast<uint32_t>(from_row); y < decoded.rows.size(); ++y) {
    for (uint32_t x = 0; x < c.page.width; ++x) {
      const std::vector<int> got = decoded.At(static_cast<int32_t>(x), static_cast<int32_t>(y));
      const std::vector<int> want = c.pixel(x, y);
      ASSERT_EQ(got.size(), want.size());
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_NEAR(got[i], want[i], c.tolerance) << "at " << x << ", " << y << " sample " << i;
      }
    }
  }
}

TEST(TiffDecoder, EveryLayoutAndCompressionGivesItsSamples) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.page.bits) + " bits, photometric " +
                 std::to_string(c.page.photometric));
    const Bytes file = WriteTiff({c.page});
    const auto decoder = OpenTiff(file);
    EXPECT_EQ(decoder->Size(),
              (ThumbSize{static_cast<int32_t>(c.page.width), static_cast<int32_t>(c.page.height)}));
    EXPECT_EQ(decoder->Orientation(), 1);
    const CollectingSink decoded = DecodeWith(*decoder);
    ASSERT_EQ(decoded.rows.size(), c.page.height);
    ExpectLayout(c, decoded);
  }
}

// The rows a sink wants, from a strip, tile or band that holds its first
// row on: those before may be skipped, but every row is handed on, and none
// past the end.
TEST(TiffDecoder, HandsOnTheRowsTheSinkWants) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    const Bytes file = WriteTiff({c.page});
    const auto decoder = OpenTiff(file);
    const auto h = static_cast<int32_t>(c.page.height);
    CollectingSink middle(h / 2, h - 2);
    decoder->Decode(decoder->Size(), middle);
    ASSERT_EQ(middle.rows.size(), static_cast<size_t>(h - 2));
    ExpectLayout(c, middle, h / 2);
  }
}

// libtiff's own reader for the layouts beside those above, as 8-bit samples,
// never turned whatever the orientation tag says.
TEST(TiffDecoder, LibtiffsReaderForTheRest) {
  // CIE L*a*b* with a and b 0, L* rising from left to right: black to white
  // through libtiff's own colorimetry, never turned.
  Page lab;
  lab.photometric = PHOTOMETRIC_CIELAB, lab.orientation = ORIENTATION_BOTRIGHT;
  lab.sample = [](uint32_t x, uint32_t, int s) { return s == 0 ? x * 255 / 12 : 0; };
  const CollectingSink grey = DecodeWith(*OpenTiff(WriteTiff({lab})));
  EXPECT_EQ(grey.frame.channels, 3);
  EXPECT_EQ(grey.frame.bits, 8);
  for (const int v : grey.At(0, 0)) EXPECT_LE(v, 3);
  for (const int v : grey.At(12, 8)) EXPECT_GE(v, 200);
  for (int32_t x = 1; x < 13; ++x) EXPECT_GE(grey.At(x, 3)[1], grey.At(x - 1, 3)[1]);
  EXPECT_GT(grey.At(6, 3)[1], 60);
  EXPECT_LT(grey.At(6, 3)[1], 200);
  EXPECT_EQ(grey.At(6, 0), grey.At(6, 8));

  // YCbCr without JPEG, in blocks of 2 x 2 lumas and one chroma pair, as
  // the file stores it: grey where the chroma is 128, red where Cr is high.
  const test::TempDir dir;
  const std::string path = (dir.Path() / "ycbcr.tif").string();
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2u);
  const uint8_t blocks[12] = {100, 100, 100, 100, 128, 128, 80, 80, 80, 80, 128, 255};
  EXPECT_EQ(TIFFWriteRawStrip(tiff, 0, const_cast<uint8_t*>(blocks), sizeof blocks), 12);
  TIFFWriteDirectory(tiff);
  TIFFClose(tiff);
  const std::string bytes = test::ReadFile(path);
  const CollectingSink ycbcr = DecodeWith(*OpenTiff(Bytes(bytes.begin(), bytes.end())));
  EXPECT_EQ(ycbcr.At(1, 1), (std::vector<int>{100, 100, 100}));
  const std::vector<int> red = ycbcr.At(2, 0);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 40);
  EXPECT_EQ(ycbcr.At(3, 1), red);
}

TEST(TiffDecoder, TheOrientationTagIsReadAsExifs) {
  for (const uint16_t orientation : {1, 3, 6, 8}) {
    const Bytes file = WriteTiff({With(Rgb8(), [&](Page& p) { p.orientation = orientation; })});
    const auto decoder = OpenTiff(file);
    EXPECT_EQ(decoder->Orientation(), orientation);
    // The rows as stored: the turn is the caller's.
    EXPECT_EQ(DecodeWith(*decoder).At(2, 1), PatternPixel(2, 1, 3, 8));
  }
  EXPECT_EQ(OpenTiff(WriteTiff({Rgb8()}))->Orientation(), 1);
  // Applied with --auto-orient only, as a JPEG's EXIF orientation.
  EXPECT_FALSE(FindInputFormat("TIFF")->upright);
}

// One flat colour a page, to tell which page was decoded.
Page Flat(uint32_t width, uint32_t height, uint8_t red, uint16_t samples = 3) {
  Page p;
  p.width = width, p.height = height, p.samples = samples, p.rows_per_strip = 16;
  if (samples == 4) p.extra = {EXTRASAMPLE_UNASSALPHA};
  p.sample = [=](uint32_t, uint32_t, int s) { return s == 0 ? red : s == 3 ? 255u : 0u; };
  return p;
}

Page Grey(uint32_t width, uint32_t height) {
  Page p = Flat(width, height, 0, 1);
  p.photometric = PHOTOMETRIC_MINISBLACK;
  return p;
}

// The page decoded for a least size: the smallest of the same picture still
// as large, by size and aspect ratio alone: a reduced page without its
// NewSubfileType counts, one of another aspect ratio, with alpha where the
// picture has none, in grey where it is in colour, or larger, does not.
TEST(TiffDecoder, TheSmallestReducedPageLargeEnough) {
  // A chain: the picture, then pages in any order and of any label.
  Page reduced_label = Flat(100, 50, 2);
  reduced_label.subfile_type = FILETYPE_REDUCEDIMAGE;
  const Bytes chain =
      WriteTiff({Flat(400, 200, 1), reduced_label, Flat(200, 100, 3) /* no label */,
                 Flat(50, 40, 4) /* another aspect */, Flat(60, 30, 5, 4) /* alpha */, Grey(56, 28),
                 Flat(401, 200, 6) /* larger */, Flat(52, 26, 7)});
  const auto decoder = OpenTiff(chain);
  EXPECT_EQ(decoder->Size(), (ThumbSize{400, 200}));
  const struct {
    ThumbSize at_least;
    ThumbSize size;
    int red;
  } cases[] = {
      {{400, 200}, {400, 200}, 1}, {{201, 10}, {400, 200}, 1}, {{150, 100}, {200, 100}, 3},
      {{100, 50}, {100, 50}, 2},   {{53, 10}, {100, 50}, 2},   {{10, 10}, {52, 26}, 7},
      {{0, 0}, {52, 26}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.at_least.width) + " x " + std::to_string(c.at_least.height));
    CollectingSink decoded;
    decoder->Decode(c.at_least, decoded);
    EXPECT_EQ((ThumbSize{decoded.frame.width, decoded.frame.height}), c.size);
    EXPECT_EQ(decoded.At(0, 0)[0], c.red);
    EXPECT_EQ(decoded.rows.size(), static_cast<size_t>(c.size.height));
  }
}

// SubIFDs of the first page, as a pyramid keeps its levels: the same rule.
TEST(TiffDecoder, AReducedPageAmongTheSubIfds) {
  Page main = Flat(300, 200, 1);
  main.subifds = 2;
  const Bytes pyramid = WriteTiff({main, Flat(150, 100, 2), Flat(75, 50, 3), Flat(30, 20, 4)});
  const auto decoder = OpenTiff(pyramid);
  for (const auto& [at_least, red] : {std::pair{ThumbSize{100, 60}, 2},
                                      {ThumbSize{70, 40}, 3},
                                      {ThumbSize{20, 10}, 4},
                                      {ThumbSize{300, 1}, 1}}) {
    CollectingSink decoded;
    decoder->Decode(at_least, decoded);
    EXPECT_EQ(decoded.At(0, 0)[0], red) << at_least.width << " x " << at_least.height;
  }
}

// Ink through the file's profile (a printer whose cyan also takes 30 % of
// the green light) comes out as that printer prints it, not as plain ink.
TEST(TiffDecoder, CmykThroughItsProfile) {
  Page cmyk;
  cmyk.width = 4, cmyk.height = 1, cmyk.samples = 4, cmyk.photometric = PHOTOMETRIC_SEPARATED;
  cmyk.icc = test::ModelCmykProfile();
  const uint32_t inks[4][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}};
  cmyk.sample = [&](uint32_t x, uint32_t, int s) { return inks[x][s]; };
  const CollectingSink decoded = DecodeWith(*OpenTiff(WriteTiff({cmyk})));
  EXPECT_EQ(decoded.frame.channels, 3);
  EXPECT_TRUE(decoded.frame.icc_profile.empty());  // sRGB by now
  const std::vector<int> paper = decoded.At(0, 0), cyan = decoded.At(1, 0),
                         yellow = decoded.At(2, 0), black = decoded.At(3, 0);
  for (const int v : paper) EXPECT_GE(v, 245);
  EXPECT_LE(cyan[0], 30);
  EXPECT_NEAR(cyan[1], 0.7 * 255, 25);  // plain ink would give 255
  EXPECT_GE(cyan[2], 230);
  EXPECT_GE(yellow[0], 230);
  EXPECT_LE(yellow[2], 30);
  for (const int v : black) EXPECT_LE(v, 40);
}

// From the open file, read where libtiff asks: the same as from memory; 4 MB
// of noise, which LZW does not shrink, decode under a limit of 1 MB, which
// libtiff's own allocations are held to as well; a failing read is the I/O
// error any original's failed read gives. (In strips of 16 rows: a single
// strip's compressed bytes libtiff 4.5 reads a part at a time, 4.7 whole.)
TEST(TiffDecoder, FromTheOpenFileInLittleMemory) {
  Page big = Rgb8();
  big.width = 1200, big.height = 1200, big.rows_per_strip = 16, big.compression = COMPRESSION_LZW;
  big.sample = [](uint32_t x, uint32_t y, int s) {
    return (x * 2654435761u ^ y * 40503u ^ static_cast<uint32_t>(s) * 97u) * 2246822519u >> 24;
  };
  const Bytes bytes = WriteTiff({big});
  ASSERT_GT(bytes.size(), 3u << 20);
  const CollectingSink from_memory = DecodeWith(*OpenTiff(bytes));
  const test::TempDir dir;
  const std::string path = dir.Write("big.tif", std::string(bytes.begin(), bytes.end()));
  {
    const test::DecoderMemoryLimitGuard limit(1 << 20);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    const auto decoder = OpenTiffFile(file.Get(), RealDisk());
    for (int pass = 0; pass < 2; ++pass) {
      const CollectingSink from_file = DecodeWith(*decoder);
      EXPECT_EQ(from_file.rows, from_memory.rows) << "pass " << pass;
    }
  }
  std::string read_error;
  try {
    RaiseInOutError(EIO);
  } catch (const EInOutError& e) {
    read_error = e.Message();
  }
  for (const int skip : {0, 2}) {
    test::FaultyDisk disk;
    disk.Fail(test::FaultyDisk::Call::kRead, EIO, -1, skip);
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    try {
      DecodeWith(*OpenTiffFile(file.Get(), disk));
      ADD_FAILURE() << "no error, skip " << skip;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), read_error) << "skip " << skip;
    }
  }
}

// PictureFile::Load by content keeps a TIFF's file open instead of its
// bytes, as a PNG's.
TEST(TiffDecoder, LoadedByContentTheFileStaysOpen) {
  const Bytes bytes = WriteTiff({Rgb8()});
  const test::TempDir dir;
  const std::string path = dir.Write("scan.tif", std::string(bytes.begin(), bytes.end()));
  const PictureFile picture =
      PictureFile::Load(path, RealDisk(), nullptr, PictureReading::kByContent);
  EXPECT_STREQ(picture.Format().name, "TIFF");
  EXPECT_TRUE(picture.Data().empty());
  EXPECT_EQ(picture.Width(), 13);
  EXPECT_EQ(DecodeWith(picture.Decoder()).rows, DecodeWith(*OpenTiff(bytes)).rows);
}

// libtiff writes the directory after the data: every cut of the file loses
// it, or the data it points to, and fails as a TIFF error.
TEST(TiffDecoder, EveryTruncationFailsCleanly) {
  for (const Page& page : {With(Rgb8(), [](Page& p) { p.compression = COMPRESSION_LZW; }),
                           With(Rgb8(), [](Page& p) { p.tile = 16; })}) {
    const Bytes file = WriteTiff({page});
    test::ExpectEveryCutFails(
        file, file.size(), "TIFF エラー: ", [](std::span<const uint8_t> b) { return OpenTiff(b); });
  }
}

TEST(TiffDecoder, RefusesInWordsWhatItCannotDecode) {
  EXPECT_EQ(PictureErrorOf([] { OpenTiff({}); }).rfind("TIFF エラー: ", 0), 0u);
  Page floats = Rgb8();
  floats.bits = 32;
  floats.sample = [](uint32_t, uint32_t, int) { return 0x3F000000u; };  // 0.5f
  const Bytes float_file = [&] {
    const test::TempDir dir;
    const std::string path = (dir.Path() / "f.tif").string();
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, 2u);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 1u);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const float row[2] = {0.5f, 1.0f};
    TIFFWriteScanline(tiff, const_cast<float*>(row), 0, 0);
    TIFFClose(tiff);
    const std::string bytes = test::ReadFile(path);
    return Bytes(bytes.begin(), bytes.end());
  }();
  EXPECT_EQ(PictureErrorOf([&] { OpenTiff(float_file); }),
            "TIFF エラー: Sorry, can not handle images with 32-bit samples");
}

// A band of rows and one strip or tile decoded into, against the limit,
// before anything is allocated; rows of 13 x 3 bytes, strips of 4 rows.
TEST(TiffDecoder, TheMemoryLimit) {
  const Bytes planes = WriteTiff({With(Rgb8(), [](Page& p) { p.planar = PLANARCONFIG_SEPARATE; })});
  const size_t needed =
      13 * 3 /* a row handed on */ + 4 * 13 * 3 /* the band */ + 4 * 13 /* a strip */;
  {
    const test::DecoderMemoryLimitGuard limit(needed);
    EXPECT_EQ(DecodeWith(*OpenTiff(planes)).rows.size(), 9u);
  }
  const test::DecoderMemoryLimitGuard limit(needed - 1);
  const auto decoder = OpenTiff(planes);
  EXPECT_EQ(PictureErrorOf([&] { DecodeWith(*decoder); }),
            "TIFF エラー: a page of 13 x 9 pixels needs more memory than the decoder memory limit "
            "of " +
                std::to_string(needed - 1) + " bytes");
}

// EXIF (the first page's descriptive tags, with its Exif and GPS
// directories), XMP, IPTC and the ICC profile, as exiftool writes them into
// a TIFF, from memory and from the file alike; nothing of how the pixels are
// stored.
TEST(TiffDecoder, ReadsTheMetadataOfTheFirstPage) {
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
  }
  const test::TempDir dir;
  const Bytes plain = WriteTiff({Rgb8()});
  const std::string path = dir.Write("m.tif", std::string(plain.begin(), plain.end()));
  test::RunTool(
      "exiftool -q -overwrite_original -Make=Maker '-Model=Model 1' -Artist=Someone "
      "-Orientation#=6 '-DateTimeOriginal=2024:05:06 07:08:09' -GPSLatitude=35.5 "
      "-GPSLatitudeRef=N -XMP-dc:Title=Hello -IPTC:Caption-Abstract=Caption "
      "'-ICC_Profile<=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc' " +
      test::ShellQuote(path));
  const std::string file = test::ReadFile(path);
  const Bytes bytes(file.begin(), file.end());
  const std::vector<uint8_t> icc = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");

  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  for (const MetadataBlocks& blocks :
       {OpenTiff(bytes)->Metadata(), OpenTiffFile(fd.Get(), RealDisk())->Metadata()}) {
    EXPECT_NE(blocks.xmp.find("Hello"), std::string::npos);
    EXPECT_EQ(blocks.icc, std::string(icc.begin(), icc.end()));
    // The IPTC records, as Photoshop's resource 0x0404 holds them.
    EXPECT_NE(blocks.iptc.find("8BIM\x04\x04"), std::string::npos);
    EXPECT_NE(blocks.iptc.find("Caption"), std::string::npos);
    const std::optional<ExifTree> tree =
        ReadExif(reinterpret_cast<const uint8_t*>(blocks.exif.data()), blocks.exif.size());
    ASSERT_TRUE(tree);
    EXPECT_FALSE(tree->damaged);
    std::vector<uint16_t> ifd0;
    for (const ExifEntry& e : tree->ifd0) ifd0.push_back(e.tag);
    EXPECT_EQ(ifd0, (std::vector<uint16_t>{0x010F, 0x0110, 0x0112, 0x013B}));
    EXPECT_EQ(FindExifEntry(tree->ifd0, 0x010F)->value, std::string("Maker\0", 6));
    const ExifEntry* taken = FindExifEntry(tree->exif, 0x9003);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->value, std::string("2024:05:06 07:08:09\0", 20));
    EXPECT_NE(FindExifEntry(tree->gps, 0x0002), nullptr);  // the latitude
    EXPECT_EQ(
        TiffOrientation(reinterpret_cast<const uint8_t*>(blocks.exif.data()), blocks.exif.size()),
        6);
  }
}

TEST(TiffDecoder, SniffedByItsHeader) {
  EXPECT_EQ(test::SniffedName(WriteTiff({Rgb8()})), "TIFF");
  EXPECT_EQ(test::SniffedName(WriteTiff({Rgb8()}, "wb")), "TIFF");  // big-endian
  const Bytes big_tiff = WriteTiff({Rgb8()}, "w8");
  EXPECT_EQ(test::SniffedName(big_tiff), "TIFF");
  EXPECT_EQ(DecodeWith(*OpenTiff(big_tiff)).At(3, 2), PatternPixel(3, 2, 3, 8));
  for (const std::string& head :
       {std::string("II*", 3), std::string("II\0*", 4), std::string("MM*\0", 4)}) {
    EXPECT_EQ(test::SniffedName({reinterpret_cast<const uint8_t*>(head.data()), head.size()}), "");
  }
}

}  // namespace
}  // namespace pixlette
