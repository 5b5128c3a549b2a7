// The PWM DAC board behind a simulated module, as the module's relay (code 16) reaches it:
// its two memories, its mode and the relay's sub-commands it answers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "SimConfig.h"
#include "SimMemory.h"
#include "driver/USBDriverTypes.h"

namespace digin {

// What the board does with one sub-command: its answer, and the time it needs first.
struct TSimBoardReaction {
  std::optional<TUSBBufferOut> Answer;  // none: the board stays silent
  TSimDuration Busy{0};
};

// Where the board notes what it did (the module's diagnostics).
using TSimNote = std::function<void(const std::string& text)>;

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

  // One relay sub-command (all but the front transmission, which is the module's). answer: the
  // module's answer to the relay, refused, which the board fills in; the faults and timing
  // are the module's configuration.
  TSimBoardReaction Command(const TUSBBufferOut& report, TUSBBufferOut answer,
                            const TSimFaults& faults, const TSimTiming& timing,
                            const TSimNote& note);
  // Power comes back with the module's: the board starts its application.
  void PowerUp() {
    Mode = bmApplication;
    AddressSet = false;
  }

  TMode Mode = bmApplication;
  std::uint32_t Address = 0;
  std::uint8_t AddressSpace = kPwmdacSpaceController;
  bool AddressSet = false;

 private:
  // The injected corruption of the bytes a data command just wrote.
  void CorruptWrite(std::uint32_t address, std::uint8_t count, const TSimFaults& faults,
                    const TSimNote& note);

  TSimSparseMemory FController;  // space byte 0x00
  TSimSparseMemory FDsp;         // space byte 0xFF
};

}  // namespace digin
