#include "batch/batch_engine.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "batch/entry_keys.h"

namespace pixlette {
namespace {

// The engine's bookkeeping, shared by the calling thread and the workers
// under one mutex.
class Scheduler {
 public:
  Scheduler(size_t count, const EngineOptions& options, int workers, JobPlan plan)
      : options_(options),
        plan_(std::move(plan)),
        state_(count, State::kWaiting),
        results_(count),
        order_(options.preference),
        jobs_ahead_(JobsAhead({workers, options.commit_order, {}})) {
    if (options_.commit_order == CommitOrder::kListOrder || order_.size() != count) {
      order_.resize(count);
      std::iota(order_.begin(), order_.end(), size_t{0});
    }
  }

  // A worker's loop: takes the next job it may, until none is left or the
  // run stops.
  void Work(const std::function<PreparedThumbnail(size_t)>& prepare) {
    std::unique_lock lock(mutex_);
    for (;;) {
      std::optional<size_t> job;
      while (!stop_ && !(job = Take()) && cursor_ < order_.size()) work_ready_.wait(lock);
      if (!job) return;
      lock.unlock();
      PreparedThumbnail prepared;
      try {
        prepared = prepare(*job);
      } catch (...) {
        // Out of memory while loading: the load's failure, at the job's turn.
        prepared = PreparedThumbnail{};
        prepared.exists = true;
        prepared.load_error = std::current_exception();
      }
      lock.lock();
      results_[*job] = std::move(prepared);
      state_[*job] = State::kDone;
      if (options_.commit_order == CommitOrder::kAsReady) done_.push_back(*job);
      result_ready_.notify_one();
    }
  }

  // The calling thread's loop: commits every job as the order allows.
  void CommitAll(const std::function<void(size_t, PreparedThumbnail&&)>& commit,
                 const std::function<void()>& idle) {
    auto last_idle = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (committed_ < state_.size() && !(Stopped() && NothingLeftToCommit())) {
      const std::optional<size_t> job = NextToCommit();
      if (job) {
        PreparedThumbnail prepared = std::move(*results_[*job]);
        results_[*job].reset();
        lock.unlock();
        commit(*job, std::move(prepared));
        lock.lock();
        MarkCommitted(*job);
      } else if (!idle) {
        // A stop comes from a signal handler, which cannot wake a waiter.
        if (options_.stop) {
          result_ready_.wait_for(lock, kIdleInterval);
        } else {
          result_ready_.wait(lock);
        }
        continue;
      }
      if (!idle) continue;
      if (std::chrono::steady_clock::now() - last_idle >= kIdleInterval) {
        lock.unlock();
        idle();
        lock.lock();
        last_idle = std::chrono::steady_clock::now();
      }
      if (!job) result_ready_.wait_until(lock, last_idle + kIdleInterval);
    }
  }

  // Ends the run: workers take no further job.
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    work_ready_.notify_all();
  }

 private:
  enum class State : uint8_t { kWaiting, kRunning, kDone, kCommitted };

  bool Stopped() const { return options_.stop && options_.stop->load(); }

  // After a stop: no job taken is left to commit. In list order the jobs
  // after one that was never taken are not committed (and dropped when
  // done), so that what a stopped run commits is always a beginning of the
  // list, as of the run done one job at a time.
  bool NothingLeftToCommit() const {
    if (options_.commit_order == CommitOrder::kListOrder) {
      return first_uncommitted_ >= state_.size() ||
             state_[first_uncommitted_] == State::kWaiting;
    }
    return running_ == 0;
  }

  // The next job a worker may start, marked as running; nothing when none may.
  std::optional<size_t> Take() {
    if (Stopped()) return std::nullopt;
    while (cursor_ < order_.size() && state_[order_[cursor_]] != State::kWaiting) ++cursor_;
    const bool in_list_order = options_.commit_order == CommitOrder::kListOrder;
    if (!in_list_order && running_ >= jobs_ahead_) return std::nullopt;
    for (size_t at = cursor_; at < order_.size(); ++at) {
      const size_t job = order_[at];
      // In list order the workers keep within jobs_ahead_ of the next job to
      // commit, which is therefore always among those they may take.
      if (in_list_order && job >= first_uncommitted_ + jobs_ahead_) break;
      if (state_[job] != State::kWaiting || !Ready(job)) continue;
      state_[job] = State::kRunning;
      ++running_;
      return job;
    }
    return std::nullopt;
  }

  bool Ready(size_t job) const {
    if (plan_.after_all[job] && first_uncommitted_ < job) return false;
    return std::all_of(plan_.after[job].begin(), plan_.after[job].end(),
                       [&](size_t earlier) { return state_[earlier] == State::kCommitted; });
  }

  std::optional<size_t> NextToCommit() {
    if (options_.commit_order == CommitOrder::kListOrder) {
      if (first_uncommitted_ < state_.size() && state_[first_uncommitted_] == State::kDone) {
        return first_uncommitted_;
      }
      return std::nullopt;
    }
    if (done_.empty()) return std::nullopt;
    const size_t job = done_.front();
    done_.pop_front();
    return job;
  }

  void MarkCommitted(size_t job) {
    state_[job] = State::kCommitted;
    --running_;
    ++committed_;
    while (first_uncommitted_ < state_.size() && state_[first_uncommitted_] == State::kCommitted) {
      ++first_uncommitted_;
    }
    work_ready_.notify_all();
  }

  const EngineOptions& options_;
  const JobPlan plan_;
  std::mutex mutex_;
  std::condition_variable work_ready_;    // the workers wait here
  std::condition_variable result_ready_;  // the calling thread waits here
  std::vector<State> state_;
  std::vector<std::optional<PreparedThumbnail>> results_;
  std::deque<size_t> done_;  // jobs done and not yet committed, as they were done
  std::vector<size_t> order_;
  size_t cursor_ = 0;             // in order_: every job before it has been taken
  size_t first_uncommitted_ = 0;  // every job before it is committed
  size_t committed_ = 0;
  size_t running_ = 0;  // taken and not yet committed
  const size_t jobs_ahead_;  // JobsAhead of the run
  bool stop_ = false;
};

// The worker threads of one run. Leaving the run, normally or by an error,
// stops them and waits for the jobs they are in.
class Workers {
 public:
  Workers(Scheduler& scheduler, int count, const std::function<PreparedThumbnail(size_t)>& prepare)
      : scheduler_(scheduler) {
    threads_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      try {
        threads_.emplace_back([&scheduler, &prepare] { scheduler.Work(prepare); });
      } catch (const std::system_error&) {
        break;  // the system gives no more threads: the ones running share the work
      }
    }
  }
  ~Workers() { scheduler_.Stop(); }  // then the threads are joined
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  bool Empty() const { return threads_.empty(); }

 private:
  Scheduler& scheduler_;
  std::vector<std::jthread> threads_;
};

void RunAlone(size_t count, const EngineOptions& options,
              const std::function<PreparedThumbnail(size_t)>& prepare,
              const std::function<void(size_t, PreparedThumbnail&&)>& commit,
              const std::function<void()>& idle) {
  auto last_idle = std::chrono::steady_clock::now();
  for (size_t job = 0; job < count && !(options.stop && options.stop->load()); ++job) {
    commit(job, prepare(job));
    if (idle && std::chrono::steady_clock::now() - last_idle >= kIdleInterval) {
      idle();
      last_idle = std::chrono::steady_clock::now();
    }
  }
}

}  // namespace

JobPlan PlanJobs(const std::vector<ThumbnailJob>& jobs) {
  JobPlan plan;
  plan.after.resize(jobs.size());
  plan.after_all.resize(jobs.size());
  // Per entry: the last job that writes it, and the jobs that read it since.
  struct Uses {
    std::optional<size_t> writer;
    std::vector<size_t> readers;
  };
  std::unordered_map<std::string, Uses> uses;
  std::optional<size_t> barrier;
  EntryKeys keys;
  for (size_t job = 0; job < jobs.size(); ++job) {
    std::vector<size_t>& after = plan.after[job];
    if (barrier) after.push_back(*barrier);
    std::optional<std::vector<std::string>> reads = keys.Along(jobs[job].source_path);
    const std::optional<std::vector<std::string>> output = keys.Along(jobs[job].output_path);
    if (!reads || !output) {
      plan.after_all[job] = true;
      barrier = job;
      continue;
    }
    // The output's path and its links are read too: by the check that the
    // original is not overwritten, and by the save.
    reads->insert(reads->end(), output->begin(), output->end());
    for (const std::string& key : *reads) {
      const auto use = uses.find(key);
      if (use != uses.end() && use->second.writer) after.push_back(*use->second.writer);
    }
    Uses& written = uses[output->front()];
    after.insert(after.end(), written.readers.begin(), written.readers.end());
    std::sort(after.begin(), after.end());
    after.erase(std::unique(after.begin(), after.end()), after.end());
    for (const std::string& key : *reads) {
      std::vector<size_t>& readers = uses[key].readers;
      if (readers.empty() || readers.back() != job) readers.push_back(job);
    }
    written.writer = job;
    written.readers.clear();
  }
  return plan;
}

size_t JobsAhead(const EngineOptions& options) {
  const size_t workers = static_cast<size_t>(std::max(1, options.workers));
  if (options.commit_order == CommitOrder::kAsReady) return 2 * workers;
  return std::min(8 * workers, workers + 16);
}

void RunEngine(const std::vector<ThumbnailJob>& jobs, const EngineOptions& options,
               const std::function<PreparedThumbnail(size_t)>& prepare,
               const std::function<void(size_t, PreparedThumbnail&&)>& commit,
               const std::function<void()>& idle) {
  const int workers = static_cast<int>(std::min<size_t>(std::max(options.workers, 1), jobs.size()));
  if (workers <= 1) return RunAlone(jobs.size(), options, prepare, commit, idle);
  Scheduler scheduler(jobs.size(), options, workers, PlanJobs(jobs));
  Workers threads(scheduler, workers, prepare);
  if (threads.Empty()) return RunAlone(jobs.size(), options, prepare, commit, idle);
  scheduler.CommitAll(commit, idle);
}

}  // namespace pixlette
