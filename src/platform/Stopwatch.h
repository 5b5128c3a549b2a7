// A stopwatch on the monotonic clock and a plain (non-pumping) pause.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace digin {

class TStopwatch {
 public:
  using Clock = std::chrono::steady_clock;

  TStopwatch() : FStart(Clock::now()) {}
  void Restart() { FStart = Clock::now(); }
  std::int64_t ElapsedMilliseconds() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FStart).count();
  }
  std::int64_t ElapsedMicroseconds() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - FStart).count();
  }
  Clock::duration Elapsed() const { return Clock::now() - FStart; }
  Clock::time_point Started() const { return FStart; }

 private:
  Clock::time_point FStart;
};

// Blocks the calling thread; on the main thread nothing is pumped meanwhile.
inline void SleepMsec(std::uint32_t msec) {
  std::this_thread::sleep_for(std::chrono::milliseconds(msec));
}

}  // namespace digin
