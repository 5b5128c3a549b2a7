// Programming the PWM DAC board through the module's relay: preparing it, the program and
// verify passes of its controller and its DSPs, their version records, and its reboot.
#pragma once

#include "firmware/FirmwareImage.h"
#include "update/UpdateContext.h"

namespace digin {

enum class TPwmdacPart { Controller, Dsp };

// One pass over an image, an address command where the addresses jump and one data command
// per data record; a record the board's rules (RecordRules.h) refuse fails it.
bool ProgramPwmdacHexFile(TUpdateContext& Context, TPwmdacPart Part, const TFirmwareImage& Image,
                          bool Mode);
bool PreparePwmdac(TUpdateContext& Context);
bool UpdatePwmdacController(TUpdateContext& Context);
bool UpdatePwmdacDsp(TUpdateContext& Context);
// Always false; the result is not used.
bool RebootPwmdac(TUpdateContext& Context);
// The board's part of the update run: preparation, the chosen parts with their version
// records and result lines, and the reboot when everything succeeded. Runs when
// FUpdateActive holds and at least one part is chosen; each part's end goes into Outcome.
void UpdatePwmdac(TUpdateContext& Context, TUpdateOutcome& Outcome);
void UpdatePwmdac(TUpdateContext& Context);

}  // namespace digin
