/*
 * Names a format from a file's leading bytes by trying signatures in turn and returning words for
 * the first that fits. ForeignFormat drives the tests: At compares fixed signatures, while
 * IsoMedia, Markup and PlainText look closer and answer nullopt when the bytes are not theirs. The
 * order matters, because later tests accept bytes that earlier ones name more closely. FirstBytes
 * stands apart and only spells bytes in hexadecimal.
 */
#include "core/foreign_formats.h"

#include <algorithm>
#include <string_view>

#include "core/text.h"

namespace pixlette {
namespace {

// The length check comes first, so a short head answers false and std::equal stays within it. The
// cast matters where char is signed: '\xFF' would be -1 and never equal the byte 255.
bool At(std::span<const uint8_t> head, size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), head.begin() + static_cast<ptrdiff_t>(offset),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

std::string_view Text(std::span<const uint8_t> head) {
  return {reinterpret_cast<const char*>(head.data()), head.size()};
}

bool Holds(std::span<const uint8_t> head, std::string_view needle) {
  return Text(head).find(needle) != std::string_view::npos;
}

// An ISO base media file's brand (a video, a camera's RAW): the ftyp box's
// major brand and its compatible ones. HEIF and AVIF are a decoder's, and
// never come here.
std::optional<Words> IsoMedia(std::span<const uint8_t> head) {
  // A match at offset 4 proves only eight bytes; the brand fills bytes 8 to 11, so a whole one
  // needs twelve.
  if (!At(head, 4, "ftyp") || head.size() < 12) return std::nullopt;
  const std::string_view brand = Text(head).substr(8, 4);
  if (brand == "crx ") return Words("a camera's RAW photo (%s)", {"Canon CR3"});
  if (brand == "qt  ") return Words("a video (%s)", {"QuickTime"});
  if (brand == "M4A " || brand == "M4B ") return Words("a sound (%s)", {"MPEG-4 audio"});
  if (brand.starts_with("3g")) return Words("a video (%s)", {"3GPP"});
  for (std::string_view video : {"isom", "iso2", "iso4", "iso5", "iso6", "mp41", "mp42", "avc1",
                                 "M4V ", "MSNV", "dash", "XAVC", "mmp4"}) {
    if (brand == video) return Words("a video (%s)", {"MP4"});
  }
  return Words("a file of the ISO media format (brand %s)", {std::string(brand)});
}

// Markup: what an XML or HTML text is, by the elements its head shows.
std::optional<Words> Markup(std::span<const uint8_t> head) {
  const std::string_view text = Text(head);
  size_t start = 0;
  if (text.starts_with("\xEF\xBB\xBF")) start = 3;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' ||
                                 text[start] == '\n')) {
    ++start;
  }
  // Holds searches the whole head, so without this test a text that merely mentions "<svg" further
  // on would be called a drawing.
  if (start >= text.size() || text[start] != '<') return std::nullopt;
  if (Holds(head, "<x:xmpmeta") || Holds(head, "<?xpacket")) {
    return Words("an XMP sidecar (a photo's metadata, no picture)");
  }
  if (Holds(head, "<svg")) return Words("an SVG drawing");
  if (Holds(head, "<!DOCTYPE plist") || Holds(head, "<plist")) {
    return Words("a property list (an iPhone's .AAE edit, for one)");
  }
  if (Holds(head, "<html") || Holds(head, "<HTML") || Holds(head, "<!DOCTYPE html") ||
      Holds(head, "<!doctype html")) {
    return Words("a web page (HTML)");
  }
  // Tested last, since an SVG drawing or a property list may open with the same declaration.
  if (text.substr(start).starts_with("<?xml")) return Words("an XML document");
  return std::nullopt;
}

// Text: the head is printable ASCII or UTF-8 with line breaks and tabs, and
// holds no NUL. Its first line, cut to 24 characters, is shown.
std::optional<Words> PlainText(std::span<const uint8_t> head) {
  if (head.empty()) return std::nullopt;
  const std::string_view text = Text(head);
  size_t i = 0;
  for (; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8SequenceLength(text, i);
    // In a head cut at 4,096 bytes, a three-byte character starting at offset 4,094 has two bytes
    // left: 2 < 4 ends the scan and the text is accepted.
    if (c >= 0x80 && length == 1) {
      // A sequence cut by the head's end is still text; any other stray
      // byte is not.
      if (text.size() - i < 4) break;
      return std::nullopt;
    }
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return std::nullopt;
    if (c == 0x7F) return std::nullopt;
    i += length;
  }
  std::string first(text.substr(0, std::min(text.find_first_of("\r\n"), text.size())));
  size_t cut = 0;
  // Counts characters but moves cut by bytes, so no UTF-8 sequence is split: 30 ASCII letters stop
  // at cut 24, 30 two-byte letters at cut 48.
  for (int characters = 0; cut < first.size() && characters < 24; ++characters) {
    cut += Utf8SequenceLength(first, cut);
  }
  if (cut < first.size()) first = first.substr(0, cut) + "...";
  return Words("text beginning \"%s\"", {first});
}

}  // namespace

std::optional<Words> ForeignFormat(std::span<const uint8_t> head) {
  // What the bytes are shows in their first few thousand.
  head = head.first(std::min<size_t>(head.size(), 4096));
  if (At(head, 0, "II*\0") || At(head, 0, "MM\0*") || At(head, 0, "II+\0") ||
      At(head, 0, "MM\0+")) {
    // A CR2 file opens with a TIFF header, so it has to be told apart before the general answer
    // below.
    if (At(head, 8, "CR\x02")) return Words("a camera's RAW photo (%s)", {"Canon CR2"});
    return Words("a TIFF picture (or a camera's RAW photo, which TIFF holds)");
  }
  if (At(head, 0, "IIRO") || At(head, 0, "IIRS")) {
    return Words("a camera's RAW photo (%s)", {"Olympus ORF"});
  }
  if (At(head, 0, "IIU\0")) return Words("a camera's RAW photo (%s)", {"Panasonic RW2"});
  if (At(head, 0, "FUJIFILMCCD-RAW")) return Words("a camera's RAW photo (%s)", {"Fujifilm RAF"});
  if (At(head, 0, "GIF87a") || At(head, 0, "GIF89a")) return Words("a GIF picture");
  // Two letters alone would also match a text beginning "BM", so the header's four reserved zero
  // bytes are asked for too.
  if (At(head, 0, "BM") && At(head, 6, std::string_view("\0\0\0\0", 4))) {
    return Words("a BMP picture");
  }
  // Bytes 4 and 5 hold the number of images, which must not be zero. They are added as int, so 1 +
  // 255 gives 256 and does not wrap to 0.
  if (At(head, 0, std::string_view("\0\0\1\0", 4)) && head.size() >= 6 && head[4] + head[5] != 0) {
    return Words("an icon (ICO)");
  }
  if (At(head, 0, "%PDF-")) return Words("a PDF document");
  if (At(head, 0, "%!PS") || At(head, 0, "\xC5\xD0\xD3\xC6")) return Words("a PostScript document");
  if (At(head, 0, "8BPS")) return Words("a Photoshop document (PSD)");
  if (At(head, 0, "\xFF\x0A") || At(head, 0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12))) {
    return Words("a JPEG XL picture");
  }
  if (At(head, 0, std::string_view("\0\0\0\x0CjP  \r\n\x87\n", 12)) ||
      At(head, 0, "\xFF\x4F\xFF\x51")) {
    return Words("a JPEG 2000 picture");
  }
  if (At(head, 0, "RIFF") && At(head, 8, "AVI ")) return Words("a video (%s)", {"AVI"});
  if (At(head, 0, "RIFF") && At(head, 8, "WAVE")) return Words("a sound (%s)", {"WAV"});
  if (At(head, 0, "\x1A\x45\xDF\xA3")) return Words("a video (%s)", {"Matroska, WebM"});
  // MPEG transport packets are 188 bytes long and each starts with 0x47, the letter "G"; the
  // second one, at offset 188, keeps out a text that just begins with that letter.
  if (At(head, 0, std::string_view("\0\0\1\xBA", 4)) ||
      (head.size() > 188 && head[0] == 0x47 && head[188] == 0x47)) {
    return Words("a video (%s)", {"MPEG"});
  }
  if (At(head, 0, "ID3") || At(head, 0, "\xFF\xFB") || At(head, 0, "\xFF\xF3")) {
    return Words("a sound (%s)", {"MP3"});
  }
  if (std::optional<Words> media = IsoMedia(head)) return media;
  if (At(head, 0, "PK\x03\x04")) return Words("a ZIP archive");
  if (At(head, 0, "\x1F\x8B")) return Words("a gzip archive");
  if (At(head, 0, "7z\xBC\xAF\x27\x1C")) return Words("a 7-Zip archive");
  if (std::optional<Words> markup = Markup(head)) return markup;
  // Comes last because PostScript or markup can be printable throughout and would be reported only
  // by its first line.
  return PlainText(head);
}

// Each byte gives its high four bits, then its low four: 0x6e becomes "6e". A head shorter than
// count is written whole.
std::string FirstBytes(std::span<const uint8_t> head, size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < std::min(count, head.size()); ++i) {
    if (i > 0) out += ' ';
    out += kHex[head[i] >> 4];
    out += kHex[head[i] & 0xF];
  }
  return out;
}

}  // namespace pixlette
