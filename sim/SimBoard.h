// The PWM DAC board behind a simulated module, as the module's relay (code 16) reaches it.
#pragma once

#include <cstdint>
#include <string>

#include "SimMemory.h"
#include "driver/USBDriverTypes.h"

namespace digin {

class TSimPwmdacBoard {
 public:
  enum TMode : std::uint8_t {
    bmBootloader = kPwmdacModeBootloader,
    bmApplication = kPwmdacModeApplication
  };

  // Stores a version text as the board keeps it: 16-bit little-endian characters,
  // zero-filled to 32 bytes, in space 0x00.
  void SetVersionText(std::uint32_t address, const std::string& text);
  // The low bytes of the first 16 characters at that address.
  void VersionBytes(std::uint32_t address, std::uint8_t* out16) const;

  TSimSparseMemory& Space(std::uint8_t spaceByte) {
    return spaceByte == kPwmdacSpaceController ? FController : FDsp;
  }
  const TSimSparseMemory& Space(std::uint8_t spaceByte) const {
    return spaceByte == kPwmdacSpaceController ? FController : FDsp;
  }

  TMode Mode = bmApplication;
  std::uint32_t Address = 0;
  std::uint8_t AddressSpace = kPwmdacSpaceController;
  bool AddressSet = false;

 private:
  TSimSparseMemory FController;  // space byte 0x00
  TSimSparseMemory FDsp;         // space byte 0xFF
};

}  // namespace digin
