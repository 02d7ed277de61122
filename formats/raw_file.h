// Camera RAW files as bytes: read where they are needed, never whole (a RAW
// file is tens of megabytes, of which a thumbnail needs the directories and
// the camera's preview), and told apart by their content: most begin as TIFF
// files do, and are told from plain TIFF pictures by what their directories
// describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/disk_interface.h"
#include "metadata/blocks.h"

namespace pixlette {

// Random access to a file's bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to `count` bytes from `offset`; fewer only at the end of the
  // file, or where a read fails (ReadError() then tells errno).
  virtual size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) = 0;
  // The errno of the first read that failed; 0 while none has.
  int ReadError() const { return read_error_; }

 protected:
  int read_error_ = 0;
};

// Bytes in memory, which must outlive the source.
std::unique_ptr<ByteSource> MemorySource(std::span<const uint8_t> bytes);
// An open file, read through the disk (a seek and reads each time), whose
// descriptor and disk must outlive the source. Its size is taken once.
std::unique_ptr<ByteSource> FileSource(int fd, DiskInterface& disk);

// Whether the first bytes are those of a RAW format that is not TIFF-based:
// Canon CR3 (an ISO-BMFF "crx " file) and CRW, Fujifilm RAF, Olympus ORF,
// Panasonic RW2, Sigma X3F, Minolta MRW, Phase One IIQ.
bool IsOwnRawSignature(std::span<const uint8_t> head);

// Whether the first bytes are a TIFF header ("II*\0", "MM\0*").
bool IsTiffSignature(std::span<const uint8_t> head);

// Whether a file with a TIFF header is a camera's RAW file rather than a
// TIFF picture: a Canon CR2 (its signature after the header), a DNG (a
// DNGVersion tag in IFD0), or a file of which a directory (IFD0, the IFDs
// chained to it, the SubIFDs they point to) holds a colour filter array or
// linear raw samples, or samples of a maker's own raw compression (Nikon,
// Sony, Pentax, Samsung, Kodak, Panasonic). A plain TIFF picture, also one a
// camera wrote, has none of these.
bool IsTiffBasedRaw(ByteSource& file);

// Whether the file is laid out as a TIFF file (a byte order, then 42, or
// Olympus's or Panasonic's own numbers, then IFD0): every TIFF-based RAW
// file, ORF and RW2 among them.
bool IsTiffStructured(ByteSource& file);

// A TIFF-structured RAW file's metadata as a thumbnail may carry it: the
// EXIF block made anew of IFD0's tags that describe the photograph (make,
// model, orientation, date, artist, copyright, the software, the
// resolution; none of those that describe the raw samples), the Exif
// directory, and the GPS and interoperability directories; XMP (IFD0's tag
// 700) and IPTC (tag 33723, as a Photoshop IPTC resource). A value too large
// or lying past the file's end is left out; nothing is read past a bound.
MetadataBlocks TiffMetadata(ByteSource& file);

}  // namespace pixlette
