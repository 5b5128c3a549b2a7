// The programming sequences of the module's processors: controller (with the signing of its
// application), DSP and XMOS. Each sets FLastUpdateResult and returns true when it is
// ufNoFailure at its end.
#pragma once

#include "update/UpdateContext.h"

namespace digin {

bool SignApplication(TUpdateContext& Context);
bool UpdateController(TUpdateContext& Context);
bool UpdateDsp(TUpdateContext& Context);
bool UpdateXmos(TUpdateContext& Context);

}  // namespace digin
