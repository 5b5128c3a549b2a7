#include "platform/MainThread.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Diagnostics.h"
#include "platform/Event.h"
#include "platform/Futex.h"
#include "platform/Spin.h"
#include "platform/Stopwatch.h"
#include "platform/UniqueFd.h"

namespace digin {
namespace {

using Clock = std::chrono::steady_clock;

// The process's first thread runs static initialisation; it is the main thread until a
// program binds another.
std::thread::id gMainThreadId = std::this_thread::get_id();
std::mutex gMainThreadIdLock;

// Wakes the main thread's pumping waits: a sequence number that every post and every event
// bumps, and what the pump sleeps on once it has stopped spinning: the futex on it, or, while
// pump sources have descriptors to watch, an eventfd polled beside them. A wake costs a
// system call only while the pump sleeps.
struct TWakeSignal {
  std::atomic<std::uint32_t> Sequence{0};
  std::atomic<int> Sleepers{0};
  std::atomic<bool> Polling{false};  // the sleeper sleeps in poll, not on the futex
  TUniqueFd Wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  // A pumping wait's first sleep mostly waits for the outside (a module's answer, a timer);
  // the sleeps after it for what that set going (a backend's hand-back): apart, so that each
  // keeps the spin habit its own waits deserve.
  detail::TSpinHabit FirstSleep;
  detail::TSpinHabit LaterSleep;

  void Notify() {
    Sequence.fetch_add(1, std::memory_order_seq_cst);
    // Pairs with the sleeper's increment before its last look: either it sees the new
    // sequence, or we see it and wake it.
    if (Sleepers.load(std::memory_order_seq_cst) == 0) return;
    if (Polling.load(std::memory_order_seq_cst)) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(Wake.Get(), &one, sizeof one);
    } else {
      FutexWakeAll(Sequence);
    }
  }

  bool Changed(std::uint32_t seen) const {
    return Sequence.load(std::memory_order_seq_cst) != seen;
  }

  // Returns once Sequence differs from `seen` or the deadline has passed.
  void WaitChange(std::uint32_t seen, Clock::time_point deadline, detail::TSpinHabit& habit) {
    if (detail::SpinUntil([&] { return Changed(seen); }, habit)) return;
    Sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (!Changed(seen) && Clock::now() < deadline) FutexWait(Sequence, seen, deadline);
    Sleepers.fetch_sub(1, std::memory_order_seq_cst);
  }

  // One poll of `fds` (the wake-up first) until a wake, input or the deadline; a deadline
  // in the past: a look without sleeping. The wake-up's count is taken when it fired.
  void Poll(std::vector<pollfd>& fds, std::uint32_t seen, Clock::time_point deadline,
            Clock::time_point now) {
    fds[0] = {Wake.Get(), POLLIN, 0};
    for (pollfd& fd : fds) fd.revents = 0;
    timespec timeout{};
    if (deadline > now) {
      const auto left = std::chrono::ceil<std::chrono::nanoseconds>(deadline - now);
      timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
    }
    const bool sleep = deadline > now;
    if (sleep) {
      Polling.store(true, std::memory_order_seq_cst);
      Sleepers.fetch_add(1, std::memory_order_seq_cst);
    }
    const bool forever = deadline == Clock::time_point::max();
    if (!sleep || !Changed(seen)) {
      if (::ppoll(fds.data(), fds.size(), forever ? nullptr : &timeout, nullptr) < 0) {
        for (pollfd& fd : fds) fd.revents = 0;  // EINTR: the caller looks again
      }
    }
    if (sleep) {
      Sleepers.fetch_sub(1, std::memory_order_seq_cst);
      Polling.store(false, std::memory_order_seq_cst);
    }
    if (fds[0].revents & POLLIN) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(Wake.Get(), &count, sizeof count);
    }
  }
};

struct TTimer {
  std::chrono::milliseconds Interval;
  Clock::time_point Due;
  std::shared_ptr<TMainThreadTask> Task;
};

struct TQueue {
  std::mutex Lock;
  std::deque<TMainThreadTask> Tasks;
  std::vector<TMainThreadTask> IdleTasks;  // run once, when a pump finds nothing waiting
  std::atomic<std::size_t> Count{0};
  std::map<TTimerId, TTimer> Timers;
  TTimerId NextTimerId = 1;
  // Due time of the earliest timer in steady-clock ticks; max when there is none.
  std::atomic<Clock::rep> NextDue{std::numeric_limits<Clock::rep>::max()};

  void UpdateNextDue() {  // under Lock
    Clock::rep next = std::numeric_limits<Clock::rep>::max();
    for (const auto& [id, timer] : Timers) {
      next = std::min(next, timer.Due.time_since_epoch().count());
    }
    NextDue.store(next, std::memory_order_release);
  }
};

TWakeSignal gWake;
TQueue gQueue;

std::mutex gSourceLock;  // guards the list; the sources' calls run outside it
std::vector<TPumpSource*> gSources;

struct TSourceSpan {
  TPumpSource* Source;
  std::size_t First;
  std::size_t Count;
};

// Polls the sources' descriptors beside the wake-up until `deadline` (now: a look without
// sleeping) and hands each source its entries; false when no source watches anything, so
// that nothing was polled. `anyReadable` tells whether a source's descriptor had input.
bool PollSources(std::uint32_t seen, Clock::time_point deadline, bool& anyReadable) {
  anyReadable = false;
  thread_local std::vector<pollfd> fds;
  thread_local std::vector<TSourceSpan> spans;
  fds.assign(1, pollfd{});
  spans.clear();
  const auto now = Clock::now();
  {
    std::lock_guard<std::mutex> guard(gSourceLock);
    if (gSources.empty()) return false;
    for (TPumpSource* source : gSources) {
      const std::size_t first = fds.size();
      source->AddPollFds(fds, deadline > now);
      if (fds.size() > first) spans.push_back({source, first, fds.size() - first});
    }
  }
  if (spans.empty()) return false;
  gWake.Poll(fds, seen, deadline, now);
  for (const TSourceSpan& span : spans) {
    for (std::size_t i = 0; i < span.Count; ++i) {
      if (fds[span.First + i].revents != 0) anyReadable = true;
    }
    span.Source->Polled(fds.data() + span.First, span.Count);
  }
  return true;
}

std::mutex gHookLock;
std::atomic<bool> gHasWakeHook{false};
TMainThreadTask gWakeHook;
TMainThreadTask gPumpHook;  // main thread only

void RunWakeHook() {
  if (!gHasWakeHook.load(std::memory_order_acquire)) return;
  TMainThreadTask hook;
  {
    std::lock_guard<std::mutex> guard(gHookLock);
    hook = gWakeHook;
  }
  if (hook) hook();
}

void RunGuarded(const TMainThreadTask& task) {
  // A failing task must not take the queue, or the wait that pumps it, down with it.
  try {
    if (task) task();
  } catch (...) {
    ReportCurrentException("main thread task");
  }
}

thread_local int tPumpingWaits = 0;

// Counts one pumping wait for its lifetime, also when done() throws.
struct TPumpingWait {
  TPumpingWait() { ++tPumpingWaits; }
  ~TPumpingWait() { --tPumpingWaits; }
  TPumpingWait(const TPumpingWait&) = delete;
  TPumpingWait& operator=(const TPumpingWait&) = delete;
};

bool RunDueTimers() {
  const auto now = Clock::now();
  if (gQueue.NextDue.load(std::memory_order_acquire) > now.time_since_epoch().count()) {
    return false;
  }
  std::vector<std::pair<TTimerId, std::shared_ptr<TMainThreadTask>>> due;
  {
    std::lock_guard<std::mutex> guard(gQueue.Lock);
    for (auto& [id, timer] : gQueue.Timers) {
      if (timer.Due <= now) {
        due.emplace_back(id, timer.Task);
        // Never fire more than once per pass, however late the pump is.
        timer.Due = std::max(timer.Due + timer.Interval, now + timer.Interval);
      }
    }
    gQueue.UpdateNextDue();
  }
  for (auto& [id, task] : due) {
    bool alive;
    {
      std::lock_guard<std::mutex> guard(gQueue.Lock);
      alive = gQueue.Timers.count(id) != 0;  // an earlier timer's task may have killed it
    }
    if (alive) RunGuarded(*task);
  }
  return !due.empty();
}

}  // namespace

void WakeMainThread() {
  gWake.Notify();
}

void PostToMainThread(TMainThreadTask task) {
  {
    std::lock_guard<std::mutex> guard(gQueue.Lock);
    gQueue.Tasks.push_back(std::move(task));
    gQueue.Count.fetch_add(1, std::memory_order_release);
  }
  gWake.Notify();
  RunWakeHook();
}

void SetMainThreadHooks(TMainThreadTask wakeHook, TMainThreadTask pumpHook) {
  std::lock_guard<std::mutex> guard(gHookLock);
  gHasWakeHook.store(static_cast<bool>(wakeHook), std::memory_order_release);
  gWakeHook = std::move(wakeHook);
  gPumpHook = std::move(pumpHook);
}

bool IsMainThread() {
  std::lock_guard<std::mutex> guard(gMainThreadIdLock);
  return std::this_thread::get_id() == gMainThreadId;
}

void BindMainThread() {
  std::lock_guard<std::mutex> guard(gMainThreadIdLock);
  gMainThreadId = std::this_thread::get_id();
}

void Synchronize(const TMainThreadTask& task) {
  if (IsMainThread()) {
    RunGuarded(task);
    return;
  }
  auto done = std::make_shared<TEvent>(true);
  PostToMainThread([&task, done] {
    RunGuarded(task);
    done->Set();
  });
  done->WaitFor(kInfinite);
}

bool ProcessMessages() {
  if (gPumpHook) RunGuarded(gPumpHook);
  bool any = RunDueTimers();
  // Tasks are taken one at a time, so a task that pumps in turn (a command run from a
  // handler) still sees the messages that were queued behind it, in order.
  std::size_t budget = gQueue.Count.load(std::memory_order_acquire);
  while (budget-- > 0) {
    TMainThreadTask task;
    {
      std::lock_guard<std::mutex> guard(gQueue.Lock);
      if (gQueue.Tasks.empty()) break;
      task = std::move(gQueue.Tasks.front());
      gQueue.Tasks.pop_front();
      gQueue.Count.fetch_sub(1, std::memory_order_release);
    }
    RunGuarded(task);
    any = true;
  }
  std::vector<TMainThreadTask> idle;
  {
    std::lock_guard<std::mutex> guard(gQueue.Lock);
    if (gQueue.Tasks.empty()) idle.swap(gQueue.IdleTasks);
  }
  for (const TMainThreadTask& task : idle) {
    RunGuarded(task);
    any = true;
  }
  return any;
}

void RunWhenIdle(TMainThreadTask task) {
  {
    std::lock_guard<std::mutex> guard(gQueue.Lock);
    gQueue.IdleTasks.push_back(std::move(task));
  }
  gWake.Notify();
  RunWakeHook();
}

void ClearMainThreadQueue() {
  std::deque<TMainThreadTask> dropped;
  std::map<TTimerId, TTimer> droppedTimers;
  std::vector<TMainThreadTask> droppedIdle;
  {
    std::lock_guard<std::mutex> guard(gQueue.Lock);
    dropped.swap(gQueue.Tasks);
    droppedIdle.swap(gQueue.IdleTasks);
    droppedTimers.swap(gQueue.Timers);
    gQueue.Count.store(0, std::memory_order_release);
    gQueue.UpdateNextDue();
  }
  // The tasks are destroyed here, outside the lock: their captures may post in turn.
}

TTimerId SetTimer(std::uint32_t intervalMsec, TMainThreadTask task) {
  TTimerId id;
  {
    std::lock_guard<std::mutex> guard(gQueue.Lock);
    id = gQueue.NextTimerId++;
    const auto interval = std::chrono::milliseconds(std::max<std::uint32_t>(intervalMsec, 1));
    gQueue.Timers.emplace(id, TTimer{interval, Clock::now() + interval,
                                     std::make_shared<TMainThreadTask>(std::move(task))});
    gQueue.UpdateNextDue();
  }
  gWake.Notify();
  RunWakeHook();
  return id;
}

void KillTimer(TTimerId id) {
  std::shared_ptr<TMainThreadTask> task;  // released outside the lock
  std::lock_guard<std::mutex> guard(gQueue.Lock);
  auto it = gQueue.Timers.find(id);
  if (it == gQueue.Timers.end()) return;
  task = std::move(it->second.Task);
  gQueue.Timers.erase(it);
  gQueue.UpdateNextDue();
}

std::optional<Clock::time_point> NextTimerDue() {
  const Clock::rep next = gQueue.NextDue.load(std::memory_order_acquire);
  if (next == std::numeric_limits<Clock::rep>::max()) return std::nullopt;
  return Clock::time_point(Clock::duration(next));
}

bool PumpUntil(const std::function<bool()>& done, std::uint32_t timeoutMsec) {
  const TStopwatch stopwatch;
  return PumpUntilDeadline(done,
                           timeoutMsec == kInfinite
                               ? Clock::time_point::max()
                               : stopwatch.Started() + std::chrono::milliseconds(timeoutMsec));
}

bool PumpUntilDeadline(const std::function<bool()>& done, Clock::time_point deadline) {
  const TPumpingWait counted;
  bool firstSleep = true;
  bool lastLook = false;
  for (;;) {
    // Read before looking, so a post or an event that comes after the look ends the sleep.
    const std::uint32_t seen = gWake.Sequence.load(std::memory_order_seq_cst);
    if (done()) return true;
    ProcessMessages();
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) {
      // Input that came before the deadline counts: one look at the sources, no sleep.
      bool readable = false;
      if (!lastLook && PollSources(seen, now, readable) && readable) {
        lastLook = true;
        continue;
      }
      return false;
    }
    const auto nextTimer =
        Clock::time_point(Clock::duration(gQueue.NextDue.load(std::memory_order_acquire)));
    if (nextTimer <= now) continue;
    const auto until = std::min(deadline, nextTimer);
    // A spin cannot see a source's input, only a post: with sources to watch, poll at once.
    bool readable = false;
    if (!PollSources(seen, until, readable)) {
      gWake.WaitChange(seen, until, firstSleep ? gWake.FirstSleep : gWake.LaterSleep);
    }
    firstSleep = false;
  }
}

void PumpFor(std::uint32_t msec) {
  PumpUntil([] { return false; }, msec);
}

void AddPumpSource(TPumpSource& source) {
  std::lock_guard<std::mutex> guard(gSourceLock);
  if (std::find(gSources.begin(), gSources.end(), &source) == gSources.end()) {
    gSources.push_back(&source);
  }
}

void RemovePumpSource(TPumpSource& source) {
  std::lock_guard<std::mutex> guard(gSourceLock);
  gSources.erase(std::remove(gSources.begin(), gSources.end(), &source), gSources.end());
}

int PumpingWaitsInProgress() {
  return tPumpingWaits;
}

void RequireNoPumpingWait(const char* what) {
  if (tPumpingWaits == 0) return;
  // Going on would leave the wait using an object that is gone: stop where it shows.
  std::fprintf(stderr, "digin: %s destroyed inside a pumping wait; stopping\n", what);
  std::abort();
}

}  // namespace digin
