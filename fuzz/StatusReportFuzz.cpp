// An input report with response code 2 (from the device) unpacked into the status report.
#include <algorithm>

#include "FuzzSupport.h"
#include "driver/StatusReport.h"

using namespace digin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Starts zeroed, so an input shorter than a report leaves zeros in the rest; a longer one is cut
  // at the report's size.
  TUSBBufferOut report{};
  std::copy_n(data, std::min(size, report.size()), report.begin());
  TDeviceStatusReport status;
  UnpackStatusReport(report, status);

  FuzzCheck(status.ResponseCode == report[1], "response code");
  for (std::size_t g = 0; g < status.Groups.size(); ++g) {
    // Within a group, First takes bytes 0 to 3, Second 4 to 7 and the flag byte 8. Checking
    // First's lowest and Second's highest byte pins both ends of the pair.
    const std::size_t at = kStatusGroupStart + kStatusGroupSize * g;
    FuzzCheck((status.Groups[g].First & 0xFF) == report[at] &&
                  (status.Groups[g].Second >> 24) == report[at + 7],
              "group values little-endian at their place");
    FuzzCheck(status.Groups[g].Flag == report[at + 8], "group flag");
  }
  FuzzCheck(BootloaderRunning(status) == (report[58] != 0), "bootloader flag is byte 58");
  // The shift binds tighter than the OR: bytes 0x34, 0x12 give 0x1234.
  FuzzCheck(status.BootloaderVersion == (report[59] | report[60] << 8), "bootloader version");
  FuzzCheck(status.TailBytes[2] == report[64], "last byte");
  return 0;
}
