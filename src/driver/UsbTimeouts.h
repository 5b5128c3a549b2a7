// The link's time-outs and fixed waits, in one struct that the driver unit holds: the product
// runs with the defaults; tests, benchmarks and demos against the simulated module shorten them.
#pragma once

#include <array>
#include <cstdint>

namespace digin {

// The pause between two commands unless the operator chooses another (the window's DELAY).
inline constexpr std::uint32_t kDefaultUsbDelayMsec = 5;

struct TUsbTimeouts {
  std::uint32_t DeviceInfoMsec = 1000;
  // The module restarts instead of answering a mode command: a short send, then a pumping wait
  // (151 and 51 passes of 10 ms), judged by the attached flag.
  std::uint32_t ModeCommandMsec = 10;
  std::uint32_t SwitchToBootloaderWaitMsec = 1510;
  std::uint32_t ResetDeviceWaitMsec = 510;
  // End a mode command's wait as soon as the module has gone and come back (still bounded by
  // the wait): for the simulated module, whose restart takes its own short time.
  bool ModeWaitEndsOnReattach = false;
  std::uint32_t EraseApplicationMsec = 10000;
  std::uint32_t MemoryCommandMsec = 1000;  // write, write complete, read, signing
  std::uint32_t EraseFlashRegionMsec = 3000;
  std::uint32_t FrontTransmissionMsec = 200;
  std::uint32_t FrontRepeatDisableMsec = 100;
  std::uint32_t FrontPollPauseMsec = 100;  // before each query; does not pump
  std::uint32_t PwmdacBootloaderMsec = 2000;
  std::uint32_t PwmdacRebootMsec = 1000;
  std::uint32_t PwmdacQueryMsec = 500;  // version, mode, set address
  std::uint32_t PwmdacWriteDataMsec = 1000;
};

// Every command's time-out, for a caller that sets them all (tests against a module that
// answers at once or not at all); the mode commands' waits and the pauses are not among them.
inline std::array<std::uint32_t*, 10> CommandTimeouts(TUsbTimeouts& t) {
  return {&t.DeviceInfoMsec,       &t.EraseApplicationMsec,  &t.MemoryCommandMsec,
          &t.EraseFlashRegionMsec, &t.FrontTransmissionMsec, &t.FrontRepeatDisableMsec,
          &t.PwmdacBootloaderMsec, &t.PwmdacRebootMsec,      &t.PwmdacQueryMsec,
          &t.PwmdacWriteDataMsec};
}

// The front transmission is polled up to three times; the only retry of the command set.
inline constexpr int kFrontPollAttempts = 3;

}  // namespace digin
