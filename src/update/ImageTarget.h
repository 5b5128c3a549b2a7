// The five images an update can program, and the memory each one's passes write.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "firmware/FirmwareImage.h"

namespace digin {

enum class TImageTarget { Controller, Dsp, Xmos, PwmdacController, PwmdacDsp };
inline constexpr std::size_t kImageTargetCount = 5;
inline constexpr TImageTarget kImageTargets[kImageTargetCount] = {
    TImageTarget::Controller, TImageTarget::Dsp, TImageTarget::Xmos, TImageTarget::PwmdacController,
    TImageTarget::PwmdacDsp};

inline constexpr std::size_t IndexOf(TImageTarget Target) {
  return static_cast<std::size_t>(Target);
}

// What a pass writes to: the controller's memory (selector false, records above 0xFFFF
// skipped, its first application page held back), the firmware flash of the DSP and XMOS
// (selector true), or the PWM DAC board through the relay.
enum class TPassMemory { Controller, Flash, Board };

inline constexpr TPassMemory MemoryOf(TImageTarget Target) {
  return Target == TImageTarget::Controller                            ? TPassMemory::Controller
         : Target == TImageTarget::Dsp || Target == TImageTarget::Xmos ? TPassMemory::Flash
                                                                       : TPassMemory::Board;
}

// The images of one run, read once and checked before anything on the module is touched;
// shared, as the run's job is copied into each operation.
using TImageSet = std::array<std::shared_ptr<const TFirmwareImage>, kImageTargetCount>;

}  // namespace digin
