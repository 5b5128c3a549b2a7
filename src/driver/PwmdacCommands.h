// Commands relayed to the PWM DAC board behind the module (command code 16): the module's
// front transmission, the board's bootloader, reboot, versions and mode, and its flash.
#pragma once

#include <cstdint>
#include <string>

#include "driver/USBDriverTypes.h"

namespace digin {

// Time-outs and the poll pause: TUsbTimeouts (the driver unit's).

bool UsbFrontTransmission(bool Enable, std::string& ResultStr);
bool UsbPwmdacBootloader(std::string& ResultStr);
// The result text is the answer's status byte as a decimal number.
bool UsbPwmdacReboot(bool StartApplication, std::string& ResultStr);
// Selector 1: the board controller's version, 2: its DSP's; the result text is the version.
bool UsbPwmdacVersion(std::uint8_t Selector, std::string& ResultStr);
bool UsbPwmdacMode(TPWMDACActive& Mode, std::string& ResultStr);
// Selector true: memory-space byte 0x00 (the board's controller), false: 0xFF (its DSPs).
bool UsbPwmdacSetAddress(bool Verify, bool Selector, std::uint32_t Address, std::string& ResultStr);
bool UsbPwmdacWriteData(bool Verify, const TOperandArray& Data, std::uint8_t Count,
                        std::string& ResultStr);
// Target 1: the controller's version text, otherwise the DSP's; an empty text erases it.
bool UsbPwmdacWriteVersionInfo(std::uint8_t Target, const std::string& VersionText,
                               std::string& ResultStr);

}  // namespace digin
