// A file's bytes through the EXIF orientation reader, as the batch reads an
// original's with --auto-orient: every input gives an orientation of 1..8;
// a crash, a sanitizer report or a read past the input is a finding. The
// bytes are also read as the TIFF block of an EXIF segment, so that the
// fuzzer reaches the IFD walk without first having to find the JPEG markers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "metadata/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using pixlette::ExifOrientation;
  using pixlette::fuzz::Check;
  const int as_file = ExifOrientation(data, size);
  Check(as_file >= 1 && as_file <= 8, "orientation of the file within 1..8");

  // SOI, then an APP1 segment whose length (capped at its 16-bit field)
  // may stop short of the input, as a damaged file's does.
  const size_t length = size + 8 > 0xFFFF ? 0xFFFF : size + 8;
  std::vector<uint8_t> wrapped = {0xFF,
                                  0xD8,
                                  0xFF,
                                  0xE1,
                                  static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length),
                                  'E',
                                  'x',
                                  'i',
                                  'f',
                                  0,
                                  0};
  // resize and copy rather than insert: g++ 12 warns wrongly on the insert.
  const size_t header = wrapped.size();
  wrapped.resize(header + size);
  if (size > 0) std::copy_n(data, size, wrapped.begin() + static_cast<std::ptrdiff_t>(header));
  const int as_block = ExifOrientation(wrapped);
  Check(as_block >= 1 && as_block <= 8, "orientation of the EXIF block within 1..8");
  return 0;
}
