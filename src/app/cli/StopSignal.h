// Ctrl-C (SIGINT) and SIGTERM ask the running command to stop. The handler only counts them in
// a lock-free atomic: the engine looks at the count between commands, so a command in flight
// always completes, however often the keys are pressed.
#pragma once

namespace digin::cli {

// Installs the handlers (and ignores SIGPIPE: a closed output is seen by the write). Before
// any thread starts.
void InstallStopSignals();
// How many stop signals arrived so far.
int StopSignalCount();

}  // namespace digin::cli
