// Who reads one device's input now: the backend's own thread, or the main thread from the
// first write to the device until no pumping wait has looked at it for a while. While the
// main thread has it, its waits poll and read it themselves (MainThread.h's pump sources),
// so no other thread stands between an answer and the command that waits for it.
#pragma once

#include <chrono>
#include <optional>

namespace digin {

using TReadClock = std::chrono::steady_clock;

// A look without sleeping (the one before a write) leaves out a device the main thread found
// empty less than this before: a module's reports come a 1 ms USB frame apart, so nothing
// new is there yet.
inline constexpr std::chrono::microseconds kFreshLook{100};

// Plain data under the device's read lock; both sides call it holding that lock.
struct TReadHandOver {
  bool MainReads = false;                   // the main thread reads it, the backend leaves it
  bool MainPolling = false;                 // a pumping wait polls it now
  TReadClock::time_point MainLastLook{};    // when a pumping wait last looked at it
  TReadClock::time_point MainFoundEmpty{};  // when the main thread last found nothing more

  enum TLook { lkTakenBack, lkLeftOut, lkPoll };

  // Main thread, at a write: takes the device over; false when it has it already.
  bool Claim(TReadClock::time_point now);
  // Main thread, before a look: whether this look polls it (it then counts as polled until
  // Looked), leaves it out (found empty a moment ago, a look without sleeping) or finds it
  // back with the backend.
  TLook Look(TReadClock::time_point now, bool sleeping);
  // Main thread, after a look that polled it: false when the backend has it back.
  bool Looked(TReadClock::time_point now);
  // The backend's thread, before it polls: takes the device back once no wait has looked at
  // it for `idle`. While the main thread keeps it, the moment to ask again; none once the
  // backend reads it.
  std::optional<TReadClock::time_point> TakeBackDue(TReadClock::time_point now,
                                                    std::chrono::milliseconds idle);
};

// Milliseconds until `next` for poll, rounded up so that it never wakes before it; -1: none.
int PollTimeout(TReadClock::time_point now, const std::optional<TReadClock::time_point>& next);

}  // namespace digin
