// The program and verify passes that stream a HEX image to the module's flash in blocks.
#pragma once

#include <string>

#include "update/UpdateContext.h"

namespace digin {

// One pass over a HEX file of the job's database folder: Mode true programs, false verifies.
// Selector false is the controller (its first application page held back, records that start
// above 0xFFFF skipped), true the flash of the DSP and XMOS images. True when it succeeded.
bool ProgramHexFile(TUpdateContext& Context, bool Selector, const std::string& FileName, bool Mode);

}  // namespace digin
