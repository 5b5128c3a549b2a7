// The device status report: the module's input report with response code 2, unpacked.
#pragma once

#include "driver/USBDriverTypes.h"

namespace digin {

// Copies every field of the status report from its bytes of the input report.
void UnpackStatusReport(const TUSBBufferOut& Report, TDeviceStatusReport& Status);

// The bootloader-running flag (report byte 58).
inline bool BootloaderRunning(const TDeviceStatusReport& Status) {
  return Status.Groups[5].Flag != 0;
}

}  // namespace digin
