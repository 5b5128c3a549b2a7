#include "QuitOnSignal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace digin {

namespace {
// The handler may only write to a pipe; Qt's loop reads the other end.
volatile std::sig_atomic_t gWriteFd = -1;
std::atomic<bool> gPending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler must not take a lock");

void OnSignal(int) {
  gPending.store(true, std::memory_order_relaxed);
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(gWriteFd, &byte, 1);
}

void Handle(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  ::sigaction(signal, &action, nullptr);
}
}  // namespace

bool QuitSignalPending() {
  return gPending.load(std::memory_order_relaxed);
}

TQuitOnSignal::TQuitOnSignal(std::function<void()> close) : FClose(std::move(close)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the default dispositions stay
  FRead.Reset(fds[0]);
  FWrite.Reset(fds[1]);
  gWriteFd = FWrite.Get();
  FNotifier = std::make_unique<QSocketNotifier>(FRead.Get(), QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    while (::read(FRead.Get(), bytes, sizeof bytes) > 0) {
    }
    // Taken as a close request now: later downloads run again if the window stays open.
    gPending.store(false, std::memory_order_relaxed);
    if (FClose) FClose();
  });
  // The first signal asks; the handler then reverts to the default, so a second one ends it.
  Handle(SIGINT, OnSignal, SA_RESETHAND | SA_RESTART);
  Handle(SIGTERM, OnSignal, SA_RESETHAND | SA_RESTART);
}

TQuitOnSignal::~TQuitOnSignal() {
  Handle(SIGINT, SIG_DFL, 0);
  Handle(SIGTERM, SIG_DFL, 0);
  gWriteFd = -1;
  FNotifier.reset();
}

}  // namespace digin
