// What pixlette-batch --update spends on its record for a folder of 10,000
// thumbnails: reading the record and checking every thumbnail against it (a
// second run over an unchanged collection), and putting 10,000 thumbnails in
// place with their entries (and the compaction at the end) against putting
// them in place without a record.
//
//   build/bench/update_record_bench [--benchmark_repetitions=5]
//
// The files are made once under the system's temporary folder and removed at
// the end; they stay in the kernel's cache, as after a first run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "collection/update_record.h"
#include "formats/picture_file.h"
#include "thumbnail/thumbnail_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 10000;
constexpr pixlette::ThumbnailSettings kRecipe{128, 128, 80, false};

// kFiles originals in org/, their thumbnails in dest/ with a saved record.
class Collection {
 public:
  Collection() {
    std::string pattern = (fs::temp_directory_path() / "pixlette-update-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    fs::create_directory(root_ / "org");
    fs::create_directory(root_ / "dest");
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
      sources_.push_back((root_ / "org" / name).string());
      Touch(sources_.back());
    }
    for (int i = 0; i < kFiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "tnyIMG_%05d.JPG", i);
      outputs_.push_back((root_ / "dest" / name).string());
      plain_outputs_.push_back((root_ / "plain" / name).string());
    }
    fs::create_directory(root_ / "plain");
    pixlette::UpdateRecords run(kRecipe);
    PutInPlace(&run, outputs_);
    if (!run.Finish().empty()) std::abort();
  }

  // Every thumbnail written and put in place, with its entry when run is set.
  void PutInPlace(pixlette::UpdateRecords* run, const std::vector<std::string>& outputs) const {
    const std::vector<uint8_t> bytes(3000, 0x55);  // about a thumbnail's size
    for (size_t i = 0; i < outputs.size(); ++i) {
      pixlette::StagedFile staged = pixlette::StageThumbnailFile(outputs[i], bytes);
      if (!run) {
        staged.Commit();
        continue;
      }
      const int fd = open(sources_[i].c_str(), O_RDONLY | O_CLOEXEC);
      const std::optional<pixlette::FileIdentity> original = pixlette::SettledIdentity(fd);
      close(fd);
      run->Commit(outputs[i], original, staged);
    }
  }
  ~Collection() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const std::vector<std::string>& Sources() const { return sources_; }
  const std::vector<std::string>& Outputs() const { return outputs_; }
  const std::vector<std::string>& PlainOutputs() const { return plain_outputs_; }

 private:
  static void Touch(const std::string& path) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd < 0 || write(fd, "thumbnail", 9) != 9) std::abort();
    close(fd);
  }

  fs::path root_;
  std::vector<std::string> sources_;
  std::vector<std::string> outputs_;
  std::vector<std::string> plain_outputs_;
};

const Collection& TheCollection() {
  static const Collection collection;
  return collection;
}

// A second run over the unchanged collection: every thumbnail is up to date.
void BM_CheckUnchangedFolder(benchmark::State& state) {
  const Collection& collection = TheCollection();
  for (auto _ : state) {
    pixlette::UpdateRecords run(kRecipe);
    for (int i = 0; i < kFiles; ++i) {
      if (!run.UpToDate(collection.Sources()[i], collection.Outputs()[i])) {
        state.SkipWithError("a thumbnail is not up to date");
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_CheckUnchangedFolder)->Unit(benchmark::kMillisecond);

// A full run's commits: every thumbnail put in place, with its entry
// appended to the record under the lock, and the compaction at the end;
// against the same without a record. The files are the same every round.
void BM_PutInPlaceRecorded(benchmark::State& state) {
  const Collection& collection = TheCollection();
  for (auto _ : state) {
    pixlette::UpdateRecords run(kRecipe);
    collection.PutInPlace(&run, collection.Outputs());
    if (!run.Finish().empty()) state.SkipWithError("the record could not be written");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PutInPlaceRecorded)->Unit(benchmark::kMillisecond);

void BM_PutInPlaceWithoutRecord(benchmark::State& state) {
  const Collection& collection = TheCollection();
  for (auto _ : state) collection.PutInPlace(nullptr, collection.PlainOutputs());
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PutInPlaceWithoutRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
