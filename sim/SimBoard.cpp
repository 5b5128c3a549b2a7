/*
 * Keeps version texts of up to 16 bytes in the controller's memory as 32-byte blocks, with the
 * text in the even bytes and zeros in the odd ones.
 */
#include "SimBoard.h"

#include <array>

#include "platform/Text.h"

namespace digin {

void TSimPwmdacBoard::SetVersionText(std::uint32_t address, const std::string& text) {
  std::array<std::uint8_t, 32> bytes{};
  const std::string device = TextToDeviceBytes(text);
  // Longer texts are cut; "P1" is stored as 50 00 31 00, then zeros.
  for (std::size_t i = 0; i < device.size() && i < 16; ++i) {
    bytes[2 * i] = static_cast<std::uint8_t>(device[i]);
  }
  FController.Write(address, bytes.data(), bytes.size());
}

void TSimPwmdacBoard::VersionBytes(std::uint32_t address, std::uint8_t* out16) const {
  std::array<std::uint8_t, 32> bytes{};
  FController.Read(address, bytes.data(), bytes.size());
  for (std::size_t i = 0; i < 16; ++i) out16[i] = bytes[2 * i];
}

}  // namespace digin
