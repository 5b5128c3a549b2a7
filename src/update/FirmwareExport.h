// Reading one image back from the module's flash into a HEX file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "update/UpdateContext.h"

namespace digin {

// A range of one processor's memory: kind 'C' (the controller's memory), 'D' or 'X' (the
// firmware flash of the DSP and XMOS images).
struct TImageRange {
  char Kind = 'C';
  std::uint32_t First = 0;
  std::uint32_t Last = 0;
};

// The export's range of a kind: controller application 0x1000-0x7FFF, DSP 0x10000-0x7FFFF,
// XMOS 0x0000-0xFFFF; none for an unknown kind.
std::optional<TImageRange> ExportRange(char Kind);
// Whether a range can be written as a HEX file of whole 16-byte records: a known kind,
// First on a record boundary, Last ending one, inside the 1 MiB that segment records reach.
bool ValidImageRange(const TImageRange& Range);

// Kind 'C', 'D' or 'X' over its export range. True when the whole range was read and the
// file written.
bool ExportFirmwareHexfile(TUpdateContext& Context, char Kind, const std::string& FileName);
// Any valid range, read ReadSize bytes a command (the last read only what is left), into
// FileName, which is replaced only when the whole range was read. When the file is what
// failed (a full disk), WriteError gets why, so that the caller need not blame the module.
// Phase: what the read is a step of (an export, a backup).
bool ReadImageToHexFile(TUpdateContext& Context, const TImageRange& Range, std::uint8_t ReadSize,
                        const std::string& FileName, std::string* WriteError = nullptr,
                        TProgressPhase Phase = TProgressPhase::Export);

}  // namespace digin
