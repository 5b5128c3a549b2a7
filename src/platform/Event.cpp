#include "platform/Event.h"

#include <chrono>

#include "platform/MainThread.h"
#include "platform/Spin.h"

namespace digin {

TEvent::TEvent(bool manualReset, bool initialState)
    : FManualReset(manualReset), FState(initialState) {}

void TEvent::Set() {
  FState.store(true, std::memory_order_seq_cst);
  // Pairs with the waiter's FWaiters increment: either the waiter sees the state, or we
  // see the waiter and notify under the lock so the wake-up cannot slip between its check
  // and its sleep.
  if (FWaiters.load(std::memory_order_seq_cst) > 0) {
    { std::lock_guard<std::mutex> guard(FLock); }
    if (FManualReset) {
      FCondition.notify_all();
    } else {
      FCondition.notify_one();
    }
  }
  WakeMainThread();
}

void TEvent::Reset() {
  FState.store(false, std::memory_order_seq_cst);
}

bool TEvent::TryWait() {
  // Sequentially consistent: the blocking wait's check must pair with Set's look at
  // FWaiters.
  if (FManualReset) return FState.load(std::memory_order_seq_cst);
  bool expected = true;
  return FState.compare_exchange_strong(expected, false, std::memory_order_seq_cst);
}

bool TEvent::WaitFor(std::uint32_t timeoutMsec) {
  if (TryWait()) return true;
  if (timeoutMsec == 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
  if (detail::SpinUntil([this] { return IsSet(); }, FSpinHabit) && TryWait()) return true;
  FWaiters.fetch_add(1, std::memory_order_seq_cst);
  std::unique_lock<std::mutex> lock(FLock);
  bool seen = false;
  for (;;) {
    if (TryWait()) {
      seen = true;
      break;
    }
    if (timeoutMsec == kInfinite) {
      FCondition.wait(lock);
    } else if (FCondition.wait_until(lock, deadline) == std::cv_status::timeout) {
      seen = TryWait();
      break;
    }
  }
  lock.unlock();
  FWaiters.fetch_sub(1, std::memory_order_seq_cst);
  return seen;
}

}  // namespace digin
