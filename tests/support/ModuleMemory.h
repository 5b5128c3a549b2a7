// What the simulated module holds, as a run's tests read it: a record of its version area,
// a version text of its PWM DAC board, and whether an image lies in a memory as it has it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SimModule.h"
#include "firmware/VersionArea.h"
#include "support/HexImage.h"

namespace digin::test {

inline constexpr bool kControllerMemory = false;  // memory selectors
inline constexpr bool kFlashMemory = true;

// A version record of the module's version area, as its bytes.
inline std::vector<std::uint8_t> VersionRecordOf(TSimModule& sim, std::uint32_t offset) {
  return sim.Peek(kControllerMemory, VersionAreaAddress(offset), kVersionRecordSize);
}
// A version text of the PWM DAC board (low bytes of its 16-bit characters, up to a 0).
inline std::string BoardVersionOf(TSimModule& sim, std::uint32_t address) {
  std::string text;
  const auto bytes = sim.PeekBoard(kPwmdacSpaceController, address, 32);
  for (std::size_t i = 0; i < bytes.size() && bytes[i] != 0; i += 2) text += char(bytes[i]);
  return text;
}
// Each run of the image lies in the memory as the image has it.
inline bool MemoryHolds(TSimModule& sim, bool selector, const THexRuns& image) {
  for (const auto& [address, bytes] : image) {
    if (sim.Peek(selector, address, bytes.size()) != bytes) return false;
  }
  return true;
}
inline bool BoardMemoryHolds(TSimModule& sim, std::uint8_t space, const THexRuns& image) {
  for (const auto& [address, bytes] : image) {
    if (sim.PeekBoard(space, address, bytes.size()) != bytes) return false;
  }
  return true;
}

}  // namespace digin::test
