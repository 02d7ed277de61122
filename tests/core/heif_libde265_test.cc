// The own HEVC decoder (formats/heif_libde265.h) against libheif's own:
// the HEIF decoder's rows the same samples as libheif's own decoder gives,
// other samples only where the reduction hides the loop filters left out;
// the conversion to RGB done with the colours it is given.
#include "core/library_versions.h"

// The plugin and its tests are libheif 1.15's alone (later libheifs keep
// their own HEVC decoder).
#if PIXLETTE_OWN_HEVC_DECODER

#include "formats/heif_libde265.h"

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/decoder.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/test_support.h"

namespace pixlette {
namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  const std::string bytes = test::ReadFile(test::DataFile(name));
  return {bytes.begin(), bytes.end()};
}

// The rows as the HEIF decoder hands them on (8 bits, or 16 bits scaled to
// the full range), as samples one after another.
class Rows : public FrameSink {
 public:
  std::pair<int32_t, int32_t> Start(const DecodedFrame& frame) override {
    this->frame = frame;
    return {0, frame.height};
  }
  void Row(const void* row) override {
    const size_t count = static_cast<size_t>(frame.width) * frame.channels;
    for (size_t i = 0; i < count; ++i) {
      samples.push_back(frame.bits == 8 ? static_cast<const uint8_t*>(row)[i]
                                        : static_cast<const uint16_t*>(row)[i]);
    }
  }
  DecodedFrame frame;
  std::vector<int> samples;
};

Rows DecodeRows(const std::vector<uint8_t>& file, ThumbSize at_least) {
  Rows rows;
  test::OpenDecoder("HEIF", file)->Decode(at_least, rows);
  return rows;
}

// libheif's own HEVC decoder, and ours (each plugin's id).
constexpr const char* kLibheifs = "libde265";
constexpr const char* kOurs = "pixlette-libde265";

// The primary picture decoded by libheif with `decoder` into planar RGB (and
// alpha), interleaved here as the HEIF decoder interleaves it: 8 bits, or
// more scaled to 16. Empty when the decode fails.
std::vector<int> LibheifRows(const std::vector<uint8_t>& file, const char* decoder) {
  test::OpenDecoder("HEIF", file);  // which registers our decoder with libheif
  const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                       heif_context_free);
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr)
              .code != heif_error_Ok ||
      heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) {
    return {};
  }
  const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
      raw_handle, heif_image_handle_release);
  const std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
      heif_decoding_options_alloc(), heif_decoding_options_free);
  options->decoder_id = decoder;
  heif_image* raw_image = nullptr;
  if (heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_444,
                        options.get())
          .code != heif_error_Ok) {
    return {};
  }
  const std::unique_ptr<heif_image, void (*)(const heif_image*)> image(raw_image,
                                                                       heif_image_release);
  std::vector<heif_channel> channels = {heif_channel_R, heif_channel_G, heif_channel_B};
  if (heif_image_has_channel(image.get(), heif_channel_Alpha)) {
    channels.push_back(heif_channel_Alpha);
  }
  const int width = heif_image_get_width(image.get(), heif_channel_R);
  const int height = heif_image_get_height(image.get(), heif_channel_R);
  std::vector<int> samples;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (const heif_channel channel : channels) {
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image.get(), channel, &stride);
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), channel);
        const uint8_t* at = plane + y * stride + x * (bits > 8 ? 2 : 1);
        if (bits == 8) {
          samples.push_back(*at);
        } else {
          const uint32_t max = (1u << bits) - 1;
          const uint32_t value = std::min<uint32_t>(uint32_t{at[0]} | uint32_t{at[1]} << 8, max);
          samples.push_back(static_cast<int>((value * 65535u + max / 2) / max));
        }
      }
    }
  }
  return samples;
}

// The mean difference of a sample between two decodes of one picture.
double MeanDifference(const std::vector<int>& a, const std::vector<int>& b) {
  EXPECT_EQ(a.size(), b.size());
  const size_t count = std::min(a.size(), b.size());
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += std::abs(a[i] - b[i]);
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

// Wanted whole, every kind of HEVC picture comes out as libheif's own
// decoder makes it, sample for sample: where ours converts to RGB itself
// (4:2:0, 4:2:2, 4:4:4; the HEVC data's colours, an nclx box's at limited
// range, with an ICC profile; 8 and 10 bits) and where it leaves that to
// libheif (alpha).
TEST(OwnHevcDecoder, TheHeifDecodersRowsAreLibheifsOwn) {
  for (const char* name :
       {"heif_thumbnail_64x48.heic", "heif_irot_exif6.heic", "heif_icc_adobe_rgb.heic",
        "heif_texture_q20.heic", "heif_yuv422.heic", "heif_10bit.heic",
        "heif_nclx_bt709_limited.heic", "heif_nclx_bt2020_limited_10bit.heic", "heif_alpha.heic",
        "heif_premultiplied_alpha.heic"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = Fixture(name);
    const auto decoder = test::OpenDecoder("HEIF", file);
    Rows rows;
    decoder->Decode(decoder->Size(), rows);
    const std::vector<int> theirs = LibheifRows(file, kLibheifs);
    ASSERT_FALSE(theirs.empty());
    if (std::string(name).find("premultiplied") != std::string::npos) {
      // The HEIF decoder unpremultiplies; the colours are compared elsewhere.
      EXPECT_EQ(rows.samples.size(), theirs.size());
      continue;
    }
    EXPECT_TRUE(rows.samples == theirs) << MeanDifference(rows.samples, theirs);
  }
}

// Ours converts to RGB only where it is asked to, and then with the colours
// it is given: told the wrong matrix, it makes other colours than libheif;
// not asked, libheif converts, and the colours are libheif's.
TEST(OwnHevcDecoder, ConvertsWithTheColoursItIsGiven) {
  const std::vector<uint8_t> file = Fixture("heif_thumbnail_64x48.heic");  // BT.601, full range
  const std::vector<int> theirs = LibheifRows(file, kLibheifs);
  {
    HevcDecodeChoice choice;
    choice.to_rgb = true;
    choice.item_colours = HevcColours{1, true};  // BT.709
    const HevcDecodeScope scope(choice);
    EXPECT_GT(MeanDifference(LibheifRows(file, kOurs), theirs), 0.5);
  }
  {
    HevcDecodeChoice choice;
    choice.item_colours = HevcColours{1, true};
    const HevcDecodeScope scope(choice);
    EXPECT_TRUE(LibheifRows(file, kOurs) == theirs);
  }
  // An nclx box of other colours than the HEVC data's (which the test above
  // holds the HEIF decoder's rows to): libheif converts with the box's.
  EXPECT_GT(MeanDifference(LibheifRows(Fixture("heif_nclx_bt709_limited.heic"), kLibheifs),
                           LibheifRows(Fixture("heif_yuv422.heic"), kLibheifs)),
            1.0);
}

// The loop filters are left out where the picture is at least twice the
// rows wanted each way, and only there: a textured picture at a low quality
// then differs a little from libheif's, and is libheif's otherwise.
TEST(OwnHevcDecoder, LeavesTheLoopFiltersOutWhereTheReductionHidesThem) {
  const std::vector<uint8_t> file = Fixture("heif_texture_q20.heic");  // 128 x 96, no thumbnail
  const std::vector<int> theirs = LibheifRows(file, kLibheifs);
  struct Case {
    ThumbSize at_least;
    bool filtered;
  };
  for (const Case& c : {Case{{128, 96}, true}, Case{{65, 10}, true}, Case{{10, 49}, true},
                        Case{{64, 48}, false}, Case{{1, 1}, false}}) {
    SCOPED_TRACE(testing::Message() << c.at_least.width << " x " << c.at_least.height);
    const Rows rows = DecodeRows(file, c.at_least);
    ASSERT_EQ(rows.frame.width, 128);
    if (c.filtered) {
      EXPECT_TRUE(rows.samples == theirs);
    } else {
      const double difference = MeanDifference(rows.samples, theirs);
      EXPECT_GT(difference, 0.05);
      EXPECT_LT(difference, 3.0);
    }
  }
  // Asked directly, with the same effect.
  HevcDecodeChoice choice;
  choice.skip_loop_filters = true;
  const HevcDecodeScope scope(choice);
  EXPECT_GT(MeanDifference(LibheifRows(file, kOurs), theirs), 0.05);
}

}  // namespace
}  // namespace pixlette

#endif  // PIXLETTE_OWN_HEVC_DECODER
