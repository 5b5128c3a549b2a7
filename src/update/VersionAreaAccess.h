// Reading and writing the module's version area and the PWM DAC board's version texts into
// the six device records of the engine's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "firmware/DeviceVersion.h"
#include "update/UpdateContext.h"

namespace digin {

// The text of a field: one character a byte, ending before the first 0x00 or 0xFF or at the
// field's end. A field that reaches past the bytes is cut at their end.
std::string BytesToText(std::span<const std::uint8_t> Bytes, std::size_t First, std::size_t Length);

// Fills the bundle, controller, DSP and XMOS records; true when the controller, DSP and XMOS
// records were all read (a failed read resets the records after it without reading them).
bool ReadDeviceVersions(TUpdateContext& Context);
// Fills the board's two records on a Rundamer module; true in every case.
bool ReadPWMDACVersions(TUpdateContext& Context);
// Writes (or erases) a version record at an offset of the version area, with its file-name
// prefix or the 16-byte text alone, then reads the area back; true when both succeeded.
bool WriteVersionInfo(TUpdateContext& Context, const TVersionInfo& Record, std::uint32_t Offset,
                      bool WithPrefix, bool Erase);
// The controller's record all 0xFF, then the read-back.
bool EraseControllerVersionInfo(TUpdateContext& Context);
// The bundle's text and short version (or their erased forms), then the read-back.
bool WriteBundleVersion(TUpdateContext& Context, const TVersionInfo& Record, bool Erase);

}  // namespace digin
