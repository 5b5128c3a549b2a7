/*
 * Builds one Intel HEX line at the end of the caller's string, with a running 8-bit sum that each
 * byte feeds as its two digits are appended.
 */
#include "firmware/HexRecordWriter.h"

namespace digin {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendByte(std::string& text, std::uint8_t value, std::uint8_t& sum) {
  text.push_back(kHexDigits[value >> 4]);
  text.push_back(kHexDigits[value & 0x0F]);
  sum = static_cast<std::uint8_t>(sum + value);
}

}  // namespace

bool WriteHexRecord(std::string& Text, std::uint8_t RecordType, std::uint16_t LoadOffset,
                    std::span<const std::uint8_t> Data) {
  if (Data.size() > kHexMaxRecordData) return false;
  Text.reserve(Text.size() + 1 + 2 * (Data.size() + 5) + 2);
  std::uint8_t sum = 0;
  Text.push_back(':');
  AppendByte(Text, static_cast<std::uint8_t>(Data.size()), sum);
  AppendByte(Text, static_cast<std::uint8_t>(LoadOffset >> 8), sum);
  AppendByte(Text, static_cast<std::uint8_t>(LoadOffset & 0xFF), sum);
  AppendByte(Text, RecordType, sum);
  for (const std::uint8_t byte : Data) AppendByte(Text, byte, sum);
  std::uint8_t unused = 0;
  // The negation is cut to 8 bits, so count 0, offset 0 and type 1 sum to 0x01 and give FF. The
  // checksum goes into a separate sum because it is not part of its own input.
  AppendByte(Text, static_cast<std::uint8_t>(-sum), unused);
  Text += "\r\n";
  return true;
}

}  // namespace digin
