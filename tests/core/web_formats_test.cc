// The WebP and AVIF thumbnails of pixlette-batch --format: decoded back by
// the libraries' own decoders (not Pixlette's), their metadata chunks and
// items read back through libwebpmux and libheif, and the names they get.
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/mux.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/avif_encoder.h"
#include "formats/decoder.h"
#include "formats/jpeg_encoder.h"
#include "formats/webp_encoder.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "thumbnail/make_thumbnail.h"
#include "thumbnail/thumbnail_metadata.h"

namespace pixlette {
namespace {

constexpr uint8_t kCentre[3] = {180, 60, 120};

// A photo-like picture (ramps, edges, noise) with a flat colour at its
// centre, 33 x 33 where the picture is that large: past a macroblock of the
// detail, so that the centre has one colour to come back as, while the
// encoder still has detail to spend its bits on.
RgbImage TestPicture(int32_t width, int32_t height) {
  RgbImage image = test::SyntheticPhoto(width, height, 7);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      if (std::abs(x - width / 2) > 16 || std::abs(y - height / 2) > 16) continue;
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = kCentre[0];
      p[1] = kCentre[1];
      p[2] = kCentre[2];
    }
  }
  return image;
}

RgbImage DecodeWithLibwebp(const std::vector<uint8_t>& file) {
  RgbImage image;
  uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &image.width, &image.height);
  if (!rgb) return {};
  image.pixels.assign(rgb, rgb + static_cast<size_t>(image.width) * image.height * 3);
  WebPFree(rgb);
  return image;
}

struct HeifFile {
  std::unique_ptr<heif_context, void (*)(heif_context*)> context{heif_context_alloc(),
                                                                 &heif_context_free};
  heif_image_handle* handle = nullptr;
  explicit HeifFile(const std::vector<uint8_t>& file) {
    if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr)
            .code == heif_error_Ok) {
      heif_context_get_primary_image_handle(context.get(), &handle);
    }
  }
  ~HeifFile() {
    if (handle) heif_image_handle_release(handle);
  }
};

RgbImage DecodeWithLibheif(const std::vector<uint8_t>& file) {
  HeifFile heif(file);
  if (!heif.handle) return {};
  heif_image* decoded = nullptr;
  if (heif_decode_image(heif.handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                        nullptr)
          .code != heif_error_Ok) {
    return {};
  }
  RgbImage image{heif_image_get_width(decoded, heif_channel_interleaved),
                 heif_image_get_height(decoded, heif_channel_interleaved),
                 {}};
  int stride = 0;
  const uint8_t* plane = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  for (int32_t y = 0; y < image.height; ++y) {
    image.pixels.insert(image.pixels.end(), plane + static_cast<size_t>(y) * stride,
                        plane + static_cast<size_t>(y) * stride + image.width * 3);
  }
  heif_image_release(decoded);
  return image;
}

struct Format {
  const OutputFormat* format;
  RgbImage (*decode)(const std::vector<uint8_t>&);
  std::string signature;  // bytes 4..11 (AVIF) or 8..11 (WebP)
  size_t signature_at;
};

const Format kFormats[] = {
    {test::Output("webp"), &DecodeWithLibwebp, "WEBP", 8},
    {test::Output("avif"), &DecodeWithLibheif, "ftypavif", 4},
};

// Every size a thumbnail may have, the odd and the extreme among them, at
// the lowest, the default and the highest quality: the file is the format's,
// decodes to the size, and its centre keeps its colour (a swapped channel,
// a wrong matrix or a shifted row would not).
// The encode of a thumbnail without metadata, which has nothing to note.
std::vector<uint8_t> EncodeBare(const RgbImage& image, const EncodeChoices& choices) {
  MetadataNotes notes;
  return choices.format->encode(image, choices.quality, MetadataBlocks{}, notes);
}

TEST(WebFormats, EachFormatDecodesBackToItsSizeAndCentreColour) {
  struct Size {
    int32_t width, height;
  };
  for (const Format& f : kFormats) {
    for (const Size size :
         {Size{1, 1}, Size{1000, 5}, Size{5, 1000}, Size{65, 49}, Size{400, 300}}) {
      for (const int quality : {1, 50, 80, 100}) {
        SCOPED_TRACE(::testing::Message() << f.format->name << " " << size.width << "x"
                                          << size.height << " q" << quality);
        const std::vector<uint8_t> file =
            EncodeBare(TestPicture(size.width, size.height), {quality, f.format});
        ASSERT_GT(file.size(), f.signature_at + f.signature.size());
        EXPECT_EQ(std::string(file.begin() + f.signature_at,
                              file.begin() + f.signature_at + f.signature.size()),
                  f.signature);
        const RgbImage decoded = f.decode(file);
        ASSERT_EQ(decoded.width, size.width);
        ASSERT_EQ(decoded.height, size.height);
        const uint8_t* centre =
            &decoded
                 .pixels[(static_cast<size_t>(size.height / 2) * size.width + size.width / 2) * 3];
        const int tolerance = quality < 50 ? 32 : 8;
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(centre[c], kCentre[c], tolerance) << "channel " << c;
      }
    }
  }
}

// The quality is the encoder's own scale: a higher one spends more bytes on
// the same picture.
TEST(WebFormats, AHigherQualityGivesALargerFile) {
  const RgbImage picture = test::SyntheticPhoto(200, 150, 3);
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.format->name);
    size_t previous = 0;
    for (const int quality : {10, 50, 80, 100}) {
      const size_t size = EncodeBare(picture, {quality, f.format}).size();
      EXPECT_GT(size, previous) << "q" << quality;
      previous = size;
    }
  }
}

// JPEG through the format switch is the window's file, byte for byte.
TEST(WebFormats, JpegIsTheWindowsEncode) {
  const RgbImage picture = test::SyntheticPhoto(123, 45, 5);
  for (const int quality : {1, 80, 100}) {
    EXPECT_EQ(EncodeBare(picture, {quality, &kJpegOutput}), EncodeJpeg(picture, quality));
  }
}

TEST(WebFormats, AnImageOfNoPixelsIsRefused) {
  for (const Format& f : kFormats) {
    EXPECT_THROW(EncodeBare(RgbImage{0, 10, {}}, {80, f.format}), EEncodeError);
    EXPECT_THROW(EncodeBare(RgbImage{4, 4, std::vector<uint8_t>(5)}, {80, f.format}), EEncodeError);
  }
}

// The benchmark's rate-distortion trial (bench/web-formats-bench.sh --rd)
// weighs each of these choices; each must reach its encoder and leave a
// file that still decodes to the picture. libheif hands an "aom:" option to
// aom without checking that aom knows it, so a name lost on the way would
// give the default's very bytes.
TEST(WebFormats, EachTrialChoiceReachesItsEncoder) {
  const RgbImage picture = TestPicture(96, 64);
  const std::vector<uint8_t> webp_default = EncodeWebp(picture, 80);
  struct WebpChoice {
    const char* name;
    int WebpTuning::*field;
    int value;
  };
  for (const WebpChoice& choice : {WebpChoice{"autofilter", &WebpTuning::autofilter, 1},
                                   WebpChoice{"sharpness", &WebpTuning::filter_sharpness, 3},
                                   WebpChoice{"simple filter", &WebpTuning::filter_type, 0},
                                   WebpChoice{"one segment", &WebpTuning::segments, 1},
                                   WebpChoice{"preprocessing", &WebpTuning::preprocessing, 1}}) {
    SCOPED_TRACE(choice.name);
    WebpTuning tuning;
    tuning.*choice.field = choice.value;
    const std::vector<uint8_t> file = EncodeWebp(picture, 80, {}, tuning);
    EXPECT_NE(file, webp_default);
    EXPECT_EQ(DecodeWithLibwebp(file).width, picture.width);
  }
  const std::vector<uint8_t> avif_default = EncodeAvif(picture, 80);
  const std::vector<std::pair<const char*, AvifTuning>> avif = {
      {"quantisation matrices", {AvifTuning::kSpeedBySize, {{"enable-qm", "1"}}}},
      {"tuned for PSNR", {AvifTuning::kSpeedBySize, {{"tune", "psnr"}}}},
      {"speed 7", {7, {}}},
  };
  for (const auto& [name, tuning] : avif) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = EncodeAvif(picture, 80, {}, tuning);
    EXPECT_NE(file, avif_default);
    EXPECT_EQ(DecodeWithLibheif(file).width, picture.width);
  }
}

// aom runs at speed 5 on a thumbnail of at most 128 x 128 pixels, where it
// buys SSIM for little time, and at 6 on a larger one: the files are those
// of the speed named outright, and not the other speed's.
TEST(WebFormats, AvifTakesItsSpeedFromTheThumbnailsSize) {
  struct Case {
    int32_t width, height;
    int speed;
  };
  for (const Case c : {Case{128, 128, 5}, Case{96, 128, 5}, Case{129, 128, 6}, Case{400, 300, 6}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const RgbImage picture = TestPicture(c.width, c.height);
    const std::vector<uint8_t> file = EncodeBare(picture, {80, test::Output("avif")});
    EXPECT_EQ(file, EncodeAvif(picture, 80, {}, {c.speed, {}}));
    EXPECT_NE(file, EncodeAvif(picture, 80, {}, {c.speed == 5 ? 6 : 5, {}}));
  }
}

// Small blocks of each kind, told apart by their contents.
MetadataBlocks SyntheticBlocks() {
  MetadataBlocks blocks;
  blocks.exif = std::string("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
  blocks.xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
  blocks.iptc = std::string("8BIM\x04\x04\0\0\0\0\0\x04\x1c\x02\x00\x00", 16);
  blocks.icc = std::string(132, '\x11') + "profile";
  return blocks;
}

std::string WebpChunk(WebPMux* mux, const char* fourcc) {
  WebPData chunk;
  if (WebPMuxGetChunk(mux, fourcc, &chunk) != WEBP_MUX_OK) return "(none)";
  return std::string(reinterpret_cast<const char*>(chunk.bytes), chunk.size);
}

// WebP holds EXIF, XMP and the ICC profile in chunks of their own, which the
// VP8X header announces; IPTC has no place there.
TEST(WebFormats, WebpCarriesEachBlockItHoldsInItsOwnChunk) {
  const RgbImage picture = TestPicture(33, 17);
  const std::vector<uint8_t> plain = EncodeWebp(picture, 80);
  struct Case {
    const char* label;
    MetadataBlocks blocks;
    uint32_t flags;
  };
  const MetadataBlocks all = SyntheticBlocks();
  MetadataBlocks exif_only;
  exif_only.exif = all.exif;
  MetadataBlocks iptc_only;
  iptc_only.iptc = all.iptc;
  for (const Case& c : {Case{"all", all, EXIF_FLAG | XMP_FLAG | ICCP_FLAG},
                        Case{"exif", exif_only, EXIF_FLAG}, Case{"iptc", iptc_only, 0}}) {
    SCOPED_TRACE(c.label);
    const std::vector<uint8_t> file = EncodeWebp(picture, 80, c.blocks);
    if (c.flags == 0) {
      EXPECT_EQ(file, plain);  // nothing to carry: the plain file
      continue;
    }
    const WebPData data{file.data(), file.size()};
    const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&data, 0), &WebPMuxDelete);
    ASSERT_TRUE(mux);
    uint32_t flags = 0;
    ASSERT_EQ(WebPMuxGetFeatures(mux.get(), &flags), WEBP_MUX_OK);
    EXPECT_EQ(flags & (EXIF_FLAG | XMP_FLAG | ICCP_FLAG), c.flags);
    EXPECT_EQ(WebpChunk(mux.get(), "EXIF"), c.blocks.exif.empty() ? "(none)" : c.blocks.exif);
    EXPECT_EQ(WebpChunk(mux.get(), "XMP "), c.blocks.xmp.empty() ? "(none)" : c.blocks.xmp);
    EXPECT_EQ(WebpChunk(mux.get(), "ICCP"), c.blocks.icc.empty() ? "(none)" : c.blocks.icc);
    // The pixels are the plain file's.
    const RgbImage decoded = DecodeWithLibwebp(file);
    EXPECT_EQ(decoded.pixels, DecodeWithLibwebp(plain).pixels);
  }
}

// The picture's metadata items of a type ("Exif", "mime"), their contents.
std::vector<std::string> HeifMetadata(heif_image_handle* handle, const char* type) {
  std::vector<heif_item_id> ids(8);
  ids.resize(heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(),
                                                              static_cast<int>(ids.size())));
  std::vector<std::string> blocks;
  for (const heif_item_id id : ids) {
    std::string block(heif_image_handle_get_metadata_size(handle, id), '\0');
    heif_image_handle_get_metadata(handle, id, block.data());
    blocks.push_back(block);
  }
  return blocks;
}

// AVIF holds the EXIF block (after HEIF's 4-byte offset to its TIFF header)
// and the XMP packet as items of the picture, and the ICC profile as its
// colour profile beside the nclx box; IPTC has no place there.
TEST(WebFormats, AvifCarriesExifXmpAndTheProfile) {
  const MetadataBlocks blocks = SyntheticBlocks();
  const std::vector<uint8_t> file = EncodeAvif(TestPicture(33, 17), 80, blocks);
  HeifFile heif(file);
  ASSERT_TRUE(heif.handle);
  EXPECT_EQ(HeifMetadata(heif.handle, "Exif"),
            std::vector<std::string>{std::string(4, '\0') + blocks.exif});
  EXPECT_EQ(HeifMetadata(heif.handle, "mime"), std::vector<std::string>{blocks.xmp});
  EXPECT_EQ(heif_image_handle_get_color_profile_type(heif.handle), heif_color_profile_type_prof);
  std::string icc(heif_image_handle_get_raw_color_profile_size(heif.handle), '\0');
  heif_image_handle_get_raw_color_profile(heif.handle, icc.data());
  EXPECT_EQ(icc, blocks.icc);
  heif_color_profile_nclx* nclx = nullptr;
  ASSERT_EQ(heif_image_handle_get_nclx_color_profile(heif.handle, &nclx).code, heif_error_Ok);
  EXPECT_EQ(nclx->matrix_coefficients, heif_matrix_coefficients_ITU_R_BT_601_6);
  EXPECT_EQ(nclx->full_range_flag, 1);
  heif_nclx_color_profile_free(nclx);

  // Without blocks: no item, no ICC profile; IPTC alone adds nothing either.
  MetadataBlocks iptc_only;
  iptc_only.iptc = blocks.iptc;
  const std::vector<uint8_t> bare = EncodeAvif(TestPicture(33, 17), 80, iptc_only);
  EXPECT_EQ(bare, EncodeAvif(TestPicture(33, 17), 80));
  HeifFile plain(bare);
  ASSERT_TRUE(plain.handle);
  EXPECT_TRUE(HeifMetadata(plain.handle, "Exif").empty());
  EXPECT_TRUE(HeifMetadata(plain.handle, "mime").empty());
  EXPECT_NE(heif_image_handle_get_color_profile_type(plain.handle), heif_color_profile_type_prof);
}

// Keeps the frame a decoder starts, and asks for no row.
class FrameOnly : public FrameSink {
 public:
  std::pair<int32_t, int32_t> Start(const DecodedFrame& started) override {
    frame = started;
    return {0, 0};
  }
  void Row(const void*) override {}
  DecodedFrame frame;
};

// A WebP or AVIF original's EXIF block, XMP packet or ICC profile of the
// largest size a decoder takes is handed on whole; one a byte larger is left
// out, as if the file had none, and the picture still opens.
TEST(WebFormats, BlocksLargerThanADecoderTakesAreLeftOut) {
  const RgbImage picture = TestPicture(33, 17);
  const MetadataBlocks small = SyntheticBlocks();
  for (const OutputFormat* format : {test::Output("webp"), test::Output("avif")}) {
    for (std::string MetadataBlocks::*block :
         {&MetadataBlocks::exif, &MetadataBlocks::xmp, &MetadataBlocks::icc}) {
      for (const size_t size : {kLargestMetadataBlock, kLargestMetadataBlock + 1}) {
        SCOPED_TRACE(::testing::Message() << format->name << " "
                                          << (block == &MetadataBlocks::exif  ? "EXIF "
                                              : block == &MetadataBlocks::xmp ? "XMP "
                                                                              : "ICC ")
                                          << size);
        MetadataBlocks blocks;
        blocks.*block = small.*block;
        (blocks.*block).resize(size, ' ');
        const bool webp = format == test::Output("webp");
        const std::vector<uint8_t> file =
            webp ? EncodeWebp(picture, 80, blocks) : EncodeAvif(picture, 80, blocks);
        const auto decoder = test::OpenDecoder(webp ? "WebP" : "HEIF", file);
        const bool kept = size <= kLargestMetadataBlock;
        EXPECT_EQ((decoder->Metadata().*block).size(), kept ? size : 0);
        FrameOnly sink;
        decoder->Decode(decoder->Size(), sink);
        EXPECT_EQ(sink.frame.width, 33);
        if (block == &MetadataBlocks::icc) {
          EXPECT_EQ(sink.frame.icc_profile.size(), kept ? size : 0);
        }
      }
    }
  }
}

// The name's extension follows the format; JPEG's rule is as before.
TEST(WebFormats, TheThumbnailNameTakesTheFormatsExtension) {
  struct Case {
    const char* original;
    const OutputFormat* format;
    const char* name;
  };
  const Case cases[] = {
      {"IMG_0001.JPG", &kJpegOutput, "IMG_0001.JPG"},
      {"a.jpeg", &kJpegOutput, "a.jpeg"},
      {"IMG_0001.HEIC", &kJpegOutput, "IMG_0001.jpg"},
      {"IMG_0001.JPG", test::Output("webp"), "IMG_0001.webp"},
      {"IMG_0001.JPG", test::Output("avif"), "IMG_0001.avif"},
      {"a.jpeg", test::Output("webp"), "a.webp"},
      // One spelling, whatever the original's: x.WEBP and x.jpg collide.
      {"x.WEBP", test::Output("webp"), "x.webp"},
      {"x.webp", test::Output("webp"), "x.webp"},
      {"x.webp", test::Output("avif"), "x.avif"},
      {"x.Avif", test::Output("avif"), "x.avif"},
      {"x.avif", &kJpegOutput, "x.jpg"},
      {"two.dots.png", test::Output("avif"), "two.dots.avif"},
      {"noextension", test::Output("webp"), "noextension.webp"},
      {".hidden", test::Output("avif"), ".hidden.avif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ThumbnailName(c.original, *c.format), c.name) << c.original;
  }
}

}  // namespace
}  // namespace pixlette
