// Every fixed wait of the update engine and the window, with the link's time-outs: the
// product runs with the defaults; tests, benchmarks and demos on the simulated module use
// the quick profile.
#pragma once

#include <cstdint>

#include "driver/UsbTimeouts.h"

namespace digin {

struct TTimingProfile {
  TUsbTimeouts Usb;
  // Fixed waits for the module, pumping: "prepare update..." before a run that starts in the
  // application, "device reboot..." after the controller, and the longest wait for its
  // re-attach after a restart into the application.
  std::uint32_t PrepareUpdateMsec = 10000;
  std::uint32_t DeviceRebootMsec = 10000;
  // The wait for the bootloader to attach after the switch: steps of a 10 ms sleep and a pump.
  std::uint32_t BootloaderAttachMsec = 5000;
  std::uint32_t AttachPollMsec = 10;
  // After the restart into the application: rounds of a 10 ms pause and a pump (about 1 s).
  std::uint32_t SwitchToApplicationRounds = 101;
  std::uint32_t SwitchToApplicationPauseMsec = 10;
  // The status line's countdown before the module's versions are loaded.
  std::uint32_t CollectDataMsec = 5000;
  // Pauses that do not pump: between the board's version reads, after its bootloader starts.
  std::uint32_t PwmdacReadPauseMsec = 10;
  std::uint32_t PwmdacBootloaderSleepMsec = 100;
  // Waits that exist to let the module restart end as soon as it is back (each still bounded
  // by its length above); pure pauses are 0 in the quick profile.
  bool WaitsEndOnReattach = false;

  // The profile for the simulated module: pure pauses 0, restart waits end on re-attach.
  static TTimingProfile Quick();
};

inline TTimingProfile TTimingProfile::Quick() {
  TTimingProfile profile;
  profile.Usb.FrontPollPauseMsec = 0;
  profile.Usb.ModeWaitEndsOnReattach = true;
  profile.PrepareUpdateMsec = 0;
  // Still a countdown: the versions load after the attach handler has run, as in the product.
  profile.CollectDataMsec = 1;
  profile.PwmdacReadPauseMsec = 0;
  profile.PwmdacBootloaderSleepMsec = 0;
  profile.WaitsEndOnReattach = true;
  return profile;
}

}  // namespace digin
