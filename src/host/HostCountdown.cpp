/*
 * Every ending passes through Finish, which clears the timer and the running flag before OnFinish,
 * so the handler finds Running() false.
 */
#include "host/HostCountdown.h"

namespace digin {

void THostCountdown::Start(std::uint32_t Msec) {
  Stop();
  FRunning = true;
  if (Msec == 0) {
    Finish();
    return;
  }
  FTimer = SetTimer(Msec, [this] { Finish(); });
}

void THostCountdown::Stop() {
  if (FRunning) Finish();
}

void THostCountdown::Finish() {
  KillTimer(FTimer);
  FTimer = 0;
  FRunning = false;
  if (OnFinish) OnFinish();
}

}  // namespace digin
