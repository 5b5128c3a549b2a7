/*
 * Checks the text WriteHexRecord makes of a type, an offset and data: a colon, upper-case digits
 * for length, offset, type, data and checksum, then CR LF. The function appends to the caller's
 * string and returns false for a record too long to read back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/HexRecordWriter.h"

namespace digin {
namespace {

TEST(WriteHexRecord, FormatsRecordLines) {
  struct TCase {
    std::uint8_t Type;
    std::uint16_t Offset;
    std::vector<std::uint8_t> Data;
    std::string Line;
  };
  const std::vector<TCase> cases = {
      {0x02, 0x0000, {0x10, 0x00}, ":020000021000EC\r\n"},
      {0x01, 0x0000, {}, ":00000001FF\r\n"},
      {0x00,
       0x1000,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       ":10100000000102030405060708090A0B0C0D0E0F68\r\n"},
      {0x00, 0x7FF0, std::vector<std::uint8_t>(16, 0xFF),
       ":107FF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF91\r\n"},
  };
  for (const auto& c : cases) {
    std::string text;
    EXPECT_TRUE(WriteHexRecord(text, c.Type, c.Offset, c.Data));
    EXPECT_EQ(text, c.Line);
  }
}

TEST(WriteHexRecord, AppendsAndRefusesRecordsTooLongToReadBack) {
  std::string text = "before\r\n";
  EXPECT_TRUE(WriteHexRecord(text, 0x01, 0, {}));
  EXPECT_EQ(text, "before\r\n:00000001FF\r\n");
  // With length, offset, type and checksum, 251 data bytes make 256, one more than a line buffer
  // holds; the refusal must leave the text as it was.
  const std::vector<std::uint8_t> tooMany(251, 0x00);
  EXPECT_FALSE(WriteHexRecord(text, 0x00, 0, tooMany));
  EXPECT_EQ(text, "before\r\n:00000001FF\r\n");
  const std::vector<std::uint8_t> most(250, 0x00);
  EXPECT_TRUE(WriteHexRecord(text, 0x00, 0, most));
  // 21 characters were there before; the record adds a colon, 510 digits and CR LF, 534 in all.
  EXPECT_EQ(text.size(), 21u + 1 + 2 * 255 + 2);
}

}  // namespace
}  // namespace digin
