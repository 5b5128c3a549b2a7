// What the simulated module and its board read from a report and put into an answer alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/USBDriverTypes.h"

namespace digin {

inline constexpr std::uint8_t kSimStatusDone = 1;
inline constexpr std::uint8_t kSimStatusRefused = 0;
inline constexpr std::uint8_t kSimCorruption = 0xA5;  // XORed into a corrupted byte

// The 24-bit little-endian address of the memory commands and of the board's set-address.
inline std::uint32_t Address24(const TUSBBufferOut& r) {
  static_assert(kMemoryAddress == kRelayAddress);
  return r[kMemoryAddress] | (static_cast<std::uint32_t>(r[kMemoryAddress + 1]) << 8) |
         (static_cast<std::uint32_t>(r[kMemoryAddress + 2]) << 16);
}

inline std::string SimHex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", value);
  return buffer;
}

}  // namespace digin
