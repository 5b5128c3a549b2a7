// The countdown bar's animation on the main thread's timers: it moves a progress bar's value
// from a start to a stop value over its duration and fires its finish event at the end, or
// when it is stopped while it runs.
#pragma once

#include <chrono>
#include <functional>

#include "platform/MainThread.h"
#include "ui/model/Controls.h"

namespace digin {

class TFloatAnimation {
 public:
  explicit TFloatAnimation(TProgressBar& bar) : FBar(bar) {}
  ~TFloatAnimation() { KillTimer(FTimer); }
  TFloatAnimation(const TFloatAnimation&) = delete;
  TFloatAnimation& operator=(const TFloatAnimation&) = delete;

  std::function<void()> OnFinish;
  bool Enabled = false;
  double Duration = 0.2;  // seconds
  double StartValue = 0;
  double StopValue = 0;

  bool Running() const { return FRunning; }
  // Runs for Duration; a duration of 0 ends at once, the finish event straight away.
  void Start();
  // Ends a running animation now; its finish event runs. Nothing when it does not run.
  void Stop();

 private:
  void Tick();
  void Finish();

  TProgressBar& FBar;
  bool FRunning = false;
  TTimerId FTimer = 0;
  std::chrono::steady_clock::time_point FStarted;
};

}  // namespace digin
