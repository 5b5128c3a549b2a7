// Device information and mode commands: ask what the module runs, switch it to its
// bootloader, restart it.
#pragma once

#include <cstdint>
#include <string>

namespace digin {

inline constexpr std::uint32_t kDeviceInfoTimeoutMsec = 1000;
inline constexpr std::uint32_t kModeCommandTimeoutMsec = 10;        // the module restarts instead
inline constexpr std::uint32_t kSwitchToBootloaderWaitMsec = 1510;  // 151 passes of 10 ms
inline constexpr std::uint32_t kResetDeviceWaitMsec = 510;          // 51 passes of 10 ms

// True when the module answered; the answer also arrives as a device status report.
bool UsbDeviceInfo(std::string& ResultStr);
// True when the module is attached after the wait.
bool UsbSwitchToBootloader(std::string& ResultStr);
bool UsbResetDevice(bool StartApplication, std::string& ResultStr);

}  // namespace digin
