#include "ui/model/FloatAnimation.h"

#include <algorithm>

namespace digin {

namespace {
// The bar moves in steps a person sees as smooth; the end comes at most one step late.
constexpr std::uint32_t kTickMsec = 20;
}  // namespace

void TFloatAnimation::Start() {
  Stop();
  Enabled = true;
  FRunning = true;
  FBar.SetValue(StartValue);
  if (Duration <= 0) {
    Finish();
    return;
  }
  FStarted = std::chrono::steady_clock::now();
  const auto msec = static_cast<std::uint32_t>(Duration * 1000);
  FTimer = SetTimer(std::clamp<std::uint32_t>(msec, 1, kTickMsec), [this] { Tick(); });
}

void TFloatAnimation::Stop() {
  if (FRunning) Finish();
}

void TFloatAnimation::Tick() {
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - FStarted).count();
  if (elapsed >= Duration) {
    Finish();
    return;
  }
  FBar.SetValue(StartValue + (StopValue - StartValue) * elapsed / Duration);
}

void TFloatAnimation::Finish() {
  KillTimer(FTimer);
  FTimer = 0;
  FRunning = false;
  FBar.SetValue(StopValue);
  if (OnFinish) OnFinish();
}

}  // namespace digin
