// Comparing what the module holds with the images of the versions its records name, writing
// nothing: the controller (its first application page as the signing check sees it), the
// DSP and XMOS flash, and the PWM DAC board's two parts through the board's verify mode.
#pragma once

#include <cstdint>
#include <optional>

#include "firmware/FirmwareImage.h"
#include "update/ImageTarget.h"
#include "update/UpdateContext.h"

namespace digin {

enum class TVerifyOutcome : std::uint8_t {
  Match,    // every byte of the image is on the module
  Differs,  // at least one byte is not
  Failed,   // a command failed or the operator stopped
};

struct TVerifyResult {
  TVerifyOutcome Outcome = TVerifyOutcome::Failed;
  std::optional<std::uint32_t> Address;  // the first address found to differ, where known
};

// One image, read and checked beforehand (ReadCheckedImage), against its processor's memory,
// with a progress bar of its own at the processor's row. The board's parts need the board in
// its bootloader (PreparePwmdac) and its restart afterwards (RebootPwmdac).
TVerifyResult VerifyFirmwareImage(TUpdateContext& Context, TImageTarget Target,
                                  const TFirmwareImage& Image);

}  // namespace digin
