// The host's countdown on the main thread's timers: it runs for its length and fires its finish
// event at the end, or when it is stopped while it runs. Front ends render it from the host's
// events (a bar that empties).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/MainThread.h"

namespace digin {

class THostCountdown {
 public:
  THostCountdown() = default;
  ~THostCountdown() { KillTimer(FTimer); }
  THostCountdown(const THostCountdown&) = delete;
  THostCountdown& operator=(const THostCountdown&) = delete;

  std::function<void()> OnFinish;

  bool Running() const { return FRunning; }
  // Runs for Msec; 0 ends at once, the finish event straight away. A running one is stopped
  // first.
  void Start(std::uint32_t Msec);
  // Ends a running countdown now; its finish event runs. Nothing when it does not run.
  void Stop();

 private:
  void Finish();

  bool FRunning = false;
  TTimerId FTimer = 0;
};

}  // namespace digin
