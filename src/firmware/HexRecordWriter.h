// Intel HEX writing: the text of one record line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace digin {

inline constexpr std::size_t kHexMaxRecordData = 250;

// Appends one record line to Text: ':', the data count, the load offset and the type as
// upper-case hex ("%02X%04X%02X"), each data byte as two digits, the checksum (two's
// complement of the 8-bit sum of all bytes before it), then CR LF. Appending lets an export
// gather many lines into one block before it writes them.
// False, and nothing appended, when Data holds more than kHexMaxRecordData bytes: a longer
// record no longer fits the 255-byte line buffer of the reader (length, offset, type and
// checksum take 5 of them), so the tool could not read back what it wrote.
bool WriteHexRecord(std::string& Text, std::uint8_t RecordType, std::uint16_t LoadOffset,
                    std::span<const std::uint8_t> Data);

}  // namespace digin
