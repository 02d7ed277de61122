/*
 * Serves a file's bytes from memory or an open descriptor through one reading interface, tells
 * camera RAW files from plain TIFF pictures, and collects the metadata of TIFF-structured files.
 * The signature tests need just the first bytes, while IsTiffBasedRaw walks directories through
 * the source and stops at the first sign of raw samples. TiffMetadata reads the first directory,
 * then the directories it links to, and has the kept entries written as a new EXIF block. Offsets,
 * counts and sizes come from the file, so they are bounded before they size a buffer or steer a
 * walk.
 */
#include "formats/raw_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "metadata/exif.h"

namespace pixlette {
namespace {

// Never sets read_error_, so ReadError() stays 0 for bytes in memory; a short copy here can only
// mean the end of the span.
class Memory final : public ByteSource {
 public:
  explicit Memory(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) override {
    // The offset is tested before the subtraction below, which would wrap round for an offset past
    // the end. A count of 0 returns here too, so memcpy is never given an empty request's
    // pointers.
    if (offset >= bytes_.size() || count == 0) return 0;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - offset));
    std::memcpy(out, bytes_.data() + offset, take);
    return take;
  }

 private:
  std::span<const uint8_t> bytes_;
};

class File final : public ByteSource {
 public:
  // A status call that fails, or a size that is not positive, leaves size_ at 0, and ReadAt then
  // returns 0 before it touches the disk.
  File(int fd, DiskInterface& disk) : fd_(fd), disk_(disk) {
    struct stat status {};
    if (disk_.Status(fd_, &status) == 0 && status.st_size > 0) {
      size_ = static_cast<uint64_t>(status.st_size);
    }
  }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* out, size_t count) override {
    if (offset >= size_) return 0;
    // Clips the request to the size taken at construction: with 100 bytes, offset 96 and count 16,
    // 4 bytes are asked for. The test above keeps the subtraction from wrapping.
    count = static_cast<size_t>(std::min<uint64_t>(count, size_ - offset));
    if (disk_.Seek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return Failed(0);
    size_t done = 0;
    // One read may return fewer bytes than asked for, so the loop goes on from `done` until the
    // request is met, the file ends or a read fails. A read interrupted by a signal has moved
    // nothing and is simply repeated.
    while (done < count) {
      const ssize_t got = disk_.Read(fd_, out + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return Failed(done);
      if (got == 0) break;  // the file has become shorter
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  size_t Failed(size_t done) {
    // Keeps the first failure, even when later reads succeed. EIO stands in when errno is 0, as a
    // stored 0 would mean that no read has failed.
    if (read_error_ == 0) read_error_ = errno != 0 ? errno : EIO;
    return done;
  }

  int fd_;
  DiskInterface& disk_;
  uint64_t size_ = 0;
};

// A head too short to hold the signature does not match. The length comes from the string_view, so
// signatures may contain zero bytes.
bool At(std::span<const uint8_t> head, size_t offset, std::string_view bytes) {
  return head.size() >= offset + bytes.size() &&
         std::memcmp(head.data() + offset, bytes.data(), bytes.size()) == 0;
}

// --- The directories of a TIFF file, read through the source.

class Tiff {
 public:
  explicit Tiff(ByteSource& file, bool big_endian) : file_(file), big_endian_(big_endian) {}

  // All or nothing: a partial read counts as failure, though some of `out` may have been written.
  // Callers that can use a partial directory call ReadAt directly instead.
  bool Read(uint64_t offset, uint8_t* out, size_t count) {
    return file_.ReadAt(offset, out, count) == count;
  }
  uint32_t U16(const uint8_t* p) const {
    // The bytes 01 02 give 258 in a big-endian file and 513 in a little-endian one.
    return big_endian_ ? uint32_t{p[0]} << 8 | p[1] : uint32_t{p[1]} << 8 | p[0];
  }
  uint32_t U32(const uint8_t* p) const {
    // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return big_endian_ ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
                       : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
  }
  // An entry's first value, a SHORT or LONG stored in the entry itself.
  uint32_t Number(const uint8_t* entry) const {
    const uint32_t type = U16(entry + 2);
    // A SHORT fills the first two of the field's four bytes. In a big-endian file 32803 is stored
    // as 80 23 00 00, which U32 would read as 0x80230000.
    return type == 3 ? U16(entry + 8) : U32(entry + 8);
  }

 private:
  ByteSource& file_;
  bool big_endian_;
};

// Compressions that only a camera's raw samples use.
bool RawCompression(uint32_t compression) {
  // One match is enough for IsTiffBasedRaw to call the file RAW, so a compression that ordinary
  // TIFF pictures also use must not be added here.
  static constexpr std::array<uint32_t, 10> kRaw = {
      262,                  // Kodak
      32767,                // Sony ARW
      32769, 32770, 32772,  // Samsung SRW (and Epson)
      34316,                // Panasonic
      34713,                // Nikon NEF
      65000,                // Kodak DCR
      65535,                // Pentax PEF
      34892,                // DNG's lossy JPEG
  };
  return std::find(kRaw.begin(), kRaw.end(), compression) != kRaw.end();
}

// Values of the photometric tag, not tags themselves. 34892 is also in the compression list above,
// where it means something else, so each number must be compared only with its own field.
constexpr uint32_t kPhotometricCfa = 32803;
constexpr uint32_t kPhotometricLinearRaw = 34892;
constexpr uint16_t kTagCompression = 259;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagSubIfds = 330;
constexpr uint16_t kTagDngVersion = 50706;

// --- The metadata of a TIFF-structured file.

// IFD0's tags that describe the photograph rather than the raw samples.
constexpr uint16_t kPhotographTags[] = {
    0x010E,                                  // ImageDescription
    0x010F,                                  // Make
    0x0110,                                  // Model
    0x0112,                                  // Orientation
    0x011A,                                  // XResolution
    0x011B,                                  // YResolution
    0x0128,                                  // ResolutionUnit
    0x0131,                                  // Software
    0x0132,                                  // DateTime
    0x013B,                                  // Artist
    0x013C,                                  // HostComputer
    0x4746,                                  // Rating
    0x4749,                                  // RatingPercent
    0x8298,                                  // Copyright
    0x9C9B, 0x9C9C, 0x9C9D, 0x9C9E, 0x9C9F,  // Windows' title, comment, author, keywords, subject
};
// The values of these entries are file offsets, which would point nowhere useful in a newly
// written block; Directory hands them over as links instead of entries.
constexpr uint16_t kTagExif = 0x8769, kTagGps = 0x8825, kTagInterop = 0xA005;
constexpr uint16_t kTagXmp = 0x02BC, kTagIptc = 0x83BB;

// The directory count and the byte budget run on across calls, so one reader must serve all the
// directories of a file for the limits to hold for the file as a whole.
class TiffReader {
 public:
  TiffReader(ByteSource& file, bool big_endian) : file_(file), tiff_(file, big_endian) {}

  // The entries of the directory at `offset`, each with its value; the
  // offsets of the directories named in `links` go into `linked`.
  std::vector<ExifEntry> Directory(uint64_t offset,
                                   std::vector<std::pair<uint16_t, uint32_t>>* links) {
    std::vector<ExifEntry> entries;
    uint8_t count_bytes[2];
    // Offsets below 8 would lie inside the TIFF header. The count of directories also ends a
    // circle of links, since from the ninth call on the result is empty.
    if (offset < 8 || ++directories_ > 8 || !tiff_.Read(offset, count_bytes, 2)) return entries;
    const uint32_t count = std::min<uint32_t>(tiff_.U16(count_bytes), 1000);
    std::vector<uint8_t> raw(size_t{count} * 12);
    const size_t read = file_.ReadAt(offset + 2, raw.data(), raw.size());
    // Only entries that arrived whole are used, so a directory cut off by the end of the file
    // still yields its beginning.
    for (uint32_t i = 0; i < read / 12; ++i) {
      const uint8_t* p = &raw[size_t{i} * 12];
      ExifEntry entry;
      entry.tag = static_cast<uint16_t>(tiff_.U16(p));
      entry.type = static_cast<uint16_t>(tiff_.U16(p + 2));
      entry.count = tiff_.U32(p + 4);
      if (links != nullptr &&
          (entry.tag == kTagExif || entry.tag == kTagGps || entry.tag == kTagInterop)) {
        links->emplace_back(entry.tag, tiff_.U32(p + 8));
        continue;
      }
      // Multiplied in 64 bits: 0xFFFFFFFF values of 8 bytes each would wrap in 32 bits, but here
      // come to about 34 GB and are refused before anything is allocated.
      const uint64_t size = uint64_t{TiffTypeSize(entry.type)} * entry.count;
      if (size == 0 || size > kMostValue || budget_ < size) continue;
      entry.value.resize(static_cast<size_t>(size));
      auto* out = reinterpret_cast<uint8_t*>(entry.value.data());
      // A value of up to four bytes sits in the entry itself; for a longer one the same field
      // holds its offset. Either way the bytes keep the file's order, which is why the tree has to
      // record big_endian.
      if (size <= 4) {
        std::memcpy(out, p + 8, static_cast<size_t>(size));
      } else if (!tiff_.Read(tiff_.U32(p + 8), out, static_cast<size_t>(size))) {
        continue;
      }
      // Charged only for values actually kept; the test above ensures that this cannot go below
      // zero.
      budget_ -= size;
      entries.push_back(std::move(entry));
    }
    return entries;
  }

 private:
  static constexpr uint64_t kMostValue = 1 << 20;  // a maker note, a packet
  ByteSource& file_;
  Tiff tiff_;
  int directories_ = 0;
  uint64_t budget_ = 4 << 20;  // every value together
};

}  // namespace

std::unique_ptr<ByteSource> MemorySource(std::span<const uint8_t> bytes) {
  return std::make_unique<Memory>(bytes);
}

std::unique_ptr<ByteSource> FileSource(int fd, DiskInterface& disk) {
  return std::make_unique<File>(fd, disk);
}

bool IsTiffSignature(std::span<const uint8_t> head) {
  // The lengths are given explicitly because a string_view made from the bare literal would stop
  // at the first zero byte.
  return At(head, 0, std::string_view("II*\0", 4)) || At(head, 0, std::string_view("MM\0*", 4));
}

bool IsOwnRawSignature(std::span<const uint8_t> head) {
  return (At(head, 4, "ftyp") && At(head, 8, "crx ")) ||                       // Canon CR3
         At(head, 6, "HEAPCCDR") ||                                            // Canon CRW
         At(head, 0, "FUJIFILMCCD-RAW") ||                                     // Fujifilm RAF
         At(head, 0, "IIRO") || At(head, 0, "IIRS") || At(head, 0, "MMOR") ||  // Olympus ORF
         At(head, 0, std::string_view("IIU\0", 4)) ||                          // Panasonic RW2
         At(head, 0, "FOVb") ||                                                // Sigma X3F
         At(head, 0, std::string_view("\0MRM", 4));                            // Minolta MRW
}

bool IsTiffBasedRaw(ByteSource& file) {
  std::array<uint8_t, 16> head{};
  const size_t got = file.ReadAt(0, head.data(), head.size());
  const std::span<const uint8_t> start(head.data(), got);
  // Past this point the header's eight bytes and the four after it are known to be there, so the
  // offset at head[4] can be read.
  if (!IsTiffSignature(start) || got < 12) return false;
  if (At(start, 8, std::string_view("CR\x02\0", 4))) return true;  // Canon CR2
  if (At(start, 8, "IIII") || At(start, 8, "MMMM")) return true;   // Phase One IIQ
  Tiff tiff(file, head[0] == 'M');

  // IFD0 and the IFDs chained to it, and the SubIFDs of each, each once, a
  // bounded number of them.
  std::vector<uint64_t> pending = {tiff.U32(&head[4])};
  std::vector<uint64_t> seen;
  constexpr size_t kMostDirectories = 64;
  constexpr uint32_t kMostEntries = 1000;
  // Taken from the back, so the directory found last is read first; the order does not matter, as
  // one match anywhere decides. A chain that leads from A to B and back to A ends because A is
  // already in `seen`.
  while (!pending.empty() && seen.size() < kMostDirectories) {
    const uint64_t offset = pending.back();
    pending.pop_back();
    if (offset < 8 || std::find(seen.begin(), seen.end(), offset) != seen.end()) continue;
    seen.push_back(offset);
    uint8_t count_bytes[2];
    if (!tiff.Read(offset, count_bytes, 2)) continue;
    const uint32_t count = std::min(tiff.U16(count_bytes), kMostEntries);
    // Twelve bytes an entry, and four more for the offset of the next directory.
    std::vector<uint8_t> entries(size_t{count} * 12 + 4);
    const size_t read = file.ReadAt(offset + 2, entries.data(), entries.size());
    const uint32_t whole = static_cast<uint32_t>(std::min<size_t>(read / 12, count));
    for (uint32_t i = 0; i < whole; ++i) {
      const uint8_t* entry = &entries[size_t{i} * 12];
      const uint32_t tag = tiff.U16(entry);
      if (tag == kTagDngVersion) return true;
      if (tag == kTagPhotometric) {
        const uint32_t photometric = tiff.Number(entry);
        if (photometric == kPhotometricCfa || photometric == kPhotometricLinearRaw) return true;
      }
      if (tag == kTagCompression && RawCompression(tiff.Number(entry))) return true;
      if (tag == kTagSubIfds) {
        const uint32_t subifds = std::min<uint32_t>(tiff.U32(entry + 4), 16);
        // A single offset is stored in the entry itself, while several are stored elsewhere and
        // the entry points to them. A count of 0 takes the second path with an empty buffer and
        // adds nothing.
        if (subifds == 1) {
          pending.push_back(tiff.U32(entry + 8));
        } else {
          std::vector<uint8_t> offsets(size_t{subifds} * 4);
          if (tiff.Read(tiff.U32(entry + 8), offsets.data(), offsets.size())) {
            for (uint32_t s = 0; s < subifds; ++s) pending.push_back(tiff.U32(&offsets[4 * s]));
          }
        }
      }
    }
    // The link is followed only if its four bytes were read; otherwise they would be the buffer's
    // zeros. An offset of 0, which ends a chain, is queued as well and dropped by the test for
    // offsets below 8.
    if (whole == count && read >= size_t{count} * 12 + 4) {
      pending.push_back(tiff.U32(&entries[size_t{count} * 12]));  // the next IFD
    }
  }
  return false;
}

bool IsTiffStructured(ByteSource& file) {
  uint8_t head[4] = {};
  if (file.ReadAt(0, head, 4) != 4) return false;
  const bool ii = head[0] == 'I' && head[1] == 'I', mm = head[0] == 'M' && head[1] == 'M';
  // "IIRO" and "MMOR" both give 0x4F52, each read in its own byte order, and "IIU" with a zero
  // byte gives 0x55. Without a valid byte order the number is computed but does not count.
  const uint32_t magic = ii ? uint32_t{head[3]} << 8 | head[2] : uint32_t{head[2]} << 8 | head[3];
  return (ii || mm) && (magic == 42 || magic == 0x4F52 || magic == 0x5352 || magic == 0x55 ||
                        (mm && magic == 0x4F52));
}

MetadataBlocks TiffMetadata(ByteSource& file) {
  MetadataBlocks blocks;
  uint8_t head[8] = {};
  if (!IsTiffStructured(file) || file.ReadAt(0, head, 8) != 8) return blocks;
  const bool big_endian = head[0] == 'M';
  TiffReader reader(file, big_endian);
  const Tiff tiff(file, big_endian);
  ExifTree tree;
  tree.big_endian = big_endian;
  std::vector<std::pair<uint16_t, uint32_t>> links;
  for (ExifEntry& entry : reader.Directory(tiff.U32(head + 4), &links)) {
    if (entry.tag == kTagXmp) {
      blocks.xmp = entry.value;
    } else if (entry.tag == kTagIptc) {
      // IPTC-IIM records as the Photoshop resource 0x0404 that JPEG's APP13
      // carries, padded to an even length.
      const auto length = static_cast<uint32_t>(entry.value.size());
      blocks.iptc = std::string("8BIM\x04\x04\0\0", 8);
      // The length is written high byte first whatever the file's own order: 300 becomes 00 00 01
      // 2C.
      for (int shift = 24; shift >= 0; shift -= 8)
        blocks.iptc += static_cast<char>(length >> shift);
      blocks.iptc += entry.value;
      // The padding is not part of the stated length: five bytes of records are followed by a
      // zero, and the length still says 5.
      if (length % 2 != 0) blocks.iptc += '\0';
    } else if (std::find(std::begin(kPhotographTags), std::end(kPhotographTags), entry.tag) !=
               std::end(kPhotographTags)) {
      tree.ifd0.push_back(std::move(entry));
    }
  }
  // Reading the Exif directory can append to `links`, which may move its elements. Hence the loop
  // goes by index, and the pair is copied rather than referred to.
  for (size_t i = 0; i < links.size(); ++i) {
    const auto [tag, offset] = links[i];
    std::vector<ExifEntry>& directory = tag == kTagExif  ? tree.exif
                                        : tag == kTagGps ? tree.gps
                                                         : tree.interop;
    // The first directory of a kind that yields entries wins, so a repeated link cannot replace
    // it.
    if (!directory.empty()) continue;
    // Only the Exif directory may add links, as the interoperability directory is usually reached
    // through it; the others get null and lead no further.
    directory = reader.Directory(offset, tag == kTagExif ? &links : nullptr);
  }
  blocks.exif = WriteExif(tree);
  return blocks;
}

}  // namespace pixlette
