// Reading and writing the module's version area and the PWM DAC board's version texts into
// the six device records of the engine's state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "firmware/DeviceVersion.h"
#include "update/ImageTarget.h"
#include "update/UpdateContext.h"

namespace digin {

// Which records a version load read; the others were left at their default, unread.
struct TVersionReads {
  bool Bundle = false;
  std::array<bool, kImageTargetCount> Processors{};

  bool Read(TImageTarget Target) const { return Processors[IndexOf(Target)]; }
};

// The text of a field: one character a byte, ending before the first 0x00 or 0xFF or at the
// field's end. A field that reaches past the bytes is cut at their end.
std::string BytesToText(std::span<const std::uint8_t> Bytes, std::size_t First, std::size_t Length);

// Fills the bundle, controller, DSP and XMOS records; true when the controller, DSP and XMOS
// records were all read (a failed read resets the records after it without reading them).
// Reads, when given, tells which records were read.
bool ReadDeviceVersions(TUpdateContext& Context, TVersionReads* Reads = nullptr);
// Fills the board's two records on a Rundamer module; true in every case. Reads, when given,
// tells which of the two were read.
bool ReadPWMDACVersions(TUpdateContext& Context, TVersionReads* Reads = nullptr);
// The record as a read of the area gives it back once Record has been written there (its
// texts cut to their fields), with its prefix or the text alone.
TVersionInfo WrittenRecord(const TVersionInfo& Record, bool WithPrefix);
// Writes (or erases) a version record at an offset of the version area, with its file-name
// prefix or the 16-byte text alone, then reads the area back; true when both succeeded.
bool WriteVersionInfo(TUpdateContext& Context, const TVersionInfo& Record, std::uint32_t Offset,
                      bool WithPrefix, bool Erase);
// The controller's record all 0xFF, then the read-back.
bool EraseControllerVersionInfo(TUpdateContext& Context);
// The bundle's short version, then its text (or their erased forms), each followed by the
// read-back. The text goes last: a stop between the two leaves the old text, which reads as
// out of date whatever the short version says.
bool WriteBundleVersion(TUpdateContext& Context, const TVersionInfo& Record, bool Erase);

}  // namespace digin
