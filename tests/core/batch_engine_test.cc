#include "batch/batch_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/test_support.h"

namespace pixlette {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Folders org and nail under a temporary folder, and jobs over them given as
// texts relative to it ("org/a.JPG").
class Folders {
 public:
  Folders() {
    tmp_.MakeDir("org");
    tmp_.MakeDir("nail");
  }

  std::string At(const std::string& relative) const { return tmp_.Str() + "/" + relative; }

  JobPlan Plan(const std::vector<std::pair<std::string, std::string>>& texts) const {
    std::vector<ThumbnailJob> jobs;
    for (const auto& [source, output] : texts) jobs.push_back({At(source), At(output)});
    return PlanJobs(jobs);
  }

  TempDir tmp_;
};

class PlanJobsTest : public ::testing::Test, protected Folders {};

using After = std::vector<std::vector<size_t>>;

TEST_F(PlanJobsTest, AThumbnailThatReplacesALaterOriginalComesFirstHoweverTheFolderIsWritten) {
  fs::create_directory_symlink(tmp_.Path() / "org", tmp_.Path() / "alias");
  // a.JPG's thumbnail is tnya.JPG, which is also listed as an original.
  for (const std::string folder : {"org", "org/", "org/.", "alias", "nail/../org", "alias/"}) {
    SCOPED_TRACE(folder);
    const std::string output = folder.ends_with("/") ? folder + "tnya.JPG" : folder + "/tnya.JPG";
    const JobPlan plan = Plan({{"org/a.JPG", output}, {"org/tnya.JPG", "nail/tnytnya.JPG"}});
    EXPECT_EQ(plan.after, (After{{}, {0}}));
    EXPECT_EQ(plan.after_all, (std::vector<bool>{false, false}));
  }
}

TEST_F(PlanJobsTest, RelativeTextsNameTheSameEntriesAsFullOnes) {
  test::CurrentDirGuard guard;
  fs::current_path(tmp_.Path() / "nail");
  const JobPlan plan =
      PlanJobs({{At("org/a.JPG"), "tnya.JPG"}, {At("nail/tnya.JPG"), At("nail/x.JPG")}});
  EXPECT_EQ(plan.after, (After{{}, {0}}));
}

TEST_F(PlanJobsTest, WhichJobsWaitForWhich) {
  struct Case {
    const char* what;
    void (*lay_out)(const fs::path& tmp);
    std::vector<std::pair<std::string, std::string>> jobs;
    After after;
  };
  const auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"independent files",
       nothing,
       {{"org/a.JPG", "nail/tnya.JPG"}, {"org/b.JPG", "nail/tnyb.JPG"}},
       {{}, {}}},
      {"the same thumbnail twice: the later write wins",
       nothing,
       {{"org/a.JPG", "nail/tnya.JPG"}, {"org/a.JPG", "nail/tnya.JPG"}},
       {{}, {0}}},
      {"a later thumbnail replaces an earlier job's original",
       nothing,
       {{"org/tnyb.JPG", "org/tnytnyb.JPG"}, {"org/b.JPG", "org/tnyb.JPG"}},
       {{}, {0}}},
      {"a chain: each waits for the one before",
       nothing,
       {{"org/a.JPG", "org/tnya.JPG"},
        {"org/tnya.JPG", "org/tnytnya.JPG"},
        {"org/tnytnya.JPG", "org/tnytnytnya.JPG"},
        {"org/c.JPG", "org/tnyc.JPG"}},
       {{}, {0}, {1}, {}}},
      {"an original that is a link to an earlier thumbnail's path",
       [](const fs::path& tmp) { fs::create_symlink("../nail/tnya.JPG", tmp / "org/b.JPG"); },
       {{"org/a.JPG", "nail/tnya.JPG"}, {"org/b.JPG", "nail/tnyb.JPG"}},
       {{}, {0}}},
      {"a thumbnail path that is a link to a later original",
       [](const fs::path& tmp) { fs::create_symlink(tmp / "org/b.JPG", tmp / "nail/tnya.JPG"); },
       {{"org/a.JPG", "nail/tnya.JPG"}, {"org/b.JPG", "nail/tnyb.JPG"}},
       {{}, {}}},  // the save replaces the link: b.JPG is never written
      {"a hard link is an entry of its own: the save replaces the other",
       [](const fs::path& tmp) {
         test::WriteFile(tmp / "nail/tnya.JPG", "old");
         fs::create_hard_link(tmp / "nail/tnya.JPG", tmp / "org/b.JPG");
       },
       {{"org/a.JPG", "nail/tnya.JPG"}, {"org/b.JPG", "nail/tnyb.JPG"}},
       {{}, {}}},
      {"a folder that does not exist: compared by text",
       nothing,
       {{"org/a.JPG", "none/tnya.JPG"},
        {"org/b.JPG", "none/tnyb.JPG"},
        {"none/tnya.JPG", "nail/x.JPG"}},
       {{}, {}, {0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folders fresh;
    c.lay_out(fresh.tmp_.Path());
    const JobPlan plan = fresh.Plan(c.jobs);
    EXPECT_EQ(plan.after, c.after);
    EXPECT_EQ(std::count(plan.after_all.begin(), plan.after_all.end(), true), 0);
  }
}

TEST_F(PlanJobsTest, AJobWhoseLinksLoopWaitsForAllBeforeAndAllAfterWaitForIt) {
  fs::create_symlink("loop.JPG", tmp_.Path() / "org/loop.JPG");
  const JobPlan plan = Plan({{"org/a.JPG", "nail/tnya.JPG"},
                             {"org/loop.JPG", "nail/tnyloop.JPG"},
                             {"org/c.JPG", "nail/tnyc.JPG"}});
  EXPECT_EQ(plan.after_all, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(plan.after, (After{{}, {}, {1}}));
}

// What the fake jobs below saw, under one lock.
struct Trace {
  std::mutex mutex;
  std::set<size_t> committed;
  std::vector<size_t> commit_order;
  int running = 0;  // prepares in progress
  int ahead = 0;    // prepared or being prepared, not committed
  int most_ahead = 0;
  std::vector<std::string> faults;
};

// Jobs over the files of a temporary folder (the plan reads their paths);
// the work itself is faked and only records what it saw.
class RunEngineTest : public ::testing::Test {
 protected:
  RunEngineTest() { tmp_.MakeDir("org"); }

  // Independent jobs, then a chain: job k of the chain reads what job k - 1 writes.
  std::vector<ThumbnailJob> Jobs(size_t independent, size_t chain) const {
    std::vector<ThumbnailJob> jobs;
    const std::string org = tmp_.Str() + "/org/";
    for (size_t i = 0; i < independent; ++i) {
      jobs.push_back({org + std::to_string(i) + ".JPG", org + "t" + std::to_string(i) + ".JPG"});
    }
    std::string name = "c.JPG";
    for (size_t i = 0; i < chain; ++i) {
      jobs.push_back({org + name, org + "t" + name});
      name = "t" + name;
    }
    return jobs;
  }

  // Runs the engine with fake work that checks, as each job starts, that the
  // jobs the plan puts before it are committed and the window is kept.
  void Run(const std::vector<ThumbnailJob>& jobs, const EngineOptions& options, Trace& trace,
           size_t throw_at = SIZE_MAX) {
    const JobPlan plan = PlanJobs(jobs);
    const size_t window = JobsAhead(options);
    RunEngine(
        jobs, options,
        [&](size_t job) {
          {
            std::lock_guard lock(trace.mutex);
            for (size_t earlier : plan.after[job]) {
              if (!trace.committed.contains(earlier)) {
                trace.faults.push_back(std::to_string(job) + " before " + std::to_string(earlier));
              }
            }
            if (options.commit_order == CommitOrder::kListOrder &&
                job >= trace.committed.size() + window) {
              trace.faults.push_back(std::to_string(job) + " beyond the jobs ahead");
            }
            ++trace.running;
            trace.most_ahead = std::max(trace.most_ahead, ++trace.ahead);
          }
          PreparedThumbnail prepared;
          prepared.original_width = static_cast<int32_t>(job);
          std::lock_guard lock(trace.mutex);
          --trace.running;
          return prepared;
        },
        [&](size_t job, PreparedThumbnail&& prepared) {
          std::lock_guard lock(trace.mutex);
          if (prepared.original_width != static_cast<int32_t>(job)) trace.faults.push_back("wrong result");
          if (job == throw_at) throw std::runtime_error("commit failed");
          trace.committed.insert(job);
          trace.commit_order.push_back(job);
          --trace.ahead;
        });
  }

  TempDir tmp_;
};

TEST_F(RunEngineTest, InListOrderEveryJobIsCommittedInTurnWithinTheWindow) {
  const std::vector<ThumbnailJob> jobs = Jobs(30, 6);
  std::vector<size_t> list(jobs.size());
  std::iota(list.begin(), list.end(), size_t{0});
  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    Trace trace;
    const EngineOptions options{workers, CommitOrder::kListOrder, {}};
    Run(jobs, options, trace);
    EXPECT_EQ(trace.commit_order, list);
    EXPECT_EQ(trace.faults, std::vector<std::string>{});
    EXPECT_LE(static_cast<size_t>(trace.most_ahead), JobsAhead(options));
  }
}

TEST_F(RunEngineTest, AsReadyEveryJobIsCommittedOnceAfterThoseItWaitsFor) {
  // The chain comes last in the list but first in the preferred order, as the
  // largest files would.
  const std::vector<ThumbnailJob> jobs = Jobs(20, 8);
  std::vector<size_t> preference(jobs.size());
  std::iota(preference.rbegin(), preference.rend(), size_t{0});
  for (int workers : {1, 2, 4}) {
    SCOPED_TRACE(workers);
    Trace trace;
    Run(jobs, {workers, CommitOrder::kAsReady, preference}, trace);
    EXPECT_EQ(trace.commit_order.size(), jobs.size());
    EXPECT_EQ(trace.committed.size(), jobs.size());
    EXPECT_EQ(trace.faults, std::vector<std::string>{});
    EXPECT_LE(trace.most_ahead, 2 * workers);
  }
}

TEST_F(RunEngineTest, AnExceptionFromACommitEndsTheRunWithTheWorkersStopped) {
  const std::vector<ThumbnailJob> jobs = Jobs(40, 0);
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    Trace trace;
    EXPECT_THROW(Run(jobs, {workers, CommitOrder::kListOrder, {}}, trace, 5), std::runtime_error);
    EXPECT_EQ(trace.commit_order, (std::vector<size_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(trace.running, 0);  // no worker is left working
    EXPECT_EQ(trace.faults, std::vector<std::string>{});
  }
}

// A stop (a signal, here a job's own thread) starts no further job; every job
// already taken is finished and committed, none is left half done.
TEST_F(RunEngineTest, AStopStartsNoFurtherJobAndCommitsEveryJobTaken) {
  const std::vector<ThumbnailJob> jobs = Jobs(200, 0);
  for (const CommitOrder order : {CommitOrder::kListOrder, CommitOrder::kAsReady}) {
    for (int workers : {1, 2, 4}) {
      SCOPED_TRACE(::testing::Message() << "workers " << workers << " in list order "
                                        << (order == CommitOrder::kListOrder));
      std::atomic<bool> stop{false};
      std::mutex mutex;
      std::set<size_t> prepared, committed;
      size_t committed_at_stop = SIZE_MAX;
      EngineOptions options{workers, order, {}};
      options.stop = &stop;
      // The stop comes from inside the fifth job, in a worker's thread where
      // there are workers: while the run is under way however long the
      // engine takes to start on a busy machine, as a timer could not.
      RunEngine(
          jobs, options,
          [&](size_t job) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard lock(mutex);
            prepared.insert(job);
            if (prepared.size() == 5) stop = true;
            return PreparedThumbnail{};
          },
          [&](size_t job, PreparedThumbnail&&) {
            std::lock_guard lock(mutex);
            committed.insert(job);
            if (stop && committed_at_stop == SIZE_MAX) committed_at_stop = committed.size();
          });
      EXPECT_EQ(prepared, committed);
      EXPECT_LT(committed.size(), jobs.size());
      EXPECT_GT(committed.size(), 0u);
      // Started after the stop: at most the jobs a worker had taken.
      EXPECT_LE(committed.size(), committed_at_stop + JobsAhead(options)) << committed_at_stop;
    }
  }
}

// In list order a stop may come while a job waits for an earlier one's commit
// and later jobs are under way: the run ends at the job never taken, with
// what it committed a beginning of the list, instead of waiting for it.
TEST_F(RunEngineTest, AStopInListOrderEndsAtTheFirstJobNeverTaken) {
  const std::string org = tmp_.Str() + "/org/";
  // Job 1 reads the thumbnail job 0 writes; the rest stand alone.
  std::vector<ThumbnailJob> jobs = {{org + "c.JPG", org + "tc.JPG"},
                                    {org + "tc.JPG", org + "ttc.JPG"}};
  for (int i = 0; i < 40; ++i) {
    jobs.push_back({org + std::to_string(i) + ".JPG", org + "t" + std::to_string(i) + ".JPG"});
  }
  std::atomic<bool> stop{false};
  EngineOptions options{4, CommitOrder::kListOrder, {}};
  options.stop = &stop;
  std::mutex mutex;
  std::set<size_t> prepared;
  std::vector<size_t> committed;
  const auto start = std::chrono::steady_clock::now();
  RunEngine(
      jobs, options,
      [&](size_t job) {
        // Job 0 ends last of those first taken, and stops the run.
        if (job == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard lock(mutex);
        prepared.insert(job);
        if (job == 0) stop = true;
        return PreparedThumbnail{};
      },
      [&](size_t job, PreparedThumbnail&&) { committed.push_back(job); },
      [&] {
        // Only keeps a broken engine from waiting for ever.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
          throw std::runtime_error("the stopped run did not end");
        }
      });
  EXPECT_EQ(committed, std::vector<size_t>{0});
  EXPECT_FALSE(prepared.contains(1));
  EXPECT_GT(prepared.size(), 1u) << "later jobs were under way at the stop";
}

TEST_F(RunEngineTest, IdleIsCalledOnTheCallingThreadWhileItWaitsAndMayEndTheRun) {
  const std::vector<ThumbnailJob> jobs = Jobs(6, 0);
  const std::thread::id caller = std::this_thread::get_id();
  for (bool idle_throws : {false, true}) {
    SCOPED_TRACE(idle_throws);
    std::mutex mutex;
    std::condition_variable called;
    int idles = 0;
    bool on_other_thread = false;
    bool gave_up = false;
    std::vector<size_t> committed;
    const auto run = [&] {
      RunEngine(
          jobs, {2, CommitOrder::kListOrder, {}},
          [&](size_t) {
            // Each job waits for the calling thread to look up from its
            // waiting; the time limit only keeps a broken engine from hanging.
            std::unique_lock lock(mutex);
            // Once idle has thrown there is no next call: the first will do.
            const int awaited = idle_throws ? 1 : idles + 1;
            gave_up |=
                !called.wait_for(lock, std::chrono::seconds(20), [&] { return idles >= awaited; });
            return PreparedThumbnail{};
          },
          [&](size_t job, PreparedThumbnail&&) { committed.push_back(job); },
          [&] {
            std::lock_guard lock(mutex);
            on_other_thread |= std::this_thread::get_id() != caller;
            ++idles;
            called.notify_all();
            if (idle_throws) throw std::runtime_error("closed");
          });
    };
    if (idle_throws) {
      EXPECT_THROW(run(), std::runtime_error);
      EXPECT_EQ(idles, 1);
      EXPECT_TRUE(committed.empty());
    } else {
      run();
      EXPECT_EQ(committed.size(), jobs.size());
      EXPECT_GE(idles, 3);  // at least one for each pair of jobs
    }
    EXPECT_FALSE(on_other_thread);
    EXPECT_FALSE(gave_up);
  }
}

}  // namespace
}  // namespace pixlette
