// How long pixlette-batch --recursive takes to find the pictures of a
// collection: 100,000 "*.JPG" files in 1,000 folders.
//
//   build/bench/tree_bench [--benchmark_repetitions=5]
//
// The tree is made once under the system's temporary folder and removed at
// the end; its names stay in the kernel's cache, as they would after the
// collection has been walked once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "collection/tree_walk.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 10;
constexpr int kSubfolders = 100;  // in each top folder
constexpr int kPictures = 100;    // in each subfolder
constexpr int kFiles = kTopFolders * kSubfolders * kPictures;

// Ten years of a hundred folders of a hundred pictures, each folder also
// with a few files the mask leaves out.
class Tree {
 public:
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "pixlette-tree-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    char name[32];
    for (int top = 0; top < kTopFolders; ++top) {
      std::snprintf(name, sizeof name, "%04d", 2015 + top);
      const fs::path year = root_ / name;
      for (int sub = 0; sub < kSubfolders; ++sub) {
        std::snprintf(name, sizeof name, "%03d", sub);
        const fs::path folder = year / name;
        fs::create_directories(folder);
        for (int i = 0; i < kPictures; ++i) Touch(folder, "IMG_%04d.JPG", i);
        for (int i = 0; i < kPictures / 10; ++i) Touch(folder, "IMG_%04d.xmp", i);
      }
    }
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string Root() const { return root_.string(); }

 private:
  static void Touch(const fs::path& folder, const char* format, int i) {
    char name[32];
    std::snprintf(name, sizeof name, format, i);
    const int fd = open((folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    close(fd);
  }

  fs::path root_;
};

const Tree& TheTree() {
  static const Tree tree;
  return tree;
}

void BM_WalkTree(benchmark::State& state) {
  const std::string root = TheTree().Root();
  for (auto _ : state) {
    const pixlette::TreeWalk walk = pixlette::WalkTree(root, "*.JPG");
    if (walk.files.size() != kFiles || !walk.errors.empty()) state.SkipWithError("wrong walk");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_WalkTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
