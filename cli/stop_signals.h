// SIGINT and SIGTERM, the way a user stops a run: the first lets it end
// cleanly, a second ends the process at once.
#pragma once

#include <atomic>

namespace pixlette::cli {

// Takes SIGINT and SIGTERM from now on, unless the process was started with
// one ignored (as the shell starts a command with "&", or nohup), which then
// stays ignored. The first of them sets StopRequested(); the handler is then
// reset, so that a second ends the process at once: what that leaves
// behind, the next run into the folder removes.
void HandleStopSignals();

// Set once a stop signal came, or the run asked for the stop itself: no
// further photo is to be started.
const std::atomic<bool>& StopRequested();

// Stops the run as a stop signal does, for a reason of the run's own (a full
// disk): StopSignal() stays 0.
void RequestStop();

// The signal that asked for the stop (SIGINT or SIGTERM); 0 for none.
int StopSignal();

}  // namespace pixlette::cli
