// A file's bytes through the GIF decoder: opened, its metadata read, then
// decoded whole and for a small box (fuzz/decoder_fuzz.h).
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/decoder.h"
#include "formats/registry.h"
#include "fuzz/decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pixlette;
  // Well under the fuzzer's own memory limit, and the same for every input.
  SetDecoderMemoryLimit(size_t{256} << 20);
  fuzz::DecodeTwice([&] { return FindInputFormat("GIF")->open(std::span(data, size)); }, size);
  return 0;
}
