// What a file no decoder takes is named from its first bytes.
#include "core/foreign_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/core/test_support.h"

namespace pixlette {
namespace {

// Going through the string's iterators carries its full length over, so zero bytes inside a head
// survive.
std::vector<uint8_t> Head(const std::string& bytes) { return {bytes.begin(), bytes.end()}; }

// The words as one line: the text with its details after it.
std::string Described(const std::optional<Words>& words) {
  // An empty optional becomes "(none)", while words with a null text become "", so the two
  // outcomes stay apart in a failed comparison.
  if (!words) return "(none)";
  std::string text = words->text ? words->text : "";
  // Details are appended, not put in place of "%s", so a case checks the pattern and its detail
  // separately: "a video (%s) | AVI".
  for (const std::string& detail : words->details) text += " | " + detail;
  return text;
}

TEST(ForeignFormat, NamesWhatTheFirstBytesAre) {
  using namespace std::string_literals;
  struct Case {
    std::string head;
    std::string named;
  };
  // The s suffix keeps the zeros: as a plain C string, "II*\0..." would end after three bytes.
  // Literals are split before "ftyp" because "f" is a hex digit and would be drawn into the escape
  // "\x18". Some heads share a beginning and differ later: the CR2 row opens like the first TIFF
  // row, with "CR" at offset 8.
  const Case cases[] = {
      {"II*\0\x08\0\0\0"s, "a TIFF picture (or a camera's RAW photo, which TIFF holds)"},
      {"MM\0*\0\0\0\x08"s, "a TIFF picture (or a camera's RAW photo, which TIFF holds)"},
      {"II*\0\x10\0\0\0CR\x02\0"s, "a camera's RAW photo (%s) | Canon CR2"},
      {"\0\0\0\x18" "ftypcrx \0\0\0\x01"s, "a camera's RAW photo (%s) | Canon CR3"},
      {"FUJIFILMCCD-RAW 0201"s, "a camera's RAW photo (%s) | Fujifilm RAF"},
      {"GIF89a\x01\0\x01\0"s, "a GIF picture"},
      {"BM\x36\0\0\0\0\0\0\0"s, "a BMP picture"},
      {"\0\0\1\0\1\0\x10\x10"s, "an icon (ICO)"},
      {"%PDF-1.7\n"s, "a PDF document"},
      {"8BPS\0\x01"s, "a Photoshop document (PSD)"},
      {"\xFF\x0A\xFA\x7F"s, "a JPEG XL picture"},
      {"\0\0\0\x0CJXL \r\n\x87\n\0\0\0\x14"s, "a JPEG XL picture"},
      {"\0\0\0\x14" "ftypqt  \0\0\0\0"s, "a video (%s) | QuickTime"},
      {"\0\0\0\x20" "ftypisom\0\0\x02\0"s, "a video (%s) | MP4"},
      {"\0\0\0\x1C" "ftyp3gp4\0\0\0\0"s, "a video (%s) | 3GPP"},
      {"RIFF\x24\0\0\0AVI LIST"s, "a video (%s) | AVI"},
      {"\x1A\x45\xDF\xA3\x9F"s, "a video (%s) | Matroska, WebM"},
      {"PK\x03\x04\x14\0"s, "a ZIP archive"},
      {"<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta"s,
       "an XMP sidecar (a photo's metadata, no picture)"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC"s,
       "a property list (an iPhone's .AAE edit, for one)"},
      {"\n  <svg xmlns=\"http://www.w3.org/2000/svg\">"s, "an SVG drawing"},
      {"<!DOCTYPE html>\n<html>"s, "a web page (HTML)"},
      {"<?xml version=\"1.0\"?><data/>"s, "an XML document"},
      // Text shows its first line, cut to 24 characters.
      {"not a JPEG image"s, "text beginning \"%s\" | not a JPEG image"},
      {"a rather long first line of some notes\nsecond"s,
       "text beginning \"%s\" | a rather long first line..."},
      {"写真のメモ\n"s, "text beginning \"%s\" | 写真のメモ"},
      // Bytes of nothing known.
      {"\x00\x01\x02\x03\xFE\xFD"s, "(none)"},
      {""s, "(none)"},
      {"BM but not a bitmap"s, "text beginning \"%s\" | BM but not a bitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row.
    EXPECT_EQ(Described(ForeignFormat(Head(c.head))), c.named);
  }
}

TEST(ForeignFormat, FirstBytesInHexadecimal) {
  // The explicit length 10 is needed as the literal starts with a zero byte. Without a count
  // argument, eight of the ten bytes are shown, so the final "lo" is dropped.
  EXPECT_EQ(FirstBytes(Head(std::string("\x00\x01\xAB\xff hello", 10))), "00 01 ab ff 20 68 65 6c");
  // Input shorter than the count is neither padded nor followed by a space.
  EXPECT_EQ(FirstBytes(Head("ab"), 8), "61 62");
  EXPECT_EQ(FirstBytes({}), "");
}

}  // namespace
}  // namespace pixlette
