#include "driver/StatusReport.h"

namespace digin {
namespace {

std::uint32_t LittleEndian32(const TUSBBufferOut& report, std::size_t at) {
  return std::uint32_t(report[at]) | std::uint32_t(report[at + 1]) << 8 |
         std::uint32_t(report[at + 2]) << 16 | std::uint32_t(report[at + 3]) << 24;
}

}  // namespace

void UnpackStatusReport(const TUSBBufferOut& Report, TDeviceStatusReport& Status) {
  Status.ResponseCode = Report[1];
  for (std::size_t i = 0; i < 3; ++i) Status.InfoBytes[i] = Report[2 + i];
  for (std::size_t g = 0; g < Status.Groups.size(); ++g) {
    const std::size_t at = kStatusGroupStart + kStatusGroupSize * g;
    Status.Groups[g].First = LittleEndian32(Report, at);
    Status.Groups[g].Second = LittleEndian32(Report, at + 4);
    Status.Groups[g].Flag = Report[at + 8];  // the last group's is byte 58
  }
  Status.BootloaderVersion = std::uint16_t(Report[59] | Report[60] << 8);
  Status.ApplicationPresent = Report[61];
  Status.TailByte = Report[62];
  for (std::size_t i = 0; i < 3; ++i) Status.TailBytes[i] = Report[62 + i];
}

}  // namespace digin
