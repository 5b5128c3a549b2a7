/*
 * Tells modules apart by stateless text tests on their identity strings.
 */
#include "host/ModuleIdentity.h"

#include "platform/Text.h"

namespace digin {

TSelvaronDevice ModelOfSerialNumber(const std::string& serialNumber) {
  const std::u32string chars = DecodeUtf8(serialNumber);
  // Serials under four characters count as mdPelto; "ABC2" gives mdRundamer.
  return chars.size() >= 4 && chars[3] == U'2' ? TSelvaronDevice::mdRundamer
                                               : TSelvaronDevice::mdPelto;
}

bool BootloaderProductName(const std::string& productName) {
  // The word begins with a space, so "Bootloader" alone fails.
  return LowerCaseAscii(productName).find(kBootloaderWord) != std::string::npos;
}

}  // namespace digin
