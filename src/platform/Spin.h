// A short wait on the CPU before blocking. Waking a thread that sleeps on another core costs
// tens of microseconds here (the core has gone idle), far more than the hand-off it ends.
// Measured with bench/commands on the 2-core target: a 50 us spin of plain loads makes a
// command about fifty times cheaper on an idle machine and costs nothing measurable on a
// busy one, while pause instructions or yielding the core in the spin make it much slower.
#pragma once

#include <chrono>

namespace digin::detail {

inline constexpr std::chrono::microseconds kSpinBeforeBlock{50};

// Spins until ready() holds or the spin budget is spent; true when ready() held.
template <typename Ready>
bool SpinUntil(Ready&& ready) {
  if (ready()) return true;
  const auto until = std::chrono::steady_clock::now() + kSpinBeforeBlock;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() >= until) return ready();
  }
}

}  // namespace digin::detail
