// The program and verify passes that stream an image to the module's flash in blocks.
#pragma once

#include <cstdint>
#include <optional>

#include "firmware/FirmwareImage.h"
#include "update/UpdateContext.h"

namespace digin {

// One pass over an image, line by line as its file stood: Mode true programs, false verifies.
// Selector false is the controller (its first application page held back, records that start
// above 0xFFFF skipped), true the flash of the DSP and XMOS images. A record the rules of
// RecordRules.h refuse fails the pass. True when it succeeded.
bool ProgramHexFile(TUpdateContext& Context, bool Selector, const TFirmwareImage& Image, bool Mode);

// A verify pass over what is installed, writing nothing, with a progress bar of its own over
// the image's lines. The controller's first application page is not compared: it goes to
// FFirstApplicationFlashPage for CheckSignedPage. True when every byte matched; Mismatch is
// the first address that reads otherwise (none when the pass failed for another reason).
bool VerifyInstalledHexFile(TUpdateContext& Context, bool Selector, const TFirmwareImage& Image,
                            std::optional<std::uint32_t>& Mismatch);

}  // namespace digin
