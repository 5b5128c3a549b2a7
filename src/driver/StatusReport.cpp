/*
 * Copies the fixed byte offsets of a raw status report into typed fields, without checking the
 * response code; the link calls it only for code 2.
 */
#include "driver/StatusReport.h"

namespace digin {
namespace {

// Each byte is widened before shifting, so a top byte of 0x80 or more cannot overflow a signed
// int.
std::uint32_t LittleEndian32(const TUSBBufferOut& report, std::size_t at) {
  return std::uint32_t(report[at]) | std::uint32_t(report[at + 1]) << 8 |
         std::uint32_t(report[at + 2]) << 16 | std::uint32_t(report[at + 3]) << 24;
}

}  // namespace

void UnpackStatusReport(const TUSBBufferOut& Report, TDeviceStatusReport& Status) {
  Status.ResponseCode = Report[kReportCode];
  for (std::size_t i = 0; i < 3; ++i) Status.InfoBytes[i] = Report[kStatusInfoBytes + i];
  for (std::size_t g = 0; g < Status.Groups.size(); ++g) {
    const std::size_t at = kStatusGroupStart + kStatusGroupSize * g;
    Status.Groups[g].First = LittleEndian32(Report, at);
    Status.Groups[g].Second = LittleEndian32(Report, at + 4);
    Status.Groups[g].Flag = Report[at + 8];  // the last group's is the bootloader flag
  }
  // Ties the loop's layout to the named offset: 5 + 5 * 9 + 8 = 58.
  static_assert(kStatusGroupStart + 5 * kStatusGroupSize + 8 == kStatusBootloaderRunning);
  Status.BootloaderVersion =
      std::uint16_t(Report[kStatusBootloaderVersion] | Report[kStatusBootloaderVersion + 1] << 8);
  Status.ApplicationPresent = Report[kStatusApplicationPresent];
  // TailByte and TailBytes[0] both hold byte 62; the tail ends at byte 64, the report's last.
  Status.TailByte = Report[kStatusTail];
  for (std::size_t i = 0; i < 3; ++i) Status.TailBytes[i] = Report[kStatusTail + i];
}

}  // namespace digin
