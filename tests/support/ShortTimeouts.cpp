/*
 * Builds time-out sets by writing one value through every pointer CommandTimeouts yields, then
 * raising the slow ones.
 */
#include "support/ShortTimeouts.h"

namespace digin::test {

void SetCommandTimeouts(TUsbTimeouts& t, std::uint32_t msec) {
  for (std::uint32_t* timeout : CommandTimeouts(t)) *timeout = msec;
}

TUsbTimeouts SimTimeouts(const TSimTiming& timing) {
  constexpr std::uint32_t kMarginMsec = 250;
  const auto plus = [](TSimDuration d) { return kMarginMsec + std::uint32_t(d.count()); };
  TUsbTimeouts t;
  // Must come first, as the lines below overwrite single fields: a simulated erase of 40 gets 250
  // + 40 = 290.
  SetCommandTimeouts(t, kMarginMsec);
  t.EraseApplicationMsec = plus(timing.EraseApplication);
  t.EraseFlashRegionMsec = plus(timing.EraseRegion);
  t.PwmdacBootloaderMsec = plus(timing.PwmdacBootloader);
  t.SwitchToBootloaderWaitMsec = t.ResetDeviceWaitMsec = plus(timing.Reattach);
  t.FrontPollPauseMsec = 1;
  return t;
}

}  // namespace digin::test
