// Types shared by the device link, the command set and the simulated module: the report
// buffer, the command and response codes, the attach signals and the status report.
#pragma once

#include <array>
#include <cstddef>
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

// The character of a relay report (byte 8): programming or verifying the board's flash, and
// enabling, disabling or querying the module's front transmission.
inline constexpr std::uint8_t kRelayVerify = 'V';
inline constexpr std::uint8_t kRelayWrite = 'W';
inline constexpr std::uint8_t kRelayEnable = 'E';
inline constexpr std::uint8_t kRelayDisable = 'D';
inline constexpr std::uint8_t kRelayQuery = '?';

// Memory-space byte of the board's set-address (report byte 5): its controller, its DSPs.
inline constexpr std::uint8_t kPwmdacSpaceController = 0x00;
inline constexpr std::uint8_t kPwmdacSpaceDsp = 0xFF;
// Selector of the board's query (report byte 2): a version text, or the board's mode.
inline constexpr std::uint8_t kPwmdacQueryControllerVersion = 1;
inline constexpr std::uint8_t kPwmdacQueryDspVersion = 2;
inline constexpr std::uint8_t kPwmdacQueryMode = 3;
// The board's mode byte in a query's answer.
inline constexpr std::uint8_t kPwmdacModeBootloader = 1;
inline constexpr std::uint8_t kPwmdacModeApplication = 2;

// Byte offsets in the 65-byte reports. Output report: the code, then the operands.
inline constexpr std::size_t kReportCode = 1;
inline constexpr std::size_t kReportOperands = 2;
// Memory commands: 24-bit little-endian address, selector, count, data.
inline constexpr std::size_t kMemoryAddress = 2;
inline constexpr std::size_t kMemorySelector = 5;
inline constexpr std::size_t kMemoryCount = 6;
inline constexpr std::size_t kMemoryData = 7;
// Signing: 32-bit little-endian value, count, step, data.
inline constexpr std::size_t kSignValue = 2;
inline constexpr std::size_t kSignCount = 6;
inline constexpr std::size_t kSignStep = 7;
inline constexpr std::size_t kSignData = 8;
// Relay: address (3 bytes), memory space or query selector, count, sub-command, character, data.
inline constexpr std::size_t kRelayAddress = 2;
inline constexpr std::size_t kRelaySelector = 2;
inline constexpr std::size_t kRelaySpace = 5;
inline constexpr std::size_t kRelayCount = 6;
inline constexpr std::size_t kRelaySubCommand = 7;
inline constexpr std::size_t kRelayCharacter = 8;
inline constexpr std::size_t kRelayData = 9;
// Answers: the status byte; a read's data; a relay answer's echoed sub-command and its text
// (16 bytes) or mode byte.
inline constexpr std::size_t kAnswerStatus = 2;
inline constexpr std::size_t kAnswerSubCommand = 3;
inline constexpr std::size_t kAnswerReadData = 7;
inline constexpr std::size_t kAnswerRelayText = 5;
inline constexpr std::size_t kAnswerRelayTextLength = 16;
inline constexpr std::size_t kAnswerPwmdacMode = 5;
// Device status report (code 2): six groups of 9 bytes from byte 5, the last group's flag
// (byte 58) being the bootloader-running flag; then the bootloader version (little-endian),
// the application-present flag and the tail.
inline constexpr std::size_t kStatusInfoBytes = 2;
inline constexpr std::size_t kStatusGroupStart = 5;
inline constexpr std::size_t kStatusGroupSize = 9;
inline constexpr std::size_t kStatusBootloaderRunning = 58;
inline constexpr std::size_t kStatusBootloaderVersion = 59;
inline constexpr std::size_t kStatusApplicationPresent = 61;
inline constexpr std::size_t kStatusTail = 62;

// Block limits. What fits into one report behind the operands of a memory command and of a
// signing step; what the board takes in one data report (56 would fit behind byte 8); and
// the block the programming sequences write, read and verify in.
inline constexpr std::uint8_t kMaxMemoryCount = 58;
inline constexpr std::uint8_t kMaxSignCount = 57;
inline constexpr std::uint8_t kMaxPwmdacWriteCount = 33;
inline constexpr std::uint8_t kProgramBlockSize = 48;

// Addresses travel in three bytes: a memory command or the board's address command carries
// only the low three bytes of one above this.
inline constexpr std::uint32_t kLastReportAddress = 0xFFFFFF;

// Whether count bytes from address all lie at addresses a report can name.
inline constexpr bool FitsReportAddresses(std::uint32_t address, std::uint32_t count) {
  return address <= kLastReportAddress && (count == 0 || count - 1 <= kLastReportAddress - address);
}

// Where the board keeps its version texts (memory space 0x00), as 16-bit characters.
inline constexpr std::uint32_t kPwmdacControllerVersionAddress = 0x1E1A0;
inline constexpr std::uint32_t kPwmdacDspVersionAddress = 0x1E1C0;
inline constexpr std::size_t kPwmdacVersionChars = 16;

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

// The controller's application starts at its first page, which the bootloader signs at the
// end of a programming: a signed page holds the mark at kSignMarkAt and the byte after it.
inline constexpr std::uint32_t kControllerApplicationStart = 0x1000;
inline constexpr std::size_t kSignMarkAt = 6;
inline constexpr std::uint8_t kSignMark[2] = {0x0D, 0x60};

}  // namespace digin
