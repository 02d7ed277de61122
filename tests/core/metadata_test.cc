#include "thumbnail/thumbnail_metadata.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "metadata/exif.h"
#include "tests/core/formats_test_support.h"
#include "tests/core/jpeg_test_support.h"
#include "tests/core/test_support.h"
#include "thumbnail/make_thumbnail.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::DataFile;
using test::ReadFile;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kOrientation = 0x0112;

// The thumbnail pixlette-batch makes of the original, in a 128 x 128 box.
PreparedThumbnail Made(const fs::path& original, MetadataPolicy policy, bool auto_orient,
                       bool to_srgb = false) {
  const test::TempDir out;
  DrawOptions draw;
  draw.to_srgb = to_srgb;
  PreparedThumbnail made =
      PrepareThumbnail({original.string(), (out.Path() / "t.jpg").string()}, ThumbSize{128, 128},
                       EncodeChoices{80, &kJpegOutput, policy}, false, auto_orient, draw,
                       PictureReading::kByContent);
  EXPECT_FALSE(made.load_error || made.error) << original;
  return made;
}

ExifTree ExifOf(const MetadataBlocks& blocks) {
  const std::optional<ExifTree> tree =
      ReadExif(reinterpret_cast<const uint8_t*>(blocks.exif.data()), blocks.exif.size());
  EXPECT_TRUE(tree && !tree->damaged);
  return tree.value_or(ExifTree{});
}

std::optional<uint32_t> Number(const ExifTree& tree, const std::vector<ExifEntry>& directory,
                               uint16_t tag) {
  const ExifEntry* entry = FindExifEntry(directory, tag);
  return entry ? ExifNumber(*entry, tree.big_endian) : std::nullopt;
}

// The next-IFD field after IFD0: where IFD1 would be.
uint32_t NextAfterIfd0(const std::string& block) {
  const auto* p = reinterpret_cast<const uint8_t*>(block.data());
  const bool be = p[0] == 'M';
  auto u16 = [&](size_t at) { return be ? p[at] << 8 | p[at + 1] : p[at + 1] << 8 | p[at]; };
  const size_t at = 8 + 2 + 12 * static_cast<size_t>(u16(8));
  return static_cast<uint32_t>(u16(be ? at + 2 : at)) | static_cast<uint32_t>(u16(be ? at : at + 2))
                                                            << 16;
}

// The fixtures: a 160 x 120 photograph of orientation 6 whose EXIF holds
// camera fields, copyright and artist, GPS, a maker note, serial numbers, a
// unique id and an embedded thumbnail, beside XMP, IPTC and an Adobe RGB
// profile (tests/data/make-metadata-fixtures.py), in both byte orders.
TEST(ThumbnailMetadata, EachPolicyOverBothByteOrders) {
  struct Case {
    const char* what;
    MetadataPolicy policy;
    bool auto_orient, to_srgb;
    uint32_t orientation;  // 0: no EXIF at all
    bool private_fields, xmp, iptc, icc;
  };
  const Case cases[] = {
      {"none", MetadataPolicy::kNone, false, false, 0, false, false, false, false},
      {"keep", MetadataPolicy::kKeep, false, false, 6, true, true, true, true},
      {"keep upright", MetadataPolicy::kKeep, true, false, 1, true, true, true, true},
      {"keep in sRGB", MetadataPolicy::kKeep, false, true, 6, true, true, true, false},
      {"public", MetadataPolicy::kPublic, false, false, 6, false, false, false, false},
      {"public upright", MetadataPolicy::kPublic, true, true, 1, false, false, false, false},
  };
  for (const char* fixture : {"metadata_ii.jpg", "metadata_mm.jpg"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(fixture) + " " + c.what);
      const PreparedThumbnail made = Made(DataFile(fixture), c.policy, c.auto_orient, c.to_srgb);
      EXPECT_EQ(made.metadata_notice, "");
      const MetadataBlocks blocks = ReadOriginalMetadata(kJpegInput, made.bytes);
      EXPECT_EQ(!blocks.xmp.empty(), c.xmp);
      EXPECT_EQ(!blocks.iptc.empty(), c.iptc);
      EXPECT_EQ(!blocks.icc.empty(), c.icc);
      if (c.orientation == 0) {
        EXPECT_TRUE(blocks.Empty());
        continue;
      }
      const ExifTree tree = ExifOf(blocks);
      EXPECT_EQ(tree.big_endian, fixture == std::string("metadata_mm.jpg"));
      EXPECT_EQ(Number(tree, tree.ifd0, kOrientation), c.orientation);
      EXPECT_EQ(NextAfterIfd0(blocks.exif), 0u) << "no IFD1, no embedded thumbnail";
      const uint32_t width = c.auto_orient ? 96 : 128, height = c.auto_orient ? 128 : 96;
      EXPECT_EQ(made.encoded.width, static_cast<int32_t>(width));
      EXPECT_EQ(Number(tree, tree.exif, 0xA002), width);
      EXPECT_EQ(Number(tree, tree.exif, 0xA003), height);
      for (uint16_t tag : {0x010F, 0x0110, 0x013B, 0x8298}) {
        EXPECT_TRUE(FindExifEntry(tree.ifd0, tag)) << std::hex << tag;
      }
      for (uint16_t tag : {0x829A, 0x829D, 0x8827, 0x9003, 0x920A, 0xA434}) {
        EXPECT_TRUE(FindExifEntry(tree.exif, tag)) << std::hex << tag;
      }
      EXPECT_EQ(!tree.gps.empty(), c.private_fields);
      EXPECT_EQ(!tree.interop.empty(), c.private_fields);
      EXPECT_EQ(FindExifEntry(tree.ifd0, 0x0131) != nullptr, c.private_fields) << "software";
      for (uint16_t tag : {0x927C, 0xA420, 0xA431, 0xA435}) {  // maker note, id, serials
        EXPECT_EQ(FindExifEntry(tree.exif, tag) != nullptr, c.private_fields) << std::hex << tag;
      }
      if (c.xmp) {
        EXPECT_NE(
            blocks.xmp.find(c.auto_orient ? "tiff:Orientation=\"1\"" : "tiff:Orientation=\"6\""),
            std::string::npos);
        EXPECT_NE(blocks.xmp.find("exif:PixelXDimension=\"" + std::to_string(width) + "\""),
                  std::string::npos);
        EXPECT_NE(blocks.xmp.find("<exif:PixelYDimension>" + std::to_string(height) + "<"),
                  std::string::npos);
      }
      if (c.iptc) {
        // Only the IPTC resource of the two, its city among its datasets.
        EXPECT_EQ(blocks.iptc.substr(0, 6), std::string("8BIM\x04\x04", 6));
        EXPECT_EQ(blocks.iptc.find("8BIM", 4), std::string::npos);
        EXPECT_NE(blocks.iptc.find("Chiyoda"), std::string::npos);
      }
    }
  }
}

// The segments after JFIF's APP0, in the order readers expect them.
TEST(ThumbnailMetadata, SegmentsFollowTheJfifHeader) {
  const PreparedThumbnail made = Made(DataFile("metadata_ii.jpg"), MetadataPolicy::kKeep, false);
  std::vector<uint8_t> markers;
  for (const test::Segment& s : test::Segments(made.bytes)) markers.push_back(s.marker);
  ASSERT_GE(markers.size(), 7u);
  EXPECT_EQ(Bytes(markers.begin(), markers.begin() + 7),
            (Bytes{0xD8, 0xE0, 0xE1, 0xE1, 0xE2, 0xED, 0xDB}));
  EXPECT_EQ(ExifOrientation(made.bytes), 6);
}

// The tags exiftool finds in a file: "Group:Tag" to the value, as numbers.
std::map<std::string, std::string> ExiftoolTags(const Bytes& jpeg) {
  const test::TempDir dir;
  const fs::path file = dir.Path() / "t.jpg";
  test::WriteFile(file, std::string(jpeg.begin(), jpeg.end()));
  const std::string out = test::RunTool("exiftool -a -G1 -s -e -n " + test::ShellQuote(file));
  std::map<std::string, std::string> tags;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    const size_t group_end = line.find(']'), colon = line.find(" : ");
    if (line.empty() || line[0] != '[' || group_end == std::string::npos ||
        colon == std::string::npos) {
      continue;
    }
    std::string tag = line.substr(group_end + 1, colon - group_end - 1);
    tag.erase(0, tag.find_first_not_of(' '));
    tag.erase(tag.find_last_not_of(' ') + 1);
    tags[line.substr(1, group_end - 1) + ":" + tag] = line.substr(colon + 3);
  }
  return tags;
}

// A second reader: exiftool (Debian's libimage-exiftool-perl) reads the
// thumbnails as the policies mean them, and finds nothing amiss but the maker
// note it cannot know.
TEST(ThumbnailMetadata, ExiftoolReadsWhatEachPolicyCarries) {
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
  }
  for (const char* fixture : {"metadata_ii.jpg", "metadata_mm.jpg"}) {
    SCOPED_TRACE(fixture);
    auto keep = ExiftoolTags(Made(DataFile(fixture), MetadataPolicy::kKeep, true).bytes);
    EXPECT_EQ(keep["IFD0:Orientation"], "1");
    EXPECT_EQ(keep["XMP-tiff:Orientation"], "1");
    EXPECT_EQ(keep["ExifIFD:ExifImageWidth"], "96");
    EXPECT_EQ(keep["ExifIFD:ExifImageHeight"], "128");
    EXPECT_EQ(keep["IFD0:Copyright"], "(c) 2026 Hanako Yamada");
    EXPECT_EQ(keep["ExifIFD:SerialNumber"], "SN-BODY-998877");
    EXPECT_EQ(keep["GPS:GPSLatitudeRef"], "N");
    EXPECT_EQ(keep["IPTC:City"], "Chiyoda");
    EXPECT_EQ(keep["ICC_Profile:ProfileDescription"], "Compatible with Adobe RGB (1998)");
    EXPECT_EQ(keep["ExifTool:Warning"], "[minor] Unrecognized MakerNotes");
    EXPECT_EQ(keep.count("IFD1:ThumbnailImage") + keep.count("IFD1:ThumbnailOffset"), 0u);

    const auto published =
        ExiftoolTags(Made(DataFile(fixture), MetadataPolicy::kPublic, false).bytes);
    for (const char* tag : {"IFD0:Make", "IFD0:Model", "IFD0:Artist", "IFD0:Copyright",
                            "ExifIFD:DateTimeOriginal", "ExifIFD:ExposureTime", "ExifIFD:FNumber",
                            "ExifIFD:ISO", "ExifIFD:FocalLength", "ExifIFD:LensModel"}) {
      EXPECT_EQ(published.count(tag), 1u) << tag;
    }
    EXPECT_EQ(published.at("IFD0:Orientation"), "6");
    const std::string dropped[] = {"GPS:",
                                   "IFD1:",
                                   "XMP",
                                   "IPTC:",
                                   "ICC",
                                   "InteropIFD:",
                                   "ExifTool:Warning",
                                   "IFD0:Software",
                                   "ExifIFD:SerialNumber",
                                   "ExifIFD:LensSerialNumber",
                                   "ExifIFD:ImageUniqueID",
                                   "MakerNotes"};
    for (const auto& [tag, value] : published) {
      for (const std::string& prefix : dropped) {
        EXPECT_NE(tag.rfind(prefix, 0), 0u) << tag << " = " << value;
      }
    }
  }
}

// A photograph whose metadata segments are these, after SOI.
Bytes WithSegments(std::initializer_list<Bytes> segments) {
  Bytes file = test::Bytes(ReadFile(DataFile("baseline_420.jpg")));
  for (auto it = std::rbegin(segments); it != std::rend(segments); ++it) {
    file = test::SpliceAfterSoi(file, *it);
  }
  return file;
}

Bytes Segment(uint8_t marker, const std::string& body) {
  const size_t length = body.size() + 2;
  Bytes out = {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  // resize and copy rather than insert: g++ 12 warns wrongly on the insert.
  out.resize(4 + body.size());
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

Bytes Patched(Bytes block, size_t at, std::initializer_list<uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
  return block;
}

// The XMP of a gain-map JPEG (Ultra HDR, as phones and editors write it):
// the hdrgm properties and the Container directory announce a gain map the
// thumbnail does not hold, and go; so do a motion photo's video and
// extended XMP, which point into the original's bytes. Each goes with the
// blanks before it; every other byte of the packet stays (a comment too),
// whatever prefixes the namespaces are bound to.
constexpr const char* kGainMapXmp =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:Container=\"http://ns.google.com/photos/1.0/container/\"\n"
    "    xmlns:Item=\"http://ns.google.com/photos/1.0/container/item/\"\n"
    "    xmlns:gm='http://ns.adobe.com/hdr-gain-map/1.0/'\n"
    "    xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"\n"
    "    xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"\n"
    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
    "    gm:Version=\"1.0\" gm:GainMapMax=\"2.3\"\n"
    "    GCamera:MotionPhoto=\"1\" GCamera:MotionPhotoVersion=\"1\" GCamera:BurstID=\"b-7\"\n"
    "    xmpNote:HasExtendedXMP=\"6A0E3F\"\n"
    "    tiff:Orientation=\"6\">\n"
    "   <dc:creator><rdf:Seq><rdf:li>Hanako &lt;Yamada&gt;</rdf:li></rdf:Seq></dc:creator>\n"
    "   <gm:HDRCapacityMax><rdf:Seq><rdf:li>2.3</rdf:li></rdf:Seq></gm:HDRCapacityMax>\n"
    "   <Container:Directory>\n"
    "    <rdf:Seq>\n"
    "     <rdf:li rdf:parseType=\"Resource\">\n"
    "      <Container:Item Item:Semantic=\"Primary\" Item:Mime=\"image/jpeg\"/>\n"
    "     </rdf:li>\n"
    "     <rdf:li rdf:parseType=\"Resource\">\n"
    "      <Container:Item Item:Semantic=\"GainMap\" Item:Mime=\"image/jpeg\" "
    "Item:Length=\"25463\"/>\n"
    "     </rdf:li>\n"
    "    </rdf:Seq>\n"
    "   </Container:Directory>\n"
    "   <!-- <gm:Gamma>1</gm:Gamma> -->\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>";

TEST(ThumbnailMetadata, KeepDropsTheGainMapAndWhatPointsIntoTheOriginal) {
  MetadataBlocks original;
  original.xmp = kGainMapXmp;
  MetadataNotes notes;
  const MetadataBlocks kept =
      PolicyMetadata(original, MetadataPolicy::kKeep, {128, 96, true, false}, notes);
  EXPECT_TRUE(notes.Empty());
  EXPECT_EQ(
      kept.xmp,
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:GCamera=\"http://ns.google.com/photos/1.0/camera/\"\n"
      "    xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"\n"
      "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" GCamera:BurstID=\"b-7\"\n"
      "    tiff:Orientation=\"1\">\n"
      "   <dc:creator><rdf:Seq><rdf:li>Hanako &lt;Yamada&gt;</rdf:li></rdf:Seq></dc:creator>\n"
      "   \n"
      "   \n"
      "   <!-- <gm:Gamma>1</gm:Gamma> -->\n"
      "  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>");
  // A packet without any of it is kept byte for byte.
  original.xmp =
      "<x:xmpmeta><rdf:RDF><rdf:Description xmlns:dc=\"http://purl.org/dc/elements/"
      "1.1/\" dc:format=\"image/jpeg\"/></rdf:RDF></x:xmpmeta>";
  EXPECT_EQ(PolicyMetadata(original, MetadataPolicy::kKeep, {128, 96, false, false}, notes).xmp,
            original.xmp);
}

// A profile whose cicp tag says PQ or HLG describes samples the drawing
// tone-maps to sRGB: the thumbnail does not carry it. Another RGB profile is
// carried.
TEST(ThumbnailMetadata, KeepLeavesOutAnHdrProfile) {
  auto profile = [](bool hdr) {
    std::string icc(128, '\0');
    icc.replace(16, 4, "RGB ");
    icc += std::string("\0\0\0\1", 4);
    icc += std::string(hdr ? "cicp" : "wtpt") + std::string("\0\0\0\x90\0\0\0\x0c", 8);
    icc += std::string("cicp\0\0\0\0\x09\x10\0\1", 12);
    icc[3] = static_cast<char>(icc.size());
    return icc;
  };
  for (const bool hdr : {false, true}) {
    MetadataBlocks original;
    original.icc = profile(hdr);
    MetadataNotes notes;
    EXPECT_EQ(
        PolicyMetadata(original, MetadataPolicy::kKeep, {128, 96, false, false}, notes).icc.empty(),
        hdr);
  }
}

// The same through a JPEG original and its thumbnail, which exiftool reads
// as well-formed XMP.
TEST(ThumbnailMetadata, AGainMapJpegsThumbnailCarriesItsXmpWithoutTheGainMap) {
  const std::string xmp_id("http://ns.adobe.com/xap/1.0/\0", 29);
  const test::TempDir dir;
  const fs::path original = dir.Path() / "ultra_hdr.jpg";
  test::WriteFile(original, [&] {
    const Bytes jpeg = WithSegments({Segment(0xE1, xmp_id + kGainMapXmp)});
    return std::string(jpeg.begin(), jpeg.end());
  }());
  const PreparedThumbnail made = Made(original, MetadataPolicy::kKeep, false);
  const std::string xmp = ReadOriginalMetadata(kJpegInput, made.bytes).xmp;
  EXPECT_NE(xmp.find("<dc:creator>"), std::string::npos);
  for (const char* gone : {"hdr-gain-map", "gm:Version", "HDRCapacityMax", "Container",
                           "Item:", "MotionPhoto", "Extended"}) {
    EXPECT_EQ(xmp.find(gone), std::string::npos) << gone;
  }
  if (std::system("command -v exiftool >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "exiftool is not installed (libimage-exiftool-perl)";
  }
  const std::string original_bytes = ReadFile(original);
  // exiftool names the groups by the packet's prefixes (Debian 12's
  // exiftool), or the gain map's and the container's by names of its own
  // (Debian 13's: hdrgm, GContainer).
  const std::vector<std::vector<std::string>> gone = {
      {"XMP-gm:Version", "XMP-hdrgm:Version"},
      {"XMP-gm:HDRCapacityMax", "XMP-hdrgm:HDRCapacityMax"},
      {"XMP-Container:DirectoryItemLength", "XMP-GContainer:DirectoryItemLength"},
      {"XMP-GCamera:MotionPhoto"},
      {"XMP-xmpNote:HasExtendedXMP"}};
  auto count = [](const std::map<std::string, std::string>& tags,
                  const std::vector<std::string>& names) {
    size_t found = 0;
    for (const std::string& name : names) found += tags.count(name);
    return found;
  };
  auto before = ExiftoolTags(test::Bytes(original_bytes));
  for (const auto& tag : gone) EXPECT_EQ(count(before, tag), 1u) << tag.front();
  auto tags = ExiftoolTags(made.bytes);
  EXPECT_EQ(tags["XMP-dc:Creator"], "Hanako <Yamada>");
  EXPECT_EQ(tags["XMP-GCamera:BurstID"], "b-7");
  EXPECT_EQ(tags.count("ExifTool:Warning"), 0u) << tags["ExifTool:Warning"];
  for (const auto& [tag, value] : tags) {
    for (const char* group : {"XMP-gm:", "XMP-hdrgm:", "XMP-Container:", "XMP-GContainer:"}) {
      EXPECT_NE(tag.rfind(group, 0), 0u) << tag;
    }
  }
  for (const auto& tag : gone) EXPECT_EQ(count(tags, tag), 0u) << tag.front();
}

// Damaged metadata never fails the thumbnail: what cannot be read is left
// out, named once, and what can be read is still carried.
TEST(ThumbnailMetadata, DamagedBlocksAreLeftOutAndNamed) {
  using test::IfdEntry;
  using test::TiffBlock;
  const IfdEntry six{kOrientation, 3, 1, 6};
  const IfdEntry make_far{0x010F, 2, 20, 0xFFFF};  // its value past the block
  const IfdEntry exif_far{0x8769, 4, 1, 0xFFFF};   // the Exif directory past the block
  const IfdEntry exif_loop{0x8769, 4, 1, 8};       // IFD0 again (little-endian)
  const IfdEntry unknown_type{0x0131, 99, 1, 0};
  const IfdEntry huge_count{0x013B, 2, 0xFFFF, 0};  // 0xFFFF0000 bytes in big-endian
  const std::string xmp_id("http://ns.adobe.com/xap/1.0/\0", 29);
  const std::string good_xmp = xmp_id + "<x:xmpmeta><rdf:RDF></rdf:RDF></x:xmpmeta>";
  const std::string ps_id("Photoshop 3.0\0", 14);
  auto exif = [](const Bytes& tiff) { return test::ExifSegment(tiff); };
  struct Case {
    const char* what;
    Bytes file;
    std::string notice;
    uint32_t orientation;  // in the thumbnail's EXIF; 0: none carried
  };
  const Bytes ii = TiffBlock(false, {six});
  const Case cases[] = {
      {"header only", WithSegments({exif({'I', 'I', 42, 0})}), "EXIF", 0},
      {"no byte order", WithSegments({exif(Patched(ii, 0, {'X', 'X'}))}), "EXIF", 0},
      {"magic not 42", WithSegments({exif(Patched(ii, 2, {43}))}), "EXIF", 0},
      {"IFD0 past the block", WithSegments({exif(TiffBlock(true, {six}, 0xFFFFFF00))}), "EXIF", 0},
      {"entries past the block", WithSegments({exif(Patched(ii, 8, {0xFF, 0x00}))}), "EXIF", 6},
      {"a value past the block", WithSegments({exif(TiffBlock(false, {make_far, six}))}), "EXIF",
       6},
      {"a value past the block, big-endian", WithSegments({exif(TiffBlock(true, {make_far, six}))}),
       "EXIF", 6},
      {"a type of no known size", WithSegments({exif(TiffBlock(true, {unknown_type, six}))}),
       "EXIF", 6},
      {"a count past the block", WithSegments({exif(TiffBlock(true, {huge_count, six}))}), "EXIF",
       6},
      {"the Exif directory past the block", WithSegments({exif(TiffBlock(false, {six, exif_far}))}),
       "EXIF", 6},
      {"the Exif directory is IFD0", WithSegments({exif(TiffBlock(false, {six, exif_loop}))}), "",
       6},
      {"XMP never closed", WithSegments({Segment(0xE1, xmp_id + "<x:xmpmeta><rdf:RDF>")}), "XMP",
       0},
      {"XMP with a NUL", WithSegments({Segment(0xE1, good_xmp + std::string(1, '\0'))}), "XMP", 0},
      {"IPTC past its resource",
       WithSegments({Segment(0xED, ps_id + std::string("8BIM\x04\x04\0\0\0\0\1\0\x1C", 13))}),
       "IPTC", 0},
      {"IPTC dataset past its end",
       WithSegments(
           {Segment(0xED, ps_id + std::string("8BIM\x04\x04\0\0\0\0\0\6\x1C\2\x50\0\x09x", 18))}),
       "IPTC", 0},
      {"EXIF and XMP, told once",
       WithSegments(
           {exif({'M', 'M', 0, 42}), Segment(0xE1, xmp_id + "<rdf:RDF"), exif({'I', 'I'})}),
       "EXIF, XMP", 0},
  };
  const test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path original = dir.Path() / "damaged.jpg";
    test::WriteFile(original, std::string(c.file.begin(), c.file.end()));
    for (const MetadataPolicy policy : {MetadataPolicy::kKeep, MetadataPolicy::kPublic}) {
      const PreparedThumbnail made = Made(original, policy, false);
      ASSERT_FALSE(made.bytes.empty());
      EXPECT_EQ(PictureFile::Load(original.string()).Width(), 64);
      // public drops XMP and IPTC unread: only EXIF's damage is told.
      const std::string told = policy == MetadataPolicy::kKeep ? c.notice
                               : c.notice.starts_with("EXIF")  ? "EXIF"
                                                               : "";
      EXPECT_EQ(made.metadata_notice, told);
      EXPECT_EQ(ExifOrientation(made.bytes), c.orientation ? c.orientation : 1);
      const MetadataBlocks blocks = ReadOriginalMetadata(kJpegInput, made.bytes);
      EXPECT_EQ(blocks.exif.empty(), c.orientation == 0);
      EXPECT_TRUE(blocks.xmp.empty() && blocks.iptc.empty());
    }
  }
}

// The decoders of the other formats hand over their files' blocks: a WebP's
// EXIF chunk, a PNG's eXIf and a HEIF's Exif item, each of orientation 6. The
// HEIF picture is turned by its irot whatever the options: its thumbnail's
// orientation is always 1.
TEST(ThumbnailMetadata, OtherFormatsHandOverTheirBlocks) {
  struct Case {
    const char* fixture;
    int as_stored, upright;
  };
  for (const Case& c : {Case{"exif_orientation_6.webp", 6, 1}, Case{"png_exif6.png", 6, 1},
                        Case{"heif_irot_exif6.heic", 1, 1}}) {
    SCOPED_TRACE(c.fixture);
    const std::string exif =
        ReadOriginalMetadata(*SniffFormat(test::Bytes(ReadFile(DataFile(c.fixture)))),
                             test::Bytes(ReadFile(DataFile(c.fixture))))
            .exif;
    EXPECT_EQ(TiffOrientation(reinterpret_cast<const uint8_t*>(exif.data()), exif.size()), 6);
    for (const bool upright : {false, true}) {
      const PreparedThumbnail made = Made(DataFile(c.fixture), MetadataPolicy::kKeep, upright);
      EXPECT_EQ(ExifOrientation(made.bytes), upright ? c.upright : c.as_stored);
    }
  }
}

// A PNG's XMP comes from its iTXt chunk of keyword XML:com.adobe.xmp, a
// WebP's from its "XMP " chunk; an original without metadata gives none.
TEST(ThumbnailMetadata, XmpOfPngAndNothingOfAPlainPicture) {
  const std::string xmp = "<x:xmpmeta><rdf:RDF></rdf:RDF></x:xmpmeta>";
  Bytes png = test::Bytes(ReadFile(DataFile("png_rgba8.png")));
  const std::string body = std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + xmp;
  Bytes chunk = {0, 0, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
  for (char c : "iTXt" + body) chunk.push_back(static_cast<uint8_t>(c));
  chunk.insert(chunk.end(), 4, 0);                           // the CRC, not checked by the walk
  png.insert(png.begin() + 33, chunk.begin(), chunk.end());  // after the signature and IHDR
  EXPECT_EQ(ReadOriginalMetadata(*FindInputFormat("PNG"), png).xmp, xmp);
  // An original PNG is read from its open file, not held: its XMP too.
  const test::TempDir dir;
  const fs::path file = dir.Path() / "xmp.png";
  test::WriteFile(file, std::string(png.begin(), png.end()));
  EXPECT_EQ(
      ReadOriginalMetadata(kJpegInput, Made(file, MetadataPolicy::kKeep, false).bytes).xmp,
      xmp);
  EXPECT_TRUE(ReadOriginalMetadata(kJpegInput,
                                   test::Bytes(ReadFile(DataFile("baseline_420.jpg"))))
                  .Empty());
  EXPECT_TRUE(
      ReadOriginalMetadata(*FindInputFormat("PNG"), test::Bytes(ReadFile(DataFile("png_rgba8.png"))))
          .Empty());
}

// WebP and AVIF thumbnails carry the policy's blocks as their formats hold
// them (the EXIF block as it is, the encoders' tests read the chunks back):
// keep carries the artist, public the copyright but no GPS tag's text.
TEST(ThumbnailMetadata, WebpAndAvifThumbnailsCarryThePolicysBlocks) {
  const auto holds = [](const std::vector<uint8_t>& file, std::string_view text) {
    return std::string_view(reinterpret_cast<const char*>(file.data()), file.size()).find(text) !=
           std::string_view::npos;
  };
  for (const OutputFormat* format : {test::Output("webp"), test::Output("avif")}) {
    for (const MetadataPolicy policy :
         {MetadataPolicy::kNone, MetadataPolicy::kKeep, MetadataPolicy::kPublic}) {
      SCOPED_TRACE(testing::Message()
                   << format->name << " " << static_cast<int>(policy));
      const test::TempDir out;
      const PreparedThumbnail made =
          PrepareThumbnail({DataFile("metadata_ii.jpg").string(), (out.Path() / "t").string()},
                           ThumbSize{128, 128}, EncodeChoices{80, format, policy}, false, false,
                           DrawOptions{}, PictureReading::kByContent);
      ASSERT_FALSE(made.load_error || made.error);
      EXPECT_EQ(holds(made.bytes, "(c) 2026 Hanako Yamada"), policy != MetadataPolicy::kNone);
      EXPECT_EQ(holds(made.bytes, "Editor 2.0"), policy == MetadataPolicy::kKeep);
    }
  }
}

}  // namespace
}  // namespace pixlette
