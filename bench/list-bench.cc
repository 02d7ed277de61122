// How long a file list takes to show a folder of 10,000 "*.JPG" files.
//
//   build/bench/list_bench [--benchmark_repetitions=5]
//
// The folders are made once under the system's temporary folder and removed
// at the end; their names stay in the kernel's cache, as they would after a
// user has opened the folder once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "browse/file_list.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;

// Two folders of kFiles pictures each, with a few files the mask leaves out.
class Folders {
 public:
  Folders() {
    std::string pattern = (fs::temp_directory_path() / "pixlette-list-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    for (const char* folder : {"a", "b"}) {
      fs::create_directory(root_ / folder);
      for (int i = 0; i < kFiles; ++i) Touch(root_ / folder, "IMG_%05d.JPG", i);
      for (int i = 0; i < kFiles / 10; ++i) Touch(root_ / folder, "IMG_%05d.txt", i);
    }
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string A() const { return (root_ / "a").string(); }
  std::string B() const { return (root_ / "b").string(); }

 private:
  static void Touch(const fs::path& folder, const char* format, int i) {
    char name[32];
    std::snprintf(name, sizeof name, format, i);
    const int fd = open((folder / name).c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0) std::abort();
    close(fd);
  }

  fs::path root_;
};

const Folders& TheFolders() {
  static const Folders folders;
  return folders;
}

// Each step points the list at the other folder, so each one reads 10,000 entries.
void BM_ChangePath(benchmark::State& state) {
  const Folders& folders = TheFolders();
  pixlette::FileList list(pixlette::FileList::Selection::kExtended);
  list.SetWindowCreated();
  bool to_a = true;
  for (auto _ : state) {
    list.ChangePath(to_a ? folders.A() : folders.B());
    to_a = !to_a;
    if (list.Count() != kFiles) state.SkipWithError("wrong entry count");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ChangePath)->Unit(benchmark::kMillisecond);

void BM_Reread(benchmark::State& state) {
  pixlette::FileList list(pixlette::FileList::Selection::kExtended);
  list.SetWindowCreated();
  list.ChangePath(TheFolders().A());
  for (auto _ : state) list.Reread();
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Reread)->Unit(benchmark::kMillisecond);

void BM_ListFolderTwoPatterns(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(pixlette::ListFolder(TheFolders().A(), "*.jpg;*.jpeg"));
  }
}
BENCHMARK(BM_ListFolderTwoPatterns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
