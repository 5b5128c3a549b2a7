#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "firmware/HexRecordWalk.h"
#include "firmware/HexRecordWriter.h"
#include "support/TempDir.h"

namespace digin {
namespace {

// A record as the walk delivered it, copied out of the walk's buffer.
struct TSeen {
  std::uint32_t Line;
  std::uint8_t Type;
  bool Ok;
  std::uint32_t Address;
  std::vector<std::uint8_t> Data;
  bool operator==(const TSeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TSeen& s) {
  out << "{line " << s.Line << " type " << int(s.Type) << (s.Ok ? " ok" : " FAILED") << " at 0x"
      << std::hex << s.Address << std::dec << " " << s.Data.size() << " bytes}";
  return out;
}

std::vector<TSeen> WalkAll(THexRecordWalk& walk) {
  std::vector<TSeen> seen;
  THexRecord r;
  while (walk.Next(r)) {
    seen.push_back({r.LineNumber, r.Type, r.ChecksumOk, r.Address, {r.Data.begin(), r.Data.end()}});
  }
  EXPECT_FALSE(walk.ReadFailed());
  return seen;
}

class HexRecordWalkTest : public ::testing::Test {
 protected:
  std::vector<TSeen> Walk(std::string_view text) {
    EXPECT_TRUE(FWalk.Open(FFolder.Write("image.hex", text)));
    return WalkAll(FWalk);
  }
  test::TTempDir FFolder;
  THexRecordWalk FWalk;
};

TEST_F(HexRecordWalkTest, AddressBasesFollowTheRecordTypes) {
  const auto seen = Walk(
      ":020000040001F9\r\n"      // linear base 0x10000
      ":02000000AABB99\r\n"      // -> 0x10000
      ":020000021000EC\r\n"      // segment base 0x10000, linear base 0
      ":02001000CCDD45\r\n"      // -> 0x10010
      ":00000001FF\r\n"          // end of file clears both, the walk goes on
      ":020020001122AB\r\n"      // -> 0x0020
      ":020000040002F8\r\n"      // linear 0x20000, segment 0
      ":0400000312345678E5\r\n"  // an unknown type clears both as well
      ":02FFFF00EEFF13\r\n");    // -> 0xFFFF, its second byte at 0x10000
  const std::vector<TSeen> expected = {
      {1, 0x04, true, 0x0000, {0x00, 0x01}},  {2, 0x00, true, 0x10000, {0xAA, 0xBB}},
      {3, 0x02, true, 0x10000, {0x10, 0x00}}, {4, 0x00, true, 0x10010, {0xCC, 0xDD}},
      {5, 0x01, true, 0x10000, {}},           {6, 0x00, true, 0x0020, {0x11, 0x22}},
      {7, 0x04, true, 0x0000, {0x00, 0x02}},  {8, 0x03, true, 0x20000, {0x12, 0x34, 0x56, 0x78}},
      {9, 0x00, true, 0xFFFF, {0xEE, 0xFF}},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(HexRecordWalkTest, FailedRecordsChangeNothingAndReadingGoesOn) {
  const auto seen = Walk(
      ":020000040001FA\n"    // checksum off by one: the linear base stays 0
      ":02000000AABB99\n"    // -> 0x0000
      ":00000004FC\n"        // good sum, but no value bytes: not used
      ":02001000CCDD45\n");  // -> 0x0010
  const std::vector<TSeen> expected = {
      {1, 0x04, false, 0x0000, {}},
      {2, 0x00, true, 0x0000, {0xAA, 0xBB}},
      {3, 0x04, false, 0x0000, {}},
      {4, 0x00, true, 0x0010, {0xCC, 0xDD}},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(HexRecordWalkTest, LinesWithoutRecordsAreSkippedButCounted) {
  const auto seen = Walk(
      "\n"
      ":1010000\r\n"  // odd number of digits
      "junk\n"        // 'j' stops the scan at once
      ":01020304\n"   // four bytes, no record
      "\r\n"
      ":02000000AABB99");  // last line without its line end
  const std::vector<TSeen> expected = {{6, 0x00, true, 0x0000, {0xAA, 0xBB}}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(FWalk.LineNumber(), 6u);
}

// A cut-off record must fail even when the bytes behind it in the buffer, left over from a
// longer line before, would complete it with a good checksum.
TEST_F(HexRecordWalkTest, LengthByteBeyondTheDecodedBytesIsAFailedRecord) {
  const auto seen = Walk(
      ":10100000000102030405060708090A0B0C0D0E0F68\n"
      ":101000000001020304\n"
      ":02000000AABB99\n");
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], (TSeen{2, 0x00, false, 0x1000, {}}));
  EXPECT_TRUE(seen[2].Ok);
}

// A file whose lines end in CR alone reads as one line; taking its first record and ignoring
// the rest would program a truncated image, so the line fails. CR LF, a doubled CR before the
// LF, and text after the record that is not a CR-ended line are fine.
TEST_F(HexRecordWalkTest, LinesEndedByCrAloneFail) {
  const auto seen = Walk(
      ":02000000AABB99\r:02000200CCDD53\r:00000001FF\r\n"
      ":02000000AABB99\r\r\n"
      ":02000000AABB99 ; comment\n");
  const std::vector<TSeen> expected = {
      {1, 0x00, false, 0x0000, {}},
      {2, 0x00, true, 0x0000, {0xAA, 0xBB}},
      {3, 0x00, true, 0x0000, {0xAA, 0xBB}},
  };
  EXPECT_EQ(seen, expected);
}

// 510 digits fill the 255-byte buffer: a record of 250 data bytes is the longest one read.
TEST_F(HexRecordWalkTest, LineOfMoreThan510DigitsIsOneFailedRecord) {
  std::string longest;
  ASSERT_TRUE(WriteHexRecord(longest, kHexData, 0x0000, std::vector<std::uint8_t>(250, 0x11)));
  std::string tooLong = longest;  // the same line with one byte pair more
  tooLong.insert(tooLong.size() - 2, "00");
  std::string otherTool = ":FB000000" + std::string(2 * 251, '0') + "05\n";  // 251 data bytes
  const auto seen = Walk(longest + tooLong + otherTool + ":02000000AABB99\n");
  const std::vector<TSeen> expected = {
      {1, 0x00, true, 0x0000, std::vector<std::uint8_t>(250, 0x11)},
      {2, 0x00, false, 0x0000, {}},
      {3, 0x00, false, 0x0000, {}},
      {4, 0x00, true, 0x0000, {0xAA, 0xBB}},
  };
  EXPECT_EQ(seen, expected);
}

TEST_F(HexRecordWalkTest, EveryRecordOfALineIsWalkedAndItsRestCanBeSkipped) {
  const std::string text =
      ":020000040001F9 02000000AABB99 02000200CCDD53 0102\n"  // 2 spare bytes: no record
      ":02000400EEFF0D\n";
  auto seen = Walk(text);
  const std::vector<TSeen> expected = {
      {1, 0x04, true, 0x0000, {0x00, 0x01}},
      {1, 0x00, true, 0x10000, {0xAA, 0xBB}},
      {1, 0x00, true, 0x10002, {0xCC, 0xDD}},
      {2, 0x00, true, 0x10004, {0xEE, 0xFF}},
  };
  EXPECT_EQ(seen, expected);

  // A pass that leaves a line after its first record goes straight on to the next line.
  ASSERT_TRUE(FWalk.StartPass());
  THexRecord r;
  ASSERT_TRUE(FWalk.NextLine());
  ASSERT_TRUE(FWalk.NextRecord(r));
  ASSERT_TRUE(FWalk.NextLine());
  ASSERT_TRUE(FWalk.NextRecord(r));
  EXPECT_EQ(r.LineNumber, 2u);
  EXPECT_EQ(r.Address, 0x10004u);
  EXPECT_FALSE(FWalk.NextRecord(r));
  EXPECT_FALSE(FWalk.NextLine());
}

TEST_F(HexRecordWalkTest, CountLinesThenEveryPassStartsFromScratch) {
  struct TCase {
    std::string Text;
    std::uint32_t Lines;
  };
  const std::vector<TCase> cases = {
      {"", 0},
      {"\n", 1},
      {":020000040001F9\r\n:02000000AABB99\r\n", 2},
      {":020000040001F9\n:02000000AABB99", 2},
      {":020000040001F9\n\n\n:02000000AABB99\n", 4},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(FWalk.Open(FFolder.Write("count.hex", c.Text)));
    std::uint32_t lines = 99;
    ASSERT_TRUE(FWalk.CountLines(lines));
    EXPECT_EQ(lines, c.Lines) << c.Text;
    const auto program = WalkAll(FWalk);
    EXPECT_EQ(FWalk.LineNumber(), c.Lines) << c.Text;
    ASSERT_TRUE(FWalk.StartPass());
    EXPECT_EQ(FWalk.LinearBase(), 0u);
    EXPECT_EQ(WalkAll(FWalk), program) << c.Text;  // the verify pass sees the same records
  }
}

TEST_F(HexRecordWalkTest, MissingFileDoesNotOpen) {
  EXPECT_FALSE(FWalk.Open(FFolder.File("none.hex")));
  EXPECT_FALSE(FWalk.NextLine());
  FWalk.Open(FFolder.Path().string());  // a folder may open, but it cannot be read
  EXPECT_FALSE(FWalk.NextLine());
  EXPECT_TRUE(FWalk.ReadFailed());
}

// Records of every length in a file of several read blocks: lines cross block ends anywhere.
TEST_F(HexRecordWalkTest, WriterAndWalkAgreeAcrossReadBlocks) {
  std::mt19937 random(7);
  std::string text;
  std::vector<TSeen> written;
  std::uint32_t line = 0;
  std::uint32_t linear = 0;
  while (text.size() < 3 * THexRecordWalk::kBlockSize) {
    if (random() % 8 == 0) {
      const std::uint32_t next = (random() % 0x100) << 16;
      const std::vector<std::uint8_t> value = {std::uint8_t(next >> 24), std::uint8_t(next >> 16)};
      ASSERT_TRUE(WriteHexRecord(text, kHexExtendedLinearAddress, 0, value));
      written.push_back({++line, kHexExtendedLinearAddress, true, linear, value});
      linear = next;
    }
    std::vector<std::uint8_t> data(random() % (kHexMaxRecordData + 1));
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const auto offset = static_cast<std::uint16_t>(random());
    ASSERT_TRUE(WriteHexRecord(text, kHexData, offset, data));
    written.push_back({++line, kHexData, true, linear + offset, data});
  }
  const auto seen = Walk(text);
  ASSERT_EQ(seen.size(), written.size());
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], written[i]) << "record " << i;
}

}  // namespace
}  // namespace digin
