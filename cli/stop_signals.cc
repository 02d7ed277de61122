/*
 * Turns SIGINT and SIGTERM into two atomic values for the run to poll: the handler stores the
 * signal's number and raises the stop flag, while RequestStop raises that flag alone.
 */
#include "cli/stop_signals.h"

#include <csignal>
#include <initializer_list>

namespace pixlette::cli {
namespace {

// Lock-free, so that the handler may set them.
std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

void StopOnSignal(int signal) {
  // The number goes first: whoever sees the flag this handler raised then finds its signal too.
  stop_signal.store(signal);
  stop_requested.store(true);
}

}  // namespace

void HandleStopSignals() {
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

const std::atomic<bool>& StopRequested() { return stop_requested; }

int StopSignal() { return stop_signal.load(); }

void RequestStop() { stop_requested.store(true); }

}  // namespace pixlette::cli
