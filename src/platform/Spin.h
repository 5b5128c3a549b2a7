// A short busy wait before blocking: a hand-off between two running threads then costs
// a few hundred nanoseconds instead of a futex sleep and wake-up.
#pragma once

#include <chrono>
#include <thread>

namespace digin::detail {

// How long a waiter spins before it blocks.
inline constexpr std::chrono::microseconds kSpinBeforeBlock{30};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#else
  std::this_thread::yield();
#endif
}

// Spins until ready() holds or the spin budget is spent; true when ready() held.
template <typename Ready>
bool SpinUntil(Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + kSpinBeforeBlock;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      CpuRelax();
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace digin::detail
