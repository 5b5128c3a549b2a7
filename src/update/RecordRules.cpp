/*
 * Sorts an image's data record into program, skip or refuse, and words the refusal. RecordFate
 * decides from memory, start address and byte count alone; RecordFateText needs that fate with the
 * same address and count, so that it names what broke the rule.
 */
#include "update/RecordRules.h"

#include <algorithm>
#include <cstdio>

#include "driver/USBDriverTypes.h"

namespace digin {

std::string ImageAddressText(std::uint64_t Address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(Address));
  return text;
}

TRecordFate RecordFate(TPassMemory Memory, std::uint32_t Address, std::size_t Count) {
  const auto count = static_cast<std::uint32_t>(Count);
  switch (Memory) {
    case TPassMemory::Controller:
      if (Address > kControllerLastAddress) return TRecordFate::Skipped;
      // An empty record passes first, as count - 1 would wrap. Subtracting avoids an overflowing
      // sum: from 0xFFFC four bytes pass (3 > 3 is false), five are refused.
      if (count != 0 && count - 1 > kControllerLastAddress - Address) {
        return TRecordFate::PastControllerFlash;
      }
      return TRecordFate::Programmed;
    case TPassMemory::Board:
      if (Count > kMaxPwmdacWriteCount) return TRecordFate::TooLongForBoard;
      break;
    case TPassMemory::Flash:
      break;
  }
  return FitsReportAddresses(Address, count) ? TRecordFate::Programmed
                                             : TRecordFate::BeyondAddresses;
}

std::string RecordFateText(TRecordFate Fate, std::uint32_t Address, std::size_t Count) {
  switch (Fate) {
    case TRecordFate::Programmed:
    case TRecordFate::Skipped:
      break;
    case TRecordFate::PastControllerFlash:
      return "data at " + ImageAddressText(kControllerLastAddress + 1) +
             " lies outside the controller's range 0x0000-0xFFFF";
    case TRecordFate::BeyondAddresses:
      // Names the first byte out of reach: a record from 0xFFFFF0 that runs over is reported at
      // 0x1000000, one starting higher at its own start.
      return "data at " +
             ImageAddressText(std::max<std::uint64_t>(Address, kLastReportAddress + 1)) +
             " lies beyond the 24-bit addresses a command carries";
    case TRecordFate::TooLongForBoard:
      return "a record of " + std::to_string(Count) +
             " data bytes; the PWM DAC board takes at most " +
             std::to_string(kMaxPwmdacWriteCount) + " a record";
  }
  return {};
}

}  // namespace digin
