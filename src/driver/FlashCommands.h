// Memory and flash commands of the module's bootloader: erase, write, read, sign. Selector
// false addresses the controller's own memory, true the flash with the DSP and XMOS images.
#pragma once

#include <cstdint>
#include <string>

#include "driver/USBDriverTypes.h"

namespace digin {

// Time-outs: TUsbTimeouts (the driver unit's); count limits: USBDriverTypes.

bool UsbEraseApplication(std::string& ResultStr);
// Writes the first Count bytes of Data at the low 24 bits of Address.
bool UsbWriteMemory(bool Selector, std::uint32_t Address, std::uint8_t Count,
                    const TOperandArray& Data, std::string& ResultStr);
bool UsbWriteComplete(std::string& ResultStr);
// Reads Count bytes into the first Count bytes of Data (grown when shorter); after a
// time-out Data is left as it was.
bool UsbReadMemory(bool Selector, std::uint32_t Address, std::uint8_t Count, TOperandArray& Data,
                   std::string& ResultStr);
// One signing step; Data may be none, which sends Count zero bytes.
bool UsbSignApplication(std::uint8_t Step, std::uint32_t Value, std::uint8_t Count,
                        const TOperandArray* Data, std::string& ResultStr);
bool UsbEraseFlashRegion(std::uint8_t Region, std::string& ResultStr);

}  // namespace digin
