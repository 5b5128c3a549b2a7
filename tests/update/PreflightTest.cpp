// The check of an image before anything on the module is touched: a table of small HEX files,
// each refused for one reason (named with its file and line) or accepted.
#include <gtest/gtest.h>

#include <filesystem>

#include "firmware/HexRecordWriter.h"
#include "support/TempDir.h"
#include "update/PreflightCheck.h"

namespace digin::test {
namespace {

// Writes small HEX texts into a temporary folder and compares the answer of CheckFirmwareImage
// with an expected verdict, line and reason. The record helpers each return one finished line, so
// an image is a sum of lines, and a record's place in the sum is the line number the check must
// name. The first test varies the contents under one good name; the second keeps good contents and
// varies the name.
std::string Record(std::uint8_t type, std::uint16_t offset, std::vector<std::uint8_t> data) {
  std::string line;
  WriteHexRecord(line, type, offset, data);
  return line;
}
// The bytes are all 0x5A, so data records that overlap agree with each other unless a row brings
// in other bytes through Record.
std::string Data(std::uint16_t offset, std::size_t count) {
  return Record(0x00, offset, std::vector<std::uint8_t>(count, 0x5A));
}
// The value goes in high byte first and becomes the upper 16 bits of the addresses that follow:
// after Linear(7), Data(0xFFE0, 32) fills 0x7FFE0 to 0x7FFFF, the last address of the DSP's range.
std::string Linear(std::uint16_t value) {
  return Record(0x04, 0, {std::uint8_t(value >> 8), std::uint8_t(value)});
}
// A segment value counts in steps of 16 bytes: Segment(0x1000) moves the base to 0x10000, so
// Data(0x0010, 16) after it starts at 0x10010.
std::string Segment(std::uint16_t value) {
  return Record(0x02, 0, {std::uint8_t(value >> 8), std::uint8_t(value)});
}
const std::string kEnd = ":00000001FF\r\n";

// The last checksum digit of a record line one higher.
std::string ChecksumOffByOne(std::string line) {
  // The line closes with "\r\n", which puts the last checksum digit third from the end.
  char& digit = line[line.size() - 3];
  // 'A' does not follow '9' in ASCII and 'F' wraps to '0', so the result is still a hex digit and
  // differs from the old one. The digits must be upper case.
  digit = digit == '9' ? 'A' : digit == 'F' ? '0' : static_cast<char>(digit + 1);
  return line;
}

struct TCase {
  const char* Name;
  TImageTarget Target;
  std::string Text;
  std::uint32_t Line;  // 0: accepted, or refused for no line of its own
  std::string Reason;  // empty: accepted
};

TEST(PreflightTest, TableOfImages) {
  const std::string name = "PIC C001.02.003.hex";
  const TCase cases[] = {
      {"controller image", TImageTarget::Controller, Data(0x1000, 16) + Data(0xFFF0, 16) + kEnd, 0,
       ""},
      {"controller records above 0xFFFF are skipped", TImageTarget::Controller,
       Data(0x1000, 16) + Linear(0x0030) + Data(0x0000, 14) + kEnd, 0, ""},
      {"controller record running past 0xFFFF", TImageTarget::Controller,
       Data(0x1000, 16) + Data(0xFFF8, 16) + kEnd, 2,
       name + " line 2: data at 0x10000 lies outside the controller's range 0x0000-0xFFFF"},
      {"DSP image in seven blocks", TImageTarget::Dsp,
       Linear(1) + Data(0, 32) + Linear(7) + Data(0xFFE0, 32) + kEnd, 0, ""},
      {"DSP data below its range", TImageTarget::Dsp, Data(0xFFF0, 16) + kEnd, 1,
       name + " line 1: data at 0xFFF0 lies outside the DSP's range 0x10000-0x7FFFF"},
      {"DSP data past its range", TImageTarget::Dsp, Linear(7) + Data(0xFFF8, 16) + kEnd, 2,
       name + " line 2: data at 0x80000 lies outside the DSP's range 0x10000-0x7FFFF"},
      {"XMOS image", TImageTarget::Xmos, Data(0x0000, 16) + Data(0xFFF0, 16) + kEnd, 0, ""},
      {"XMOS data in a segment above 64 KiB", TImageTarget::Xmos,
       Data(0x0000, 16) + Segment(0x1000) + Data(0x0010, 16) + kEnd, 3,
       name + " line 3: data at 0x10010 lies outside the XMOS's range 0x0000-0xFFFF"},
      {"end-of-file record clears the bases", TImageTarget::Xmos,
       Linear(1) + kEnd + Data(0x0000, 16), 0, ""},
      {"a line of an odd number of digits is no record", TImageTarget::Xmos,
       ":100\r\n" + Data(0x0000, 16) + kEnd, 0, ""},
      {"checksum off by one", TImageTarget::Xmos,
       Data(0x0000, 16) + Data(0x0010, 16) + ChecksumOffByOne(Data(0x0020, 16)) + kEnd, 3,
       name + " line 3: damaged record (wrong checksum, cut short or too long)"},
      {"record cut short", TImageTarget::Controller, ":10100000AABB\r\n" + kEnd, 1,
       name + " line 1: damaged record (wrong checksum, cut short or too long)"},
      {"no data record", TImageTarget::Controller, Linear(0) + kEnd, 0,
       name + ": the file holds no data"},
      {"empty file", TImageTarget::Dsp, "", 0, name + ": the file holds no data"},
      {"PWM DAC record of 33 bytes", TImageTarget::PwmdacController, Data(0x0000, 33) + kEnd, 0,
       ""},
      {"PWM DAC record of 34 bytes", TImageTarget::PwmdacDsp,
       Data(0x0000, 16) + Data(0x0010, 34) + kEnd, 2,
       name + " line 2: a record of 34 data bytes; the PWM DAC board takes at most 33 a record"},
      // Another processor's image filed as the controller's: its pass would write nothing.
      {"controller data all above its flash", TImageTarget::Controller,
       Linear(0x0001) + Data(0x0000, 16) + kEnd, 0,
       name + ": no data in the controller's application range 0x1000-0xFFFF (records above "
              "0xFFFF are not programmed)"},
      {"controller data only in its bootloader's pages", TImageTarget::Controller,
       Data(0x0800, 16) + kEnd, 0,
       name + ": no data in the controller's application range 0x1000-0xFFFF (records above "
              "0xFFFF are not programmed)"},
      {"a repeat of the same bytes", TImageTarget::Xmos, Data(0x0000, 32) + Data(0x0010, 16) + kEnd,
       0, ""},
      {"two records give one address different bytes", TImageTarget::Xmos,
       Data(0x0000, 32) + Record(0x00, 0x0040, {1}) + Record(0x00, 0x001F, {0x00, 0x00}) + kEnd, 3,
       name + " line 3: gives 0x001F the byte 0x00, line 1 gave it 0x5A"},
      {"the board's records differ where they meet", TImageTarget::PwmdacController,
       Record(0x00, 0x0010, {1, 2, 3}) + Record(0x00, 0x0000, std::vector<std::uint8_t>(20, 7)) +
           kEnd,
       2, name + " line 2: gives 0x0010 the byte 0x07, line 1 gave it 0x01"},
      {"board data beyond the 24-bit addresses a command carries", TImageTarget::PwmdacDsp,
       Data(0x0000, 16) + Linear(0x00FF) + Data(0xFFF8, 16) + kEnd, 3,
       name + " line 3: data at 0x1000000 lies beyond the 24-bit addresses a command carries"},
  };
  TTempDir folder;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    folder.Write(name, c.Text);
    // The folder goes in with its closing '/' here and without it in the test below; both forms
    // have to work.
    const TPreflightResult result =
        CheckFirmwareImage(folder.Path().string() + "/", name, c.Target);
    EXPECT_EQ(result.Ok, c.Reason.empty());
    EXPECT_EQ(result.Line, c.Line);
    EXPECT_EQ(result.Reason, c.Reason);
  }
}

TEST(PreflightTest, TheFileMustBeAPlainFileOfTheFolder) {
  TTempDir folder;
  std::filesystem::create_directory(folder.Path() / "db");
  std::filesystem::create_directory(folder.Path() / "db" / "sub");
  // Three bytes at 0x1000, the bottom of the controller's application range, make an image that is
  // accepted under a good name.
  const std::string good = Record(0x00, 0x1000, {1, 2, 3}) + kEnd;
  // This file and the one in "sub" really exist, so the rows that point at them are refused for
  // the form of the name and not because nothing is there.
  folder.Write("outside.hex", good);
  folder.Write("db/sub/inner.hex", good);
  const std::string db = folder.File("db");  // without the closing '/'
  struct TNameCase {
    std::string FileName;
    std::string Reason;
  };
  // The empty name has a text of its own, as there is no name to put before the colon. "sub" has
  // the form of a plain name and is refused only for being a directory.
  const TNameCase cases[] = {
      {"../outside.hex",
       "../outside.hex: not a plain file name; it must name a file in the "
       "database folder"},
      {"sub/inner.hex",
       "sub/inner.hex: not a plain file name; it must name a file in the "
       "database folder"},
      {"sub\\inner.hex",
       "sub\\inner.hex: not a plain file name; it must name a file in the "
       "database folder"},
      {"..", "..: not a plain file name; it must name a file in the database folder"},
      {"", "No firmware file name given"},
      {"missing.hex", "missing.hex: no such file in the database folder"},
      {"sub", "sub: not a regular file"},
  };
  for (const TNameCase& c : cases) {
    SCOPED_TRACE(c.FileName);
    const TPreflightResult result = CheckFirmwareImage(db, c.FileName, TImageTarget::Controller);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.Line, 0u);
    EXPECT_EQ(result.Reason, c.Reason);
  }
  // The same contents under a plain name in the same folder pass, which shows that neither the
  // folder nor the contents caused the refusals above.
  folder.Write("db/inner.hex", good);
  EXPECT_TRUE(CheckFirmwareImage(db, "inner.hex", TImageTarget::Controller).Ok);
}

}  // namespace
}  // namespace digin::test
