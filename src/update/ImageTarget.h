// The images of one run.
#pragma once

#include <array>
#include <memory>

#include "firmware/FirmwareImage.h"
#include "update/Processors.h"

namespace digin {

// The images of one run, read once and checked before anything on the module is touched;
// shared, as the run's job is copied into each operation.
using TImageSet = std::array<std::shared_ptr<const TFirmwareImage>, kImageTargetCount>;

}  // namespace digin
