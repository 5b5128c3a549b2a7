#include "StopSignal.h"

#include <atomic>
#include <csignal>

namespace digin::cli {

namespace {

std::atomic<int> gStopSignals{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler must not take a lock");

extern "C" void OnStopSignal(int) {
  gStopSignals.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls resume: a signal is not a failed read of the module.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

int StopSignalCount() {
  return gStopSignals.load(std::memory_order_relaxed);
}

}  // namespace digin::cli
