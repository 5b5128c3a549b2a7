// What a pass does with one data record of an image: program it, skip it, or refuse it. The
// passes follow these rules and the check before a run refuses every image holding a record
// they refuse, so what was checked is what is programmed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "update/ImageTarget.h"

namespace digin {

enum class TRecordFate : std::uint8_t {
  Programmed,
  Skipped,              // a controller record that starts above its flash (configuration data)
  PastControllerFlash,  // starts inside the controller's flash and runs past its end
  BeyondAddresses,      // a command would carry its address cut to three bytes: elsewhere
  TooLongForBoard,      // more bytes than the board takes in one data command
};

inline constexpr std::uint32_t kControllerLastAddress = Facts(TImageTarget::Controller).Range.Last;

TRecordFate RecordFate(TPassMemory Memory, std::uint32_t Address, std::size_t Count);
// Why a record is refused, for a reason or a diagnostic ("" for the others).
std::string RecordFateText(TRecordFate Fate, std::uint32_t Address, std::size_t Count);

// An image address as the reasons give it: "0x1000", "0x1000000".
std::string ImageAddressText(std::uint64_t Address);

inline bool Refused(TRecordFate Fate) {
  return Fate != TRecordFate::Programmed && Fate != TRecordFate::Skipped;
}

}  // namespace digin
