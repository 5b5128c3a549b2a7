// A short wait on the CPU before blocking. Waking a thread that sleeps on another core costs
// tens of microseconds here (the core has gone idle), far more than the hand-off it ends.
// Measured with bench/commands on the 2-core target: a 50 us spin of plain loads makes a
// command about fifty times cheaper on an idle machine and costs nothing measurable on a
// busy one, while pause instructions or yielding the core in the spin make it much slower.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace digin {

// The time this process has spent in spins so far, all threads: what the benchmarks put
// beside their commands.
std::chrono::nanoseconds SpinTimeSoFar();

namespace detail {

inline constexpr std::chrono::microseconds kSpinBeforeBlock{50};

void AddSpinTime(std::chrono::steady_clock::duration spun);

// Spins until ready() holds or the spin budget is spent; true when ready() held.
template <typename Ready>
bool SpinUntil(Ready&& ready) {
  if (ready()) return true;
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + kSpinBeforeBlock;
  for (;;) {
    for (int i = 0; i < 16; ++i) {
      if (ready()) {
        AddSpinTime(std::chrono::steady_clock::now() - start);
        return true;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) {
      AddSpinTime(now - start);
      return ready();
    }
  }
}

// What the spins of one place that waits achieved lately. A spin pays only when the wake comes
// within it; a place whose waits mostly outlast it (an answer a 1 ms USB frame away, the next
// command after it) burns the whole spin on most waits, where blocking at once costs a few
// microseconds. A score rises by one for a spin that caught its wake and falls by four for
// one that did not: below half marks the place blocks at once, and spins every sixteenth wait
// to notice when its waits turn short. Measured with bench/parallel: the spins were more than
// half of an update's CPU time on 1 ms frames.
class TSpinHabit {
 public:
  static constexpr int kMaxScore = 16;
  static constexpr int kMissCost = 4;
  static constexpr unsigned kRetryEvery = 16;

  bool Worth() {
    if (FScore.load(std::memory_order_relaxed) >= kMaxScore / 2) return true;
    return FSkipped.fetch_add(1, std::memory_order_relaxed) % kRetryEvery == kRetryEvery - 1;
  }
  void Record(bool caught) {
    const int score = FScore.load(std::memory_order_relaxed);
    FScore.store(caught ? std::min(score + 1, kMaxScore) : std::max(score - kMissCost, 0),
                 std::memory_order_relaxed);
  }

 private:
  std::atomic<int> FScore{kMaxScore};
  std::atomic<unsigned> FSkipped{0};
};

// SpinUntil where `habit` says a spin is worth it; true when ready() held.
template <typename Ready>
bool SpinUntil(Ready&& ready, TSpinHabit& habit) {
  if (ready()) return true;
  if (!habit.Worth()) return false;
  const bool caught = SpinUntil(ready);
  habit.Record(caught);
  return caught;
}

}  // namespace detail
}  // namespace digin
