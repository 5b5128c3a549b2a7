// The program and verify passes that stream a HEX image to the module's flash in blocks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/UpdateContext.h"

namespace digin {

// One pass over a HEX file of the job's database folder: Mode true programs, false verifies.
// Selector false is the controller (its first application page held back, records that start
// above 0xFFFF skipped), true the flash of the DSP and XMOS images. True when it succeeded.
bool ProgramHexFile(TUpdateContext& Context, bool Selector, const std::string& FileName, bool Mode);

// A verify pass over what is installed, writing nothing, with a progress bar of its own over
// the file's lines. The controller's first application page is not compared: it goes to
// FFirstApplicationFlashPage for CheckSignedPage. True when every byte matched; Mismatch is
// the first address that reads otherwise (none when the pass failed for another reason).
bool VerifyInstalledHexFile(TUpdateContext& Context, bool Selector, const std::string& FileName,
                            std::optional<std::uint32_t>& Mismatch);

}  // namespace digin
