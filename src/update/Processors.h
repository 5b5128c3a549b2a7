// The five processors an update can program, and every fact the tool keeps of each: how it is
// named to people, in the operation log and on digin-cli's command line, the letter of its exports
// and backups, the memory its passes write, the range that memory holds, where its application
// starts, what a backup reads, its record in the version area and its row beside the progress bar.
// Code asks this table instead of spelling a fact again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "driver/USBDriverTypes.h"
#include "firmware/VersionArea.h"

namespace digin {

// In the window's row order: the module's controller, DSP and XMOS, then the PWM DAC board's
// controller and DSP.
enum class TImageTarget : std::uint8_t { Controller, Dsp, Xmos, PwmdacController, PwmdacDsp };
// The processor row of the window beside which the progress bar stands.
using TProgressRow = TImageTarget;

inline constexpr std::size_t kImageTargetCount = 5;
inline constexpr TImageTarget kImageTargets[kImageTargetCount] = {
    TImageTarget::Controller, TImageTarget::Dsp, TImageTarget::Xmos, TImageTarget::PwmdacController,
    TImageTarget::PwmdacDsp};

inline constexpr std::size_t IndexOf(TImageTarget Target) {
  return static_cast<std::size_t>(Target);
}

// What a pass writes to: the controller's memory (selector false, records above 0xFFFF
// skipped, its first application page held back), the firmware flash of the DSP and XMOS
// (selector true), or the PWM DAC board through the relay.
enum class TPassMemory { Controller, Flash, Board };

// An inclusive address range.
struct TAddressRange {
  std::uint32_t First = 0;
  std::uint32_t Last = 0;
};

struct TProcessorFacts {
  TImageTarget Target;
  const char* Name;     // in messages: "DSP"
  const char* CliName;  // digin-cli's --only and --json: "dsp"
  // The operation log's spellings where they are not Name's: the processor ("PWMDAC DSP") and
  // its firmware files ("Using local Xmos firmware ...").
  const char* LogName;
  const char* LogFirmwareName;
  // The letter of its exports and backups ('C', 'D', 'X'); 0 for the PWM DAC board, which
  // cannot be read back.
  char Kind;
  TPassMemory Memory;
  // What its memory holds; the board's parts are limited by record size, not by address.
  bool HasRange;
  TAddressRange Range;
  // The controller's application starts at its first page: an image without a byte from
  // there on would leave the module erased and sign an empty page. 0 for the others.
  std::uint32_t ApplicationStart;
  TAddressRange BackupRange;   // what an export or a backup reads (Kind != 0)
  const char* BackupFile;      // its file in a backup's folder
  const char* BackupSection;   // its section in a backup's manifest
  std::uint32_t RecordOffset;  // its record in the version area; 0: it has none there
  TProgressRow Row;            // beside which the progress bar stands
};

inline constexpr std::array<TProcessorFacts, kImageTargetCount> kProcessors = {{
    {TImageTarget::Controller,
     "controller",
     "controller",
     "controller",
     "controller",
     'C',
     TPassMemory::Controller,
     true,
     {0x0000, 0xFFFF},
     kControllerApplicationStart,
     {0x1000, 0x7FFF},
     "controller.hex",
     "CONTROLLER",
     kControllerRecordOffset,
     TProgressRow::Controller},
    {TImageTarget::Dsp,
     "DSP",
     "dsp",
     "DSP",
     "DSP",
     'D',
     TPassMemory::Flash,
     true,
     {0x10000, 0x7FFFF},
     0,
     {0x10000, 0x7FFFF},
     "dsp.hex",
     "DSP",
     kDspRecordOffset,
     TProgressRow::Dsp},
    {TImageTarget::Xmos,
     "XMOS",
     "xmos",
     "XMOS",
     "Xmos",
     'X',
     TPassMemory::Flash,
     true,
     {0x0000, 0xFFFF},
     0,
     {0x0000, 0xFFFF},
     "xmos.hex",
     "XMOS",
     kXmosRecordOffset,
     TProgressRow::Xmos},
    {TImageTarget::PwmdacController,
     "PWM DAC controller",
     "pwmdac-controller",
     "PWMDAC controller",
     "PWMDAC controller",
     0,
     TPassMemory::Board,
     false,
     {},
     0,
     {},
     nullptr,
     nullptr,
     0,
     TProgressRow::PwmdacController},
    {TImageTarget::PwmdacDsp,
     "PWM DAC DSP",
     "pwmdac-dsp",
     "PWMDAC DSP",
     "PWMDAC DSP",
     0,
     TPassMemory::Board,
     false,
     {},
     0,
     {},
     nullptr,
     nullptr,
     0,
     TProgressRow::PwmdacDsp},
}};

constexpr const TProcessorFacts& Facts(TImageTarget Target) {
  return kProcessors[IndexOf(Target)];
}

constexpr TPassMemory MemoryOf(TImageTarget Target) {
  return Facts(Target).Memory;
}

// The processor whose exports and backups carry this letter; null for any other.
constexpr const TProcessorFacts* FactsOfKind(char Kind) {
  for (const TProcessorFacts& facts : kProcessors)
    if (Kind != 0 && facts.Kind == Kind) return &facts;
  return nullptr;
}

// The table is in the enum's order, so that Facts() is an index.
static_assert([] {
  for (std::size_t i = 0; i < kImageTargetCount; ++i)
    if (IndexOf(kProcessors[i].Target) != i || kImageTargets[i] != kProcessors[i].Target)
      return false;
  return true;
}());
// A backup reads inside the memory it comes from, and an application inside its range.
static_assert([] {
  for (const TProcessorFacts& p : kProcessors) {
    if (p.Kind == 0) continue;
    if (p.BackupRange.First < p.Range.First || p.BackupRange.Last > p.Range.Last) return false;
    if (p.ApplicationStart > p.Range.Last) return false;
  }
  return true;
}());

}  // namespace digin
