/*
 * Checks the arithmetic that scales a picture into a thumbnail box, cuts its centre to the box's
 * aspect, and judges the text typed for the box's two sides. Scaling and cutting are each tested
 * twice: a table of worked values pins the rounding, and a sweep over many sizes checks the bounds
 * that must hold between them. For the typed text, a number out of range gives back a reset, while
 * text that is no integer raises EConvertError. The tests share no state.
 */
#include "thumbnail/geometry.h"

#include <gtest/gtest.h>

#include "core/errors.h"

namespace pixlette {
namespace {

// The max_ pair is the box and the other pair the picture.
struct Fit {
  int32_t max_width, max_height, width, height;
  ThumbSize expected;
  const char* path;
};

TEST(FitToBox, WorkedValues) {
  // A 640 x 480 picture in a 200 x 100 box would be 200 x 150, which is too high, so the height
  // becomes 100 and the width 100 * 640 / 480 = 133.3, cut to 133. Fractions are dropped, not
  // rounded: 266.7 gives 266, and a very thin picture may end with a side of 0.
  const Fit cases[] = {
      {128, 128, 640, 480, {128, 96}, "landscape"},
      {128, 128, 480, 640, {96, 128}, "portrait"},
      {128, 100, 500, 500, {100, 100}, "square takes the portrait path"},
      {200, 100, 640, 480, {133, 100}, "landscape, then height correction"},
      {100, 300, 480, 640, {100, 133}, "portrait, then width correction"},
      {128, 128, 64, 48, {128, 96}, "enlarged"},
      {400, 300, 3000, 2000, {400, 266}, "landscape, truncated"},
      {300, 300, 1000, 999, {300, 299}, "landscape"},
      {128, 128, 1000, 5, {128, 0}, "height truncates to 0"},
      {400, 300, 1, 1000, {0, 300}, "width truncates to 0"},
      {400, 300, 65535, 65535, {300, 300}, "largest JPEG frame"},
      {1, 1, 65535, 1, {1, 0}, "smallest box"},
  };
  for (const auto& c : cases) {
    const ThumbSize got = FitToBox(c.max_width, c.max_height, c.width, c.height);
    EXPECT_EQ(got, c.expected) << c.max_width << "x" << c.max_height << " box, " << c.width << "x"
                               << c.height << " (" << c.path << "): got " << got.width << "x"
                               << got.height;
  }
}

TEST(FitToBox, NeverLeavesTheBox) {
  for (int32_t w : {1, 2, 3, 7, 99, 100, 101, 333, 640, 4000, 65535}) {
    for (int32_t h : {1, 2, 5, 99, 100, 101, 480, 2999, 65535}) {
      for (auto [mw, mh] : {std::pair{128, 128}, {400, 300}, {1, 1}, {37, 300}, {400, 1}}) {
        // No lower bound is checked below, because a derived side may truncate to 0: 1 x 65535 in
        // a 128 x 128 box gives 0 x 128.
        const ThumbSize got = FitToBox(mw, mh, w, h);
        EXPECT_LE(got.width, mw) << w << "x" << h << " in " << mw << "x" << mh;
        EXPECT_LE(got.height, mh) << w << "x" << h << " in " << mw << "x" << mh;
        // One side touches the box.
        EXPECT_TRUE(got.width == mw || got.height == mh)
            << w << "x" << h << " in " << mw << "x" << mh;
      }
    }
  }
}

// Without a width or a height there is no aspect to scale by, so a zero on either side gives the
// default size.
TEST(FitToBox, PictureWithoutPixelsHasNoSize) {
  EXPECT_EQ(FitToBox(128, 128, 0, 480), ThumbSize{});
  EXPECT_EQ(FitToBox(128, 128, 640, 0), ThumbSize{});
}

// What each field does with a text: true when it shows its notice and puts
// its bound back in.
struct SizeCase {
  const char* text;
  bool width_resets;
  bool height_resets;
};

TEST(SizeFields, AcceptOrResetLikeTheFields) {
  // Both fields start at 1; the width ends at 400 and the height at 300, so 301 to 400 resets the
  // height alone. "$" marks hexadecimal: $190 is 256 + 144 = 400. $FFFFFFFF wraps to a signed
  // 32-bit -1 and is reset as too small instead of raising.
  const SizeCase cases[] = {
      {"0", true, true},           // zero gets the upper bound, not 1
      {"-5", true, true},          //
      {"1", false, false},         //
      {"5", false, false},         // typing 5, 50, 500 digit by digit
      {"50", false, false},        //
      {"500", true, true},         //
      {"128", false, false},       //
      {"300", false, false},       //
      {"301", false, true},        //
      {"400", false, true},        //
      {"401", true, true},         //
      {" 12", false, false},       // a leading blank is allowed
      {"$FF", false, false},       // 255
      {"$190", false, true},       // 400
      {"$191", true, true},        // 401
      {"$FFFFFFFF", true, true},   // -1
      {"2147483647", true, true},  //
  };
  // The same reset is expected below the range and above it: the upper bound, as text and as
  // number.
  const SizeFieldReset width_reset{"Widthは400まで指定できます。", "400", 400};
  const SizeFieldReset height_reset{"Heightは300まで指定できます。", "300", 300};
  for (const auto& c : cases) {
    const auto x = CheckSizeX(c.text);
    const auto y = CheckSizeY(c.text);
    EXPECT_EQ(x.has_value(), c.width_resets) << "txtSizeX '" << c.text << "'";
    EXPECT_EQ(y.has_value(), c.height_resets) << "txtSizeY '" << c.text << "'";
    // The check above does not stop the test when it fails, so an empty optional must not be
    // dereferenced here.
    if (x) {
      EXPECT_EQ(*x, width_reset) << "txtSizeX '" << c.text << "'";
    }
    if (y) {
      EXPECT_EQ(*y, height_reset) << "txtSizeY '" << c.text << "'";
    }
  }
}

// A blank is allowed in front, as " 12" shows above, but not behind and not alone. The message
// quotes the text untrimmed.
TEST(SizeFields, TextThatIsNotAnIntegerRaisesWithTheWholeText) {
  for (const char* text : {"", "12 ", "1a", "12.5", " "}) {
    for (auto check : {&CheckSizeX, &CheckSizeY}) {
      try {
        check(text);
        ADD_FAILURE() << "accepted '" << text << "'";
      } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), std::string("'") + text + "' は整数ではありません");
      }
    }
  }
}

TEST(CentreCrop, CutsTheCentreToTheBoxsAspect) {
  // One side is kept whole and the other cut. For 160 x 90 from 1000 x 1000 the height is 1000 *
  // 90 / 160 = 562.5, rounded to 563, and y is 437 / 2 = 218, rounded down. A cut that rounds to
  // 0, like 5 / 400, is raised to 1.
  const struct {
    int32_t box_width, box_height, width, height;
    PixelRect expected;
    const char* what;
  } cases[] = {
      {128, 128, 640, 480, {80, 0, 480, 480}, "landscape into a square"},
      {128, 128, 480, 640, {0, 80, 480, 480}, "portrait into a square"},
      {160, 90, 1000, 1000, {0, 218, 1000, 563}, "square into 16:9, 562.5 rounds up"},
      {128, 96, 640, 480, {0, 0, 640, 480}, "the same aspect: nothing cut"},
      {100, 100, 7, 4, {1, 0, 4, 4}, "odd pixel over on the right"},
      {128, 128, 1000, 5, {497, 0, 5, 5}, "thin: a square of its height"},
      {400, 1, 5, 1000, {0, 499, 5, 1}, "cut to less than a pixel keeps one"},
      {1, 1, 1, 1, {0, 0, 1, 1}, "one pixel"},
      {300, 400, 65535, 65535, {8192, 0, 49151, 65535}, "largest frame"},
  };
  for (const auto& c : cases) {
    const PixelRect got = CentreCrop(c.box_width, c.box_height, c.width, c.height);
    EXPECT_EQ(got, c.expected) << c.what << ": got " << got.x << "," << got.y << " " << got.width
                               << "x" << got.height;
  }
}

TEST(CentreCrop, StaysInsideThePictureAndCentred) {
  for (int32_t w : {1, 2, 3, 99, 640, 4000, 65535}) {
    for (int32_t h : {1, 2, 5, 480, 3000, 65535}) {
      for (const auto& [bw, bh] : {std::pair{128, 128}, {400, 300}, {1, 300}, {400, 1}}) {
        const PixelRect r = CentreCrop(bw, bh, w, h);
        // Unlike FitToBox, a crop may not shrink to nothing, however thin the picture or the box.
        ASSERT_GE(r.width, 1);
        ASSERT_GE(r.height, 1);
        // Cutting both sides would throw away more of the picture than the aspect calls for.
        ASSERT_TRUE(r.width == w || r.height == h) << w << "x" << h;
        ASSERT_LE(r.x + r.width, w);
        ASSERT_LE(r.y + r.height, h);
        // Compares the right margin with the left one. They may differ by the one pixel that
        // cannot be halved: 4 out of 7 leaves 1 and 2.
        ASSERT_LE(std::abs((w - r.width - r.x) - r.x), 1) << w << "x" << h;
        ASSERT_LE(std::abs((h - r.height - r.y) - r.y), 1) << w << "x" << h;
      }
    }
  }
}

}  // namespace
}  // namespace pixlette
