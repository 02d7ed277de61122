// The GIF decoder over files giflib writes here: the first frame on its
// logical screen (offset, palettes, transparency, interlacing, a frame
// reaching past the screen), nothing after it decoded, every cut, the memory limit, the rows a
// sink asks for and the sniffing.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/decoder.h"
#include "formats/picture_file.h"
#include "formats/registry.h"
#include "tests/core/formats_test_support.h"

namespace pixlette {
namespace {

using test::CollectingSink;
using test::DecodeWith;
using test::PictureErrorOf;
using Palette = std::vector<GifColorType>;

// The GIF decoder, as the registry opens it.
std::unique_ptr<PictureDecoder> OpenGif(std::span<const uint8_t> bytes) {
  return test::OpenDecoder("GIF", bytes);
}

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  Palette local;                       // empty: the global one
  int transparent = -1;                // the graphic control extension's index, -1 for none
  std::function<int(int, int)> index;  // the palette index at (x, y) of the frame
};

struct GifSpec {
  int width = 0, height = 0;
  Palette global;
  std::vector<GifFrame> frames;
};

int WriteToVector(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

// A colour map of giflib's, freed with the object.
struct MapObject {
  explicit MapObject(const Palette& colours)
      : map(colours.empty() ? nullptr
                            : GifMakeMapObject(static_cast<int>(colours.size()), colours.data())) {}
  ~MapObject() { GifFreeMapObject(map); }
  ColorMapObject* map;
};

std::vector<uint8_t> MakeGif(const GifSpec& spec) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  EXPECT_NE(gif, nullptr);
  EGifSetGifVersion(gif, true);
  const MapObject global(spec.global);
  EXPECT_EQ(EGifPutScreenDesc(gif, spec.width, spec.height, 8, 0, global.map), GIF_OK);
  for (const GifFrame& frame : spec.frames) {
    if (frame.transparent >= 0) {
      GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, frame.transparent};
      GifByteType extension[4];
      EGifGCBToExtension(&control, extension);
      EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension), GIF_OK);
    }
    const MapObject local(frame.local);
    EXPECT_EQ(EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height,
                               frame.interlaced, local.map),
              GIF_OK);
    // An interlaced frame's rows go in its four passes' order.
    std::vector<int> order;
    if (frame.interlaced) {
      for (const auto& [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}}) {
        for (int y = start; y < frame.height; y += step) order.push_back(y);
      }
    } else {
      for (int y = 0; y < frame.height; ++y) order.push_back(y);
    }
    for (const int y : order) {
      std::vector<GifPixelType> line(static_cast<size_t>(frame.width));
      for (int x = 0; x < frame.width; ++x) line[x] = static_cast<GifPixelType>(frame.index(x, y));
      EXPECT_EQ(EGifPutLine(gif, line.data(), frame.width), GIF_OK);
    }
  }
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  return out;
}

const Palette kFour = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {250, 250, 250}};
const Palette kOtherFour = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}};

std::vector<int> Rgb(const GifColorType& c) { return {c.Red, c.Green, c.Blue}; }
std::vector<int> Rgba(const GifColorType& c, int alpha) { return {c.Red, c.Green, c.Blue, alpha}; }

struct GifCase {
  const char* name;
  GifSpec spec;
  ThumbSize size;
  int channels;
  // What the decoder hands on at (x, y) of the screen.
  std::function<std::vector<int>(int, int)> pixel;
};

std::vector<GifCase> Cases() {
  const auto diagonal = [](int x, int y) { return (x + y) % 4; };
  return {
      {"a frame covering the screen, in the global palette",
       {12, 8, kFour, {{0, 0, 12, 8, false, {}, -1, diagonal}}},
       {12, 8},
       3,
       [](int x, int y) { return Rgb(kFour[(x + y) % 4]); }},
      {"its own palette before the global one",
       {12, 8, kFour, {{0, 0, 12, 8, false, kOtherFour, -1, diagonal}}},
       {12, 8},
       3,
       [](int x, int y) { return Rgb(kOtherFour[(x + y) % 4]); }},
      {"a frame at an offset, the rest of the screen transparent",
       {12, 8, kFour, {{3, 2, 5, 4, false, {}, -1, diagonal}}},
       {12, 8},
       4,
       [](int x, int y) {
         const bool inside = x >= 3 && x < 8 && y >= 2 && y < 6;
         return inside ? Rgba(kFour[(x - 3 + y - 2) % 4], 255) : std::vector<int>{0, 0, 0, 0};
       }},
      {"the transparent index",
       {12, 8, kFour, {{0, 0, 12, 8, false, {}, 1, diagonal}}},
       {12, 8},
       4,
       [](int x, int y) { return Rgba(kFour[(x + y) % 4], (x + y) % 4 == 1 ? 0 : 255); }},
      // Rows of the frame whose index is their row's: any slip between the
      // passes shows.
      {"interlaced rows, at an offset",
       {9, 21, kFour, {{1, 1, 7, 19, true, {}, -1, [](int, int y) { return y % 4; }}}},
       {9, 21},
       4,
       [](int x, int y) {
         const bool inside = x >= 1 && x < 8 && y >= 1 && y < 20;
         return inside ? Rgba(kFour[(y - 1) % 4], 255) : std::vector<int>{0, 0, 0, 0};
       }},
      {"a frame reaching past the screen, cut to it",
       {4, 4, kFour, {{2, 1, 6, 5, false, {}, -1, diagonal}}},
       {4, 4},
       4,
       [](int x, int y) {
         return x >= 2 && y >= 1 ? Rgba(kFour[(x - 2 + y - 1) % 4], 255)
                                 : std::vector<int>{0, 0, 0, 0};
       }},
      {"an interlaced frame reaching past the screen, cut to it",
       {5, 6, kFour, {{1, 2, 7, 9, true, {}, -1, [](int x, int y) { return (x + 3 * y) % 4; }}}},
       {5, 6},
       4,
       [](int x, int y) {
         return x >= 1 && y >= 2 ? Rgba(kFour[(x - 1 + 3 * (y - 2)) % 4], 255)
                                 : std::vector<int>{0, 0, 0, 0};
       }},
      {"a frame wholly outside the screen: the screen left clear",
       {3, 2, kFour, {{3, 0, 2, 2, false, {}, -1, diagonal}}},
       {3, 2},
       4,
       [](int, int) {
         return std::vector<int>{0, 0, 0, 0};
       }},
  };
}

TEST(GifDecoder, TheFirstFrameOnItsScreen) {
  for (const GifCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = MakeGif(c.spec);
    const auto decoder = OpenGif(file);
    EXPECT_EQ(decoder->Size(), c.size);
    EXPECT_EQ(decoder->Orientation(), 1);
    const CollectingSink decoded = DecodeWith(*decoder);
    ASSERT_EQ(decoded.frame.width, c.size.width);
    ASSERT_EQ(decoded.frame.height, c.size.height);
    EXPECT_EQ(decoded.frame.channels, c.channels);
    EXPECT_EQ(decoded.frame.bits, 8);
    ASSERT_EQ(static_cast<int>(decoded.rows.size()), c.size.height);
    for (int y = 0; y < c.size.height; ++y) {
      for (int x = 0; x < c.size.width; ++x) {
        ASSERT_EQ(decoded.At(x, y), c.pixel(x, y)) << "at " << x << ", " << y;
      }
    }
    // A second decode reads the file again and gives the same.
    EXPECT_EQ(DecodeWith(*decoder).rows, decoded.rows);
  }
}

// An animation's first frame, from a file whose every byte after that frame
// is damaged: nothing after the first frame is read.
TEST(GifDecoder, NothingAfterTheFirstFrameIsDecoded) {
  GifSpec spec{12, 8, kFour, {{0, 0, 12, 8, false, {}, -1, [](int, int) { return 2; }}}};
  const size_t first_frame_end = MakeGif(spec).size() - 1;  // before the trailer
  spec.frames.push_back({2, 2, 6, 4, false, kOtherFour, -1, [](int, int) { return 1; }});
  std::vector<uint8_t> animation = MakeGif(spec);
  for (size_t i = first_frame_end; i < animation.size(); ++i) animation[i] = 0xA5;
  const CollectingSink decoded = DecodeWith(*OpenGif(animation));
  EXPECT_EQ(decoded.frame.channels, 3);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) ASSERT_EQ(decoded.At(x, y), Rgb(kFour[2]));
  }
}

// Every cut before the first frame's data end fails as a GIF error; only the
// trailer may be missing.
TEST(GifDecoder, EveryTruncationFailsCleanly) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "in order");
    const std::vector<uint8_t> file =
        MakeGif({10, 9, kFour, {{1, 0, 8, 9, interlaced, kOtherFour, 2, [](int x, int y) {
                                   return (x * 3 + y) % 4;
                                 }}}});
    test::ExpectEveryCutFails(file, file.size() - 1, "GIF エラー: ",
                              [](std::span<const uint8_t> b) { return OpenGif(b); });
  }
}

// Rows past the last the sink wants are not read: a noisy picture cut at
// two thirds of its file still gives its first rows.
TEST(GifDecoder, StopsReadingAtTheSinksEnd) {
  const std::vector<uint8_t> whole = MakeGif(
      {200, 90, kFour, {{0, 0, 200, 90, false, {}, -1, [](int x, int y) {
                           return static_cast<int>((x * 7919u + y * 104729u) * 2654435761u >> 30);
                         }}}});
  const CollectingSink full = DecodeWith(*OpenGif(whole));
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + whole.size() * 2 / 3);
  const auto decoder = OpenGif(cut);
  CollectingSink first_rows(0, 4);
  decoder->Decode(decoder->Size(), first_rows);
  ASSERT_EQ(first_rows.rows.size(), 4u);
  for (int y = 0; y < 4; ++y) EXPECT_EQ(first_rows.rows[y], full.rows[y]) << "row " << y;
  EXPECT_EQ(PictureErrorOf([&] { DecodeWith(*decoder); }).rfind("GIF エラー: ", 0), 0u);
}

// The screen as the sink is handed it, 4 bytes a pixel, and an interlaced
// frame's indices count against the limit.
TEST(GifDecoder, TheMemoryLimitCountsTheScreen) {
  const auto one_pixel_on = [](int width, int height, bool interlaced) {
    return MakeGif(
        {width, height, kFour, {{0, 0, 1, 1, interlaced, {}, -1, [](int, int) { return 0; }}}});
  };
  const std::vector<uint8_t> plain = one_pixel_on(100, 50, false);
  const std::vector<uint8_t> interlaced = one_pixel_on(100, 50, true);
  {
    const test::DecoderMemoryLimitGuard limit(100 * 50 * 4);
    EXPECT_EQ(DecodeWith(*OpenGif(plain)).rows.size(), 50u);
    EXPECT_EQ(PictureErrorOf([&] { OpenGif(interlaced); }),
              "GIF エラー: a screen of 100 x 50 pixels needs more memory than the decoder memory "
              "limit of 20000 bytes");
  }
  const test::DecoderMemoryLimitGuard limit(100 * 50 * 4 - 1);
  EXPECT_NE(PictureErrorOf([&] { OpenGif(plain); }), "");
  // A screen of 65535 x 65535 under the default limit.
  const test::DecoderMemoryLimitGuard normal(size_t{1} << 30);
  EXPECT_EQ(PictureErrorOf([&] { OpenGif(one_pixel_on(65535, 65535, false)); }),
            "GIF エラー: a screen of 65535 x 65535 pixels needs more memory than the decoder "
            "memory limit of 1073741824 bytes");
}

TEST(GifDecoder, RefusesWhatIsNoGifOrHasNoColours) {
  EXPECT_EQ(PictureErrorOf([] { OpenGif({}); }), "GIF エラー: Failed to read from given file");
  const std::string words = "not a picture at all";
  const std::vector<uint8_t> text(words.begin(), words.end());
  EXPECT_EQ(PictureErrorOf([&] { OpenGif(text); }), "GIF エラー: Data is not in GIF format");
  // A screen and a frame, neither with a colour table.
  const std::vector<uint8_t> colourless = {'G', 'I', 'F', '8', '9', 'a',  1, 0, 1,  0,
                                           0,   0,   0,   ',', 0,   0,    0, 0, 1,  0,
                                           1,   0,   0,   2,   2,   0x4C, 1, 0, ';'};
  EXPECT_EQ(PictureErrorOf([&] { OpenGif(colourless); }),
            "GIF エラー: the first frame has no colour table");
}

TEST(GifDecoder, SniffedByItsSignature) {
  const std::vector<uint8_t> file =
      MakeGif({2, 2, kFour, {{0, 0, 2, 2, false, {}, -1, [](int, int) { return 0; }}}});
  EXPECT_EQ(test::SniffedName(file), "GIF");
  for (const char* head : {"GIF87a", "GIF89a"}) {
    EXPECT_EQ(test::SniffedName({reinterpret_cast<const uint8_t*>(head), 6}), "GIF") << head;
  }
  for (const char* head : {"GIF88a", "GIF8", "gif89a"}) {
    EXPECT_EQ(test::SniffedName({reinterpret_cast<const uint8_t*>(head), std::strlen(head)}), "")
        << head;
  }
}

}  // namespace
}  // namespace pixlette
