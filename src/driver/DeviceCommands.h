// Device information and mode commands: ask what the module runs, switch it to its
// bootloader, restart it.
#pragma once

#include <cstdint>
#include <string>

namespace digin {

// Time-outs and waits: TUsbTimeouts (the driver unit's).
// True when the module answered; the answer also arrives as a device status report.
bool UsbDeviceInfo(std::string& ResultStr);
// True when the module is attached after the wait.
bool UsbSwitchToBootloader(std::string& ResultStr);
bool UsbResetDevice(bool StartApplication, std::string& ResultStr);

}  // namespace digin
