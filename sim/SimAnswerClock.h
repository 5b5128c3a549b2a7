// When the simulated module's answers go out: one command after the other, each after
// the time it keeps the module busy, and with USB frames on the next 1 ms frame.
#pragma once

#include <chrono>

#include "SimConfig.h"

namespace digin {

class TSimAnswerClock {
 public:
  using Clock = std::chrono::steady_clock;

  Clock::time_point Due(const TSimTiming& timing, Clock::time_point now, TSimDuration busy) {
    Clock::time_point due = std::max(now, FLastDue) + busy;
    if (timing.UsbFrames) {
      const auto frame = std::chrono::floor<std::chrono::milliseconds>(due.time_since_epoch());
      due = Clock::time_point(frame + std::chrono::milliseconds(1));
    }
    FLastDue = due;
    return due;
  }
  // After a restart nothing is owed any more.
  void Reset() { FLastDue = {}; }

 private:
  Clock::time_point FLastDue{};
};

}  // namespace digin
