// The EXIF block a camera records in a photograph: which way up the stored
// picture is meant to be seen (the orientation), and the block itself as a
// tree of tags that a thumbnail's metadata is rewritten from. Plain C++, read
// straight from the file's bytes; nothing past the buffer is ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixlette {

// Calls segment(marker, payload, payload_size) for each marker segment of a
// JPEG file's header, in file order, until it answers false or the start of
// scan. A segment cut short by the end of the file is handed on as far as it
// goes, and is the last. Stops without a word at anything that is no marker.
void ForEachJpegSegment(const uint8_t* data, size_t size,
                        const std::function<bool(uint8_t, const uint8_t*, size_t)>& segment);

// The EXIF orientation 1..8 of a JPEG file: the value of tag 0x0112 (a SHORT,
// count 1) in IFD0 of the first APP1 "Exif\0\0" segment before the start of
// scan. 1 (as stored, no turn) when the file has no such segment, the segment
// is damaged or cut short, or the value is outside 1..8.
int ExifOrientation(const uint8_t* data, size_t size);
int ExifOrientation(const std::vector<uint8_t>& file);

// The orientation 1..8 in a TIFF-structured EXIF block as other formats
// carry it (PNG's eXIf chunk, WebP's EXIF chunk): the block starts with its
// byte-order mark "II" or "MM", or with "Exif\0\0" before it, as some
// writers leave it. 1 on the same grounds as above.
int TiffOrientation(const uint8_t* data, size_t size);

// One tag of an EXIF directory. The value's bytes are as the block stores
// them, in the block's byte order: count times the type's size.
struct ExifEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::string value;

  bool operator==(const ExifEntry&) const = default;
};

// The directories of an EXIF block that a thumbnail can carry. The links
// between them (IFD0's to the Exif and GPS directories, the Exif
// directory's to the interoperability one) are the tree itself, not entries;
// IFD1, the embedded thumbnail's directory, is never read.
struct ExifTree {
  bool big_endian = false;
  std::vector<ExifEntry> ifd0;
  std::vector<ExifEntry> exif;
  std::vector<ExifEntry> gps;
  std::vector<ExifEntry> interop;
  // Something of the block could not be read (a value or a directory past
  // its end, an unknown type, a link into a loop) and was left out.
  bool damaged = false;
};

// The tree of a TIFF-structured EXIF block (starting with "II" or "MM";
// "Exif\0\0" before it is passed over). nullopt when even its header or IFD0
// cannot be found. An entry whose value lies outside the block, or of a type
// of unknown size, is left out; a directory cut short keeps the entries read
// so far. With ifd0_only the other directories are not looked for.
std::optional<ExifTree> ReadExif(const uint8_t* data, size_t size, bool ifd0_only = false);

// Copies `length` bytes from `offset` of a block into `out`; false when they
// cannot be read.
using ExifBlockReader = std::function<bool(size_t offset, size_t length, uint8_t* out)>;

// The same tree of a block of `size` bytes that is read through `read` where
// the tree leads, never whole: a TIFF file's own header and directories,
// which is a TIFF-structured block too. The values read take at most
// `budget` bytes in all. A read that fails leaves its value out, as damage.
std::optional<ExifTree> ReadExif(const ExifBlockReader& read, size_t size, size_t budget,
                                 bool ifd0_only = false);

// A fresh TIFF block of the tree in its byte order: IFD0 right after the
// header, then the Exif, interoperability and GPS directories, each
// directory's tags in ascending order (of the same tag twice, the first),
// every value laid out anew on an even offset, no IFD1. The links are written
// for the directories that are not empty. An empty text when IFD0 would be.
std::string WriteExif(const ExifTree& tree);

// The size of one value of a TIFF type (1 to 13); 0 for a type of unknown
// size.
size_t TiffTypeSize(uint16_t type);

// The directory's first entry of the tag, or null.
const ExifEntry* FindExifEntry(const std::vector<ExifEntry>& directory, uint16_t tag);

// Sets the tag to one unsigned number: a SHORT where the entry is one (or,
// when absent and added, where the value fits), otherwise a LONG.
void SetExifNumber(std::vector<ExifEntry>& directory, uint16_t tag, uint32_t value, bool big_endian,
                   bool add_when_absent);

// The entry's first number, read as the unsigned integer its type holds
// (BYTE, SHORT or LONG); nullopt for other types and empty values.
std::optional<uint32_t> ExifNumber(const ExifEntry& entry, bool big_endian);

}  // namespace pixlette
