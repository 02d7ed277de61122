// The PNG thumbnails of pixlette-batch --format png and of the thumbnail
// cache: decoded back by libpng itself (not Pixlette's decoder), their
// chunks walked in file order, their metadata read back through libpng.
#include "formats/png_encoder.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "metadata/policy.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"

namespace pixlette {
namespace {

struct Decoded {
  int32_t width = 0, height = 0;
  int channels = 0;           // 3 or 4, as stored
  std::vector<uint8_t> rgba;  // 4 samples a pixel, whatever was stored
};

Decoded DecodeWithLibpng(const std::vector<uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
  Decoded decoded{static_cast<int32_t>(image.width), static_cast<int32_t>(image.height),
                  (image.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? 4 : 3, {}};
  image.format = PNG_FORMAT_RGBA;
  decoded.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, decoded.rgba.data(), 0, nullptr)) return {};
  return decoded;
}

// The chunk types of the file in order, each with its data.
std::vector<std::pair<std::string, std::string>> Chunks(const std::vector<uint8_t>& file) {
  std::vector<std::pair<std::string, std::string>> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 |
                            uint32_t{file[at + 2]} << 8 | file[at + 3];
    if (at + 12 + length > file.size()) break;
    chunks.emplace_back(std::string(file.begin() + at + 4, file.begin() + at + 8),
                        std::string(file.begin() + at + 8, file.begin() + at + 8 + length));
    at += 12 + length;
  }
  return chunks;
}

// A picture whose alpha runs over every value, so that a lost or
// premultiplied alpha shows.
RgbImage WithAlphaRamp(RgbImage image) {
  image.alpha.resize(static_cast<size_t>(image.width) * image.height);
  for (size_t i = 0; i < image.alpha.size(); ++i) image.alpha[i] = static_cast<uint8_t>(i * 7);
  return image;
}

// PNG is lossless: every pixel comes back as it went in, with the alpha
// plane when there is one, 255 everywhere when the cache asks for alpha
// without one, and no alpha channel otherwise.
TEST(PngEncoder, EveryPixelComesBackExactly) {
  struct Case {
    const char* label;
    int32_t width, height;
    bool alpha_plane;
    bool always_alpha;
    int stored_channels;
  };
  const Case cases[] = {
      {"RGB 1 x 1", 1, 1, false, false, 3},
      {"RGB 1000 x 5", 1000, 5, false, false, 3},
      {"RGB 65 x 49", 65, 49, false, false, 3},
      {"RGBA 65 x 49", 65, 49, true, false, 4},
      {"RGBA 5 x 1000", 5, 1000, true, false, 4},
      {"opaque, alpha asked for", 65, 49, false, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RgbImage image = test::SyntheticPhoto(c.width, c.height, 11);
    if (c.alpha_plane) image = WithAlphaRamp(std::move(image));
    PngTuning tuning;
    tuning.always_alpha = c.always_alpha;
    const Decoded decoded = DecodeWithLibpng(EncodePng(image, {}, {}, tuning));
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.channels, c.stored_channels);
    size_t wrong = 0;
    for (size_t i = 0; i < static_cast<size_t>(c.width) * c.height; ++i) {
      const uint8_t alpha = c.alpha_plane ? image.alpha[i] : 255;
      wrong += std::memcmp(&decoded.rgba[i * 4], &image.pixels[i * 3], 3) != 0 ||
               decoded.rgba[i * 4 + 3] != alpha;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Each row filter asked for is the one every row is written with (the
// filter byte that starts each row of the inflated pixels), at each zlib
// level, and the pixels still come back exactly; libpng's own choice too.
TEST(PngEncoder, EveryRowIsWrittenWithTheFilterAsked) {
  RgbImage image = WithAlphaRamp(test::SyntheticPhoto(65, 49, 5));
  for (const int level : {1, 2, 9}) {
    for (int filter = -1; filter <= 4; ++filter) {
      SCOPED_TRACE(testing::Message() << "level " << level << " filter " << filter);
      PngTuning tuning;
      tuning.compression = level;
      tuning.filter = filter;
      const std::vector<uint8_t> file = EncodePng(image, {}, {}, tuning);
      std::string deflated;
      for (const auto& [type, data] : Chunks(file)) {
        if (type == "IDAT") deflated += data;
      }
      const size_t row_bytes = 1 + 65 * 4;
      std::vector<uint8_t> rows(row_bytes * 49 + 1);
      uLongf length = rows.size();
      ASSERT_EQ(uncompress(rows.data(), &length, reinterpret_cast<const Bytef*>(deflated.data()),
                           deflated.size()),
                Z_OK);
      ASSERT_EQ(length, row_bytes * 49);
      if (filter >= 0) {
        for (size_t y = 0; y < 49; ++y) ASSERT_EQ(rows[y * row_bytes], filter) << "row " << y;
      }
      const Decoded decoded = DecodeWithLibpng(file);
      ASSERT_EQ(decoded.rgba.size(), size_t{65 * 49 * 4});
      for (size_t i = 0; i < size_t{65 * 49}; ++i) {
        ASSERT_EQ(std::memcmp(&decoded.rgba[i * 4], &image.pixels[i * 3], 3), 0) << i;
        ASSERT_EQ(decoded.rgba[i * 4 + 3], image.alpha[i]) << i;
      }
    }
  }
}

// The caller's text chunks come before the pixels, in order, ahead of the
// XMP packet; the EXIF block and the profile are the original's bytes; IPTC
// has no place in PNG. All of it read back through libpng too.
TEST(PngEncoder, TextAndMetadataChunksPrecedeThePixels) {
  MetadataBlocks metadata;
  metadata.exif = std::string("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);
  metadata.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>写真</x:xmpmeta>";
  metadata.iptc = "8BIM\x04\x04";
  const std::vector<uint8_t> profile = test::FreeIccProfile("compatibleWithAdobeRGB1998.icc");
  metadata.icc.assign(profile.begin(), profile.end());
  const std::vector<PngText> text = {{"Thumb::URI", "file:///tmp/a%20b.jpg"},
                                     {"Thumb::MTime", "1700000000"},
                                     {"Software", "Pixlette"}};
  const std::vector<uint8_t> file = EncodePng(test::SyntheticPhoto(40, 30, 2), metadata, text);

  std::vector<std::string> order;
  for (const auto& [type, data] : Chunks(file)) {
    if (order.empty() || order.back() != type) order.push_back(type);
    if (type == "eXIf") {
      EXPECT_EQ(data, metadata.exif);
    } else if (type == "iTXt") {
      EXPECT_EQ(data, std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + metadata.xmp);
    }
  }
  const std::vector<std::string> expected = {"IHDR", "iCCP", "eXIf", "tEXt",
                                             "iTXt", "IDAT", "IEND"};
  EXPECT_EQ(order, expected);

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Reader {
    const std::vector<uint8_t>* file;
    size_t at = 0;
  } reader{&file};
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t length) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    std::memcpy(out, r->file->data() + r->at, length);
    r->at += length;
  });
  png_read_info(png, info);
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(texts[i].key, text[i].keyword.c_str());
    EXPECT_STREQ(texts[i].text, text[i].text.c_str());
  }
  EXPECT_STREQ(texts[3].key, "XML:com.adobe.xmp");
  EXPECT_EQ(std::string(texts[3].text), metadata.xmp);
  png_charp name = nullptr;
  png_bytep icc = nullptr;
  png_uint_32 icc_length = 0;
  int compression = 0;
  ASSERT_EQ(png_get_iCCP(png, info, &name, &compression, &icc, &icc_length), PNG_INFO_iCCP);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(icc), icc_length), metadata.icc);
  png_destroy_read_struct(&png, &info, nullptr);
  EXPECT_EQ(std::string(file.begin(), file.end()).find("8BIM"), std::string::npos);
}

// A profile that libpng finds malformed (an original's, kept by --metadata
// keep) is left out and named, and the thumbnail is still written.
TEST(PngEncoder, AMalformedProfileIsLeftOutAndNamed) {
  const std::vector<uint8_t> grey = test::FreeIccProfile("Gray.icc");  // not for RGB samples
  for (const std::string& bad : {std::string("no profile at all"), std::string(200, '\0'),
                                 std::string(grey.begin(), grey.end())}) {
    SCOPED_TRACE(bad.size());
    MetadataBlocks metadata;
    metadata.icc = bad;
    metadata.exif = std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    MetadataNotes notes;
    const std::vector<uint8_t> file =
        EncodePng(test::SyntheticPhoto(8, 8), metadata, {}, {}, &notes);
    std::vector<std::string> types;
    for (const auto& chunk : Chunks(file)) types.push_back(chunk.first);
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "eXIf", "IDAT", "IEND"}));
    EXPECT_EQ(notes.Text(), "ICC");
    EXPECT_EQ(DecodeWithLibpng(file).width, 8);
  }
}

// What libpng cannot hold is refused with the format's error, not written
// as a broken file.
TEST(PngEncoder, WhatPngCannotHoldIsRefused) {
  const RgbImage good = test::SyntheticPhoto(4, 4);
  RgbImage short_alpha = good;
  short_alpha.alpha.resize(15);
  const std::vector<PngText> long_keyword = {{std::string(80, 'k'), "x"}};
  const std::vector<PngText> empty_keyword = {{"", "x"}};
  const std::vector<PngText> doubled_space = {{"Thumb  URI", "x"}};
  const std::vector<PngText> nul_in_text = {{"Comment", std::string("a\0b", 3)}};
  EXPECT_THROW(EncodePng(RgbImage{0, 10, {}}), EEncodeError);
  EXPECT_THROW(EncodePng(RgbImage{4, 4, std::vector<uint8_t>(47)}), EEncodeError);
  EXPECT_THROW(EncodePng(short_alpha), EEncodeError);
  EXPECT_THROW(EncodePng(good, {}, long_keyword), EEncodeError);
  EXPECT_THROW(EncodePng(good, {}, empty_keyword), EEncodeError);
  EXPECT_THROW(EncodePng(good, {}, doubled_space), EEncodeError);
  EXPECT_THROW(EncodePng(good, {}, nul_in_text), EEncodeError);
  EXPECT_NO_THROW(EncodePng(good, {}, {{{"Thumb::URI", "x"}}}));
}

// Through the registry, as --format png writes it: the file is a PNG named
// .png, numbered 3 in the --update record, drawn with its transparency, and
// the name of its error says PNG.
TEST(PngEncoder, RegistryWritesPng) {
  const OutputFormat* png = test::Output("png");
  ASSERT_NE(png, nullptr);
  EXPECT_STREQ(png->extension, "png");
  EXPECT_EQ(png->record_number, 3);
  EXPECT_EQ(OutputFormatNumbered(3), png);
  EXPECT_TRUE(png->keeps_alpha);
  MetadataNotes notes;
  const std::vector<uint8_t> file = png->encode(test::SyntheticPhoto(30, 20), 80, {}, notes);
  ASSERT_GT(file.size(), 8u);
  EXPECT_EQ(std::memcmp(file.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  try {
    png->encode(RgbImage{}, 80, {}, notes);
    ADD_FAILURE() << "no error";
  } catch (const EEncodeError& e) {
    EXPECT_EQ(e.Message().rfind("PNG ", 0), 0u) << e.Message();
  }
}

}  // namespace
}  // namespace pixlette
