/*
 * Checks how one text line of a HEX file becomes bytes, by HexLineToBytes for a whole line and by
 * THexLineDecoder for a line fed in pieces. Both fill a buffer owned by the caller and report how
 * many of its bytes count. The whole-line function is first held to fixed bytes and then serves as
 * the reference for the decoder. Checksums play no part at this level: ":0102" is simply two
 * bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/HexLine.h"

namespace digin {
namespace {

struct TDecodeCase {
  const char* Name;
  std::string Line;
  std::vector<std::uint8_t> Bytes;  // empty: count 0
};

// 16 data bytes for offset 0x1000. The 20 bytes before the checksum add up to 0x98, and 0x68
// brings the sum to 0x100, so its low byte is 0.
const std::string kDataLine = ":10100000000102030405060708090A0B0C0D0E0F68";
const std::vector<std::uint8_t> kDataBytes = {0x10, 0x10, 0x00, 0x00, 0,  1,  2,  3,  4,  5,   6,
                                              7,    8,    9,    10,   11, 12, 13, 14, 15, 0x68};

std::vector<std::uint8_t> Decode(std::string_view line) {
  THexLineBuffer buffer{};
  int count = -1;
  EXPECT_TRUE(HexLineToBytes(line, buffer, count));
  return {buffer.begin(), buffer.begin() + count};
}

// Above '9' the expected values follow the character code less 0x37: 'G' (0x47) counts 16 and '@'
// (0x40) counts 9, so "0G@0" gives 0x10 and 0x90. An odd number of digits yields no bytes, yet the
// call still returns true.
TEST(HexLineToBytes, DecodesLinesAsTheFilesHoldThem) {
  const std::vector<TDecodeCase> cases = {
      {"data record with colon", kDataLine, kDataBytes},
      {"without colon", kDataLine.substr(1), kDataBytes},
      {"blanks anywhere", ":10 10 0 0 00 000102030405060708090A0B0C0D0E0F 68 ", kDataBytes},
      {"lower case", ":10100000000102030405060708090a0b0c0d0e0f68", kDataBytes},
      {"ends at CR", ":0102\r", {0x01, 0x02}},
      {"ends at first character outside the range", "0102-0304", {0x01, 0x02}},
      {"ends above 'f'", "0102x0304", {0x01, 0x02}},
      {"colon after the start is a digit of the range", "01:2", {0x01, 0x32}},
      {"range characters above '9' that are no hex digits", "0G@0", {0x10, 0x90}},
      {"empty line", "", {}},
      {"colon only", ":", {}},
      {"odd number of digits", ":1010000", {}},
      {"odd after a stop", "010-23", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.Line), c.Bytes) << c.Name;
}

TEST(HexLineToBytes, BufferIsNotClearedBetweenLines) {
  THexLineBuffer buffer{};
  int count = 0;
  HexLineToBytes(kDataLine, buffer, count);
  HexLineToBytes(":0102", buffer, count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(buffer[2], 0x00);  // the bytes behind the count are the last line's, not cleared
  // Index 20 is the checksum of the 21-byte first line, so callers must not read past count.
  EXPECT_EQ(buffer[20], 0x68);
}

// The buffer holds 255 bytes; a longer line is refused whole and nothing lands beyond it.
TEST(HexLineToBytes, LineOfMoreThan510DigitsNeverWritesBeyondTheBuffer) {
  struct {
    THexLineBuffer Buffer;
    std::array<std::uint8_t, 64> Guard;
  } memory{};
  // The lines decode to 0x77, so a byte written into Guard would show against 0xA5.
  memory.Guard.fill(0xA5);
  for (const std::size_t digits :
       {std::size_t{510}, std::size_t{511}, std::size_t{512}, std::size_t{700}}) {
    // Built in place: at -O3 GCC 12 wrongly warns (-Wrestrict) of an overlap in ":" + std::string.
    std::string line(1 + digits, '7');
    line[0] = ':';
    int count = -1;
    const bool fits = HexLineToBytes(line, memory.Buffer, count);
    // 511 digits are odd as well as too long; the false result tells this from a short odd line,
    // which also has count 0.
    EXPECT_EQ(fits, digits <= 510) << digits;
    EXPECT_EQ(count, digits == 510 ? 255 : 0) << digits;
    for (const std::uint8_t g : memory.Guard) ASSERT_EQ(g, 0xA5) << digits;
  }
}

// A file read in blocks splits lines anywhere; pieces must decode as the whole line does.
TEST(HexLineDecoder, PiecesDecodeLikeTheWholeLine) {
  const std::vector<std::string> lines = {kDataLine,   " : 1 0 10 00", "01:2",
                                          "0102-0304", ":010",         ":" + std::string(512, 'A')};
  for (const auto& line : lines) {
    THexLineBuffer whole{};
    int wholeCount = 0;
    const bool wholeFits = HexLineToBytes(line, whole, wholeCount);
    // Each cut gives three pieces, the middle one of at most 3 characters; near the line's end
    // some are empty, which must change nothing.
    for (std::size_t cut1 = 0; cut1 <= line.size(); ++cut1) {
      const std::size_t cut2 = std::min(line.size(), cut1 + 3);
      THexLineBuffer pieces{};
      THexLineDecoder decoder(pieces);
      decoder.Start();
      decoder.Feed(std::string_view(line).substr(0, cut1));
      decoder.Feed(std::string_view(line).substr(cut1, cut2 - cut1));
      decoder.Feed(std::string_view(line).substr(cut2));
      const int count = decoder.Finish();
      ASSERT_EQ(count, wholeCount) << line << " cut at " << cut1;
      ASSERT_EQ(!decoder.Overflow(), wholeFits) << line << " cut at " << cut1;
      ASSERT_TRUE(std::equal(whole.begin(), whole.begin() + count, pieces.begin()))
          << line << " cut at " << cut1;
    }
  }
}

}  // namespace
}  // namespace digin
