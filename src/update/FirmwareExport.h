// Reading one image back from the module's flash into a HEX file.
#pragma once

#include <string>

#include "update/UpdateContext.h"

namespace digin {

// Kind 'C' (controller application 0x1000-0x7FFF), 'D' (DSP 0x10000-0x7FFFF) or 'X' (XMOS
// 0x0000-0xFFFF). True when the whole range was read and the file written.
bool ExportFirmwareHexfile(TUpdateContext& Context, char Kind, const std::string& FileName);

}  // namespace digin
