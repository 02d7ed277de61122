// Feeds every kept input of one fuzz target through its entry function: the
// seeds and each input that a fuzzing run once found failing, so that a fault
// once mended stays mended without fuzzing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> KeptInputs() {
  std::vector<fs::path> inputs;
  for (const char* kind : {"corpus", "regressions"}) {
    const fs::path folder = fs::path(PIXLETTE_FUZZ_DIR) / kind / PIXLETTE_FUZZ_TARGET;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(FuzzReplay, EveryKeptInput) {
  const std::vector<fs::path> inputs = KeptInputs();
  ASSERT_FALSE(inputs.empty()) << "no input under " << PIXLETTE_FUZZ_DIR << "/*/"
                               << PIXLETTE_FUZZ_TARGET;
  for (const fs::path& input : inputs) {
    std::ifstream file(input, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>()};
    // A failing input aborts inside the target, with the path above it in
    // the log: the target's checks, not gtest's, judge each input.
    std::fprintf(stderr, "replaying %s\n", input.c_str());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
  }
}

}  // namespace
