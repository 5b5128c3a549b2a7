// Our own layer in place of the Windows platform that the tool was first written for: text
// conventions, regional settings, the HID library interface, the main thread's message queue
// with its timers and pumping waits, events, the stopwatch, worker threads and the one channel
// that diagnostics of every layer travel through.
//
// The main thread's message queue, in place of a window message loop: work posted from any
// thread runs on the main thread when it next pumps. Pumping waits wake at once when a task
// is posted or an event (Event.h) is set, and are bounded by the stopwatch, not by passes.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace digin {

using TMainThreadTask = std::function<void()>;
using TTimerId = std::uint64_t;  // 0: no timer

// Queues a task for the main thread; any thread. Wakes a pumping wait at once.
void PostToMainThread(TMainThreadTask task);
// Runs the task on the main thread and waits until it has run (inline on the main thread).
// Blocks until the main thread pumps; a worker that may be stopped meanwhile uses
// TWorkerThread::Synchronize, which gives up when the thread is asked to stop.
void Synchronize(const TMainThreadTask& task);
// Main thread: runs every due timer and every task that was waiting when it was called;
// true when any ran. A task that fails is reported as a diagnostic and dropped; the queue
// goes on.
bool ProcessMessages();
// True on the thread that pumps the queue.
bool IsMainThread();
// Makes the calling thread the main thread (the process's first thread until then).
void BindMainThread();
// Runs the task once, the first time a pump finds no task waiting after it (the idle moment of
// an event loop). Any thread.
void RunWhenIdle(TMainThreadTask task);
// Drops every waiting task, idle task and every timer: a clean queue for a test or the end of a
// program. A plain Synchronize whose task is dropped would wait for ever: call it only when no
// thread waits in one (TWorkerThread::Synchronize gives up when its thread is stopped).
void ClearMainThreadQueue();

// A periodic timer whose task runs on the main thread when it pumps, first after
// intervalMsec. Any thread.
TTimerId SetTimer(std::uint32_t intervalMsec, TMainThreadTask task);
// Stops a timer; also from inside its own task.
void KillTimer(TTimerId id);
// When the earliest timer is due; none while there is no timer. An outer event loop that
// drives the queue arms a timer of its own for that moment. Any thread.
std::optional<std::chrono::steady_clock::time_point> NextTimerDue();

// Main thread: pumps until done() holds or timeoutMsec (kInfinite: no limit) has passed on
// the stopwatch. Checks done() before each pass, so it pumps at least once only when done()
// does not hold yet. True when done() held. Whoever makes done() hold must also set an
// event, post a task or call WakeMainThread, or the wait only sees it on its next wake-up.
bool PumpUntil(const std::function<bool()>& done, std::uint32_t timeoutMsec);
// Main thread: as PumpUntil, until `deadline` on the steady clock (max: no limit).
bool PumpUntilDeadline(const std::function<bool()>& done,
                       std::chrono::steady_clock::time_point deadline);
// Main thread: pumps for msec milliseconds by the stopwatch; at least one pass.
void PumpFor(std::uint32_t msec);

// The pumping waits (PumpUntil, PumpFor) in progress on the calling thread, nested ones
// included; only the main thread pumps, so elsewhere it is 0.
int PumpingWaitsInProgress();
// For destructors of objects that must never go while a pumping wait runs further up the
// stack (a handler run by the pump that destroys them): the wait would go on using them.
// Inside one it writes "digin: <what> destroyed inside a pumping wait; stopping" to standard
// error and aborts, in every build.
void RequireNoPumpingWait(const char* what);

// Input that the pumping waits read themselves: while a source has descriptors to watch, a
// wait that sleeps polls them beside its own wake-up and hands the source what turned
// readable, so that no other thread stands between that input and the main thread. A wait
// whose deadline has passed looks at them once more, without sleeping, before it gives up.
class TPumpSource {
 public:
  virtual ~TPumpSource() = default;
  // Main thread, before each look: appends the descriptors to poll now (none: nothing).
  // `sleeping`: the wait sleeps in this poll until input or a wake; otherwise it is a look
  // without sleeping, which may leave out a descriptor found empty a moment ago.
  virtual void AddPollFds(std::vector<pollfd>& fds, bool sleeping) = 0;
  // Main thread, after it: the entries it appended, with their revents, in the same order.
  // What it reads it posts to the queue (PostToMainThread), which the wait runs next.
  virtual void Polled(const pollfd* fds, std::size_t count) = 0;
};
// Registers or removes a source; main thread, never from inside a source's own calls.
void AddPumpSource(TPumpSource& source);
void RemovePumpSource(TPumpSource& source);

// Wakes a pumping wait so that it looks at its condition again; any thread. Events call it.
void WakeMainThread();

// For an outer event loop (the GUI's) that drives the queue while no pumping wait runs:
// the wake hook runs on the posting thread after every post and new timer, so the loop
// wakes and calls ProcessMessages; the pump hook runs on the main thread at the start of
// every ProcessMessages, so the loop's own events are handled during long pumping waits.
// Main thread, before other threads post; empty removes them.
void SetMainThreadHooks(TMainThreadTask wakeHook, TMainThreadTask pumpHook);

}  // namespace digin
