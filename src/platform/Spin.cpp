/*
 * Keeps one process-wide total of the time threads report having spun.
 */
#include "platform/Spin.h"

#include <atomic>

namespace digin {
namespace {

// Relaxed order is enough: the atomic add loses no update, and no other data depends on it.
std::atomic<std::int64_t> gSpunNanoseconds{0};

}  // namespace

std::chrono::nanoseconds SpinTimeSoFar() {
  return std::chrono::nanoseconds(gSpunNanoseconds.load(std::memory_order_relaxed));
}

namespace detail {

void AddSpinTime(std::chrono::steady_clock::duration spun) {
  gSpunNanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(spun).count(),
                             std::memory_order_relaxed);
}

}  // namespace detail
}  // namespace digin
