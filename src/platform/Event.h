// Manual- and auto-reset events with timed waits, the hand-off between the threads of the
// device link. Setting an event also wakes the main thread's pumping waits (MainThread.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/Spin.h"

namespace digin {

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;  // a wait without limit

class TEvent {
 public:
  explicit TEvent(bool manualReset, bool initialState = false);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  // Waits until the event is set or timeoutMsec has passed (kInfinite: no limit). The wait
  // that sees an auto-reset event set clears it. True when the event was seen set.
  bool WaitFor(std::uint32_t timeoutMsec);
  // Without waiting: true when set; consumes an auto-reset event.
  bool TryWait();
  // Without consuming anything.
  bool IsSet() const { return FState.load(std::memory_order_seq_cst); }
  bool ManualReset() const { return FManualReset; }

 private:
  const bool FManualReset;
  std::atomic<bool> FState;
  std::atomic<int> FWaiters{0};
  std::mutex FLock;
  std::condition_variable FCondition;
  detail::TSpinHabit FSpinHabit;
};

}  // namespace digin
