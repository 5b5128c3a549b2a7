// Types shared by the device link, the command set and the simulated module: the report
// buffer, the command and response codes, the attach signals and the status report.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace digin {

using TUSBBufferOut = std::array<std::uint8_t, 65>;  // byte 0 report ID 0, byte 1 code
using TOperandArray = std::vector<std::uint8_t>;

// Command codes; the same values come back as response codes.
enum TDeviceCommands : std::uint8_t {
  dcDeviceInfo = 2,
  dcEraseApplication = 4,
  dcWriteMemory = 5,
  dcWriteComplete = 6,
  dcReadMemory = 7,
  dcResetDevice = 8,
  dcSignApplication = 9,
  dcEraseFlashRegion = 10,
  dcPwmdacRelay = 16,
  dcSwitchToBootloader = 128,
};

// Memory selector byte of the memory commands: the controller's own memory, or the flash
// that holds the DSP and XMOS images.
inline constexpr std::uint8_t kSelectorController = 0x00;
inline constexpr std::uint8_t kSelectorFirmwareFlash = 0xFF;

// Sub-commands of the PWM DAC relay (report byte 7 of code 16).
enum TPwmdacSubCommand : std::uint8_t {
  psSetAddress = 1,
  psWriteData = 2,
  psRebootApplication = 3,
  psRebootOther = 5,
  psBootloader = 6,
  psFrontTransmission = 7,
  psQuery = 8,
};

// The board takes at most 33 data bytes a report (56 would fit behind byte 8).
inline constexpr std::uint8_t kMaxPwmdacWriteCount = 33;
// Where the board keeps its version texts (memory space 0x00), as 16-bit characters.
inline constexpr std::uint32_t kPwmdacControllerVersionAddress = 0x1E1A0;
inline constexpr std::uint32_t kPwmdacDspVersionAddress = 0x1E1C0;

enum TSignalAttachedDetached : std::uint8_t { saAttached = 1, saDetached = 2 };

enum class TPWMDACActive : std::uint8_t { pwmNone, pwmBootloader, pwmApplication };

inline constexpr std::uint16_t kDiginVendorId = 0x04D8;
inline constexpr std::uint16_t kDiginProductId = 0xFF89;

struct TDeviceStatusGroup {
  std::uint32_t First = 0;
  std::uint32_t Second = 0;
  std::uint8_t Flag = 0;
};

// The input report with response code 2, unpacked. The last group's Flag (report byte 58)
// is the bootloader-running flag.
struct TDeviceStatusReport {
  std::uint8_t ResponseCode = 0;
  std::array<std::uint8_t, 3> InfoBytes{};
  std::array<TDeviceStatusGroup, 6> Groups{};
  std::uint16_t BootloaderVersion = 0;  // high byte major, low byte minor
  std::uint8_t ApplicationPresent = 0;
  std::uint8_t TailByte = 0;
  std::array<std::uint8_t, 3> TailBytes{};
};

}  // namespace digin
