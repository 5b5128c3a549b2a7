// The programming sequences of the module's processors: controller (with the signing of its
// application), DSP and XMOS. Each sets FLastUpdateResult and returns true when it is
// ufNoFailure at its end.
#pragma once

#include <cstdint>
#include <optional>

#include "update/UpdateContext.h"

namespace digin {

bool SignApplication(TUpdateContext& Context);
// The signing check: the controller's first application page read back and compared with
// FFirstApplicationFlashPage, with the bootloader's mark and without the bytes it owns. False
// when it differs (the first byte that does in Mismatch) or cannot be read.
bool CheckSignedPage(TUpdateContext& Context, std::optional<std::uint32_t>* Mismatch = nullptr);
bool UpdateController(TUpdateContext& Context);
bool UpdateDsp(TUpdateContext& Context);
bool UpdateXmos(TUpdateContext& Context);

}  // namespace digin
