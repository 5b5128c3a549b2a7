// What the status line shows while the update run waits for the module.
#pragma once

#include <cstdint>

namespace digin {

// usUpdateActive is the resting value; a wait for the module sets another for its length.
enum TUpdateState : std::uint8_t { usUpdateActive, usDeviceBoot, usInitUpdate, usPwmDacCollect };

}  // namespace digin
