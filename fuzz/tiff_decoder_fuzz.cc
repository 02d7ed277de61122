// A file's bytes through the TIFF decoder: opened, its metadata read, then
// decoded whole and for a small box (fuzz/decoder_fuzz.h), from its bytes in
// memory and again from a file (as originals are read), which must give the
// same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/disk_interface.h"
#include "formats/decoder.h"
#include "formats/registry.h"
#include "fuzz/decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  using fuzz::Check;
  // Well under the fuzzer's own memory limit, and the same for every input.
  SetDecoderMemoryLimit(size_t{256} << 20);
  const std::optional<fuzz::Outcome> in_memory =
      fuzz::DecodeTwice([&] { return FindInputFormat("TIFF")->open(std::span(data, size)); }, size);

  static const int file = [] {
    const int fd = ::memfd_create("tiff_decoder_fuzz", MFD_CLOEXEC);
    Check(fd >= 0, "memfd_create");
    return fd;
  }();
  Check(::ftruncate(file, 0) == 0 && ::pwrite(file, data, size, 0) == static_cast<ssize_t>(size),
        "the input written to the file");
  const std::optional<fuzz::Outcome> from_file =
      fuzz::DecodeTwice([&] { return FindInputFormat("TIFF")->open_file(file, RealDisk()); }, size);
  Check(in_memory == from_file, "the same outcome from the file as from memory");
  return 0;
}
