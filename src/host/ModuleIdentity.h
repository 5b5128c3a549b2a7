// What the window reads from a module's identity: its model from the serial number, and
// whether the product name is its bootloader's. digin-cli's list applies the same rules to
// every attached module.
#pragma once

#include <string>
#include <string_view>

#include "firmware/DeviceVersion.h"

namespace digin {

// The word the bootloader's product name carries, in lower case.
inline constexpr std::string_view kBootloaderWord = " bootloader";

// The fourth character of the serial number tells a Rundamer ("2") from a Pelto.
TSelvaronDevice ModelOfSerialNumber(const std::string& serialNumber);
// True when the name carries the bootloader's word, in any case.
bool BootloaderProductName(const std::string& productName);

}  // namespace digin
