/*
 * Puts a thread to sleep on an atomic word and wakes the sleepers, through the raw futex system
 * call. Neither function reports a result, so a waiter must check the word again after FutexWait
 * returns.
 */
#include "platform/Futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

namespace digin {
namespace {

// The futex word is the atomic's own storage: std::atomic<uint32_t> is a plain 32-bit word.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

std::uint32_t* Word(const std::atomic<std::uint32_t>& word) {
  return const_cast<std::uint32_t*>(reinterpret_cast<const std::uint32_t*>(&word));
}

}  // namespace

void FutexWait(const std::atomic<std::uint32_t>& word, std::uint32_t expected,
               std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  if (deadline == Clock::time_point::max()) {
    ::syscall(SYS_futex, Word(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
    return;
  }
  // FUTEX_WAIT_BITSET takes an absolute time on CLOCK_MONOTONIC, steady_clock's clock here.
  const auto since = deadline.time_since_epoch();
  // The kernel rejects a negative time; such a deadline has passed anyway.
  if (since.count() <= 0) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  // 5.25 s becomes tv_sec 5 and tv_nsec 250000000. As the time is absolute, a caller that retries
  // with the same deadline does not lengthen its wait.
  timespec until{};
  until.tv_sec = static_cast<time_t>(seconds.count());
  until.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  ::syscall(SYS_futex, Word(word), FUTEX_WAIT_BITSET_PRIVATE, expected, &until, nullptr,
            FUTEX_BITSET_MATCH_ANY);
}

// Change the word before this call, or a woken thread finds `expected` still there and sleeps
// again.
void FutexWakeAll(const std::atomic<std::uint32_t>& word) {
  ::syscall(SYS_futex, Word(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace digin
