// The program and verify passes over a HEX file: what goes to the module, in which blocks and
// runs, what the controller holds back or skips, the progress, and how a pass fails.
#include <filesystem>

#include "EngineFixture.h"
#include "update/HexPass.h"

namespace digin::test {
namespace {

constexpr bool kController = false;
constexpr bool kFlash = true;
constexpr bool kProgram = true;
constexpr bool kVerify = false;

// The pass's memory traffic: "W 2000 48" (write), "R 2000 48" (read), "C" (write complete).
std::vector<std::string> Traffic(const std::vector<TSentReport>& sent) {
  std::vector<std::string> out;
  for (const TSentReport& r : sent) {
    char text[32];
    if (r.Code() == dcWriteComplete) {
      out.push_back("C");
      continue;
    }
    if (r.Code() != dcWriteMemory && r.Code() != dcReadMemory) continue;
    std::snprintf(text, sizeof text, "%c %X %u", r.Code() == dcWriteMemory ? 'W' : 'R', r.Address(),
                  unsigned(r.Count()));
    out.push_back(text);
  }
  return out;
}

std::vector<std::uint8_t> Erased(std::size_t n) {
  return std::vector<std::uint8_t>(n, 0xFF);
}

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class HexPassTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    TSimModuleConfig config = BootloaderModule();
    config.ApplicationPresent = false;  // the controller's flash all erased
    Plug(config);
  }
  bool Pass(bool selector, const std::string& file, bool mode) {
    const auto image = ReadImage(file);
    return image && ProgramHexFile(Context(), selector, *image, mode);
  }
};

TEST_F(HexPassTest, ControllerHoldsItsFirstApplicationPageBackAndVerifiesItErased) {
  const auto image = Pattern(0x40, 0x11);  // 0x0FF0-0x102F
  const std::string file = AddFile("c.hex", HexText({{0x0FF0, image}}));
  State.FFirstApplicationFlashPage.fill(0x00);  // a page left from before

  ASSERT_TRUE(Pass(kController, file, kProgram));
  ASSERT_TRUE(Pass(kController, file, kVerify));

  EXPECT_EQ(Traffic(Sent()),
            (std::vector<std::string>{"W FF0 48", "W 1020 16", "C", "R FF0 48", "R 1020 16"}));
  const std::vector<std::uint8_t> page(image.begin() + 0x10, image.begin() + 0x30);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), State.FFirstApplicationFlashPage.begin()));
  const std::vector<std::uint8_t> expected =
      Join(Join({image.begin(), image.begin() + 0x10}, Erased(0x20)),
           {image.begin() + 0x30, image.end()});
  EXPECT_EQ(Module().Peek(kController, 0x0FF0, 0x40), expected);
}

TEST_F(HexPassTest, PageBytesTheImageLacksStayErased) {
  const auto image = Pattern(8, 0x21);
  const std::string file = AddFile("c.hex", HexText({{0x1010, image}}));
  State.FFirstApplicationFlashPage.fill(0x00);

  ASSERT_TRUE(Pass(kController, file, kProgram));

  std::vector<std::uint8_t> page = Erased(32);
  std::copy(image.begin(), image.end(), page.begin() + 0x10);
  EXPECT_TRUE(std::equal(page.begin(), page.end(), State.FFirstApplicationFlashPage.begin()));
  EXPECT_EQ(Traffic(Sent()), (std::vector<std::string>{"W 1010 8", "C"}));
}

// Hand-made files where record order or a record's length matters.
std::string SkippedRecordThenAddressZero() {
  // Data at 0xF00000 (where a controller's EEPROM image lies in its files), then at 0x0000.
  return HexLinearAddressLine(0x00F0) + HexDataLine(0x0000, Pattern(16, 3)) +
         HexLinearAddressLine(0x0000) + HexDataLine(0x0000, Pattern(16, 4)) + kHexEndOfFileLine;
}

TEST_F(HexPassTest, RunsBlocksAndWriteCompletes) {
  struct Case {
    const char* name;
    bool selector;
    std::string text;
    std::vector<std::string> traffic;  // program pass, then verify pass
  };
  const Case cases[] = {
      {"a gap ends the first run with its partial block",
       kController,
       HexText({{0x2000, Pattern(20, 1)}, {0x3000, Pattern(10, 2)}}),
       {"W 2000 20", "C", "W 3000 10", "C", "R 2000 20", "R 3000 10"}},
      {"a run of 96 bytes: two full blocks, then a write complete alone",
       kController,
       HexText({{0x4000, Pattern(96, 3)}}),
       {"W 4000 48", "W 4030 48", "C", "R 4000 48", "R 4030 48"}},
      {"controller records above 0xFFFF are neither written nor verified",
       kController,
       HexText({{0x5000, Pattern(20, 4)}, {0x10000, Pattern(16, 5)}, {0x20000, Pattern(16, 6)}}),
       {"W 5000 20", "C", "C", "R 5000 20"}},
      {"a skipped controller record leaves no address behind for the next one",
       kController,
       SkippedRecordThenAddressZero(),
       {"W 0 16", "C", "R 0 16"}},
      {"the firmware flash takes every address, runs crossing 64 KiB included",
       kFlash,
       HexText({{0x1FFF0, Pattern(100, 7)}, {0x7FFF0, Pattern(16, 8)}}),
       {"W 1FFF0 48", "W 20020 48", "W 20050 4", "C", "W 7FFF0 16", "C", "R 1FFF0 48", "R 20020 48",
        "R 20050 4", "R 7FFF0 16"}},
      {"an image at 0x0000 continues the empty run without a flush",
       kFlash,
       HexText({{0x0000, Pattern(64, 9)}}),
       {"W 0 48", "W 30 16", "C", "R 0 48", "R 30 16"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Library->Sent.clear();
    const std::string file = AddFile("image.hex", c.text);
    EXPECT_TRUE(Pass(c.selector, file, kProgram));
    EXPECT_TRUE(Pass(c.selector, file, kVerify));
    EXPECT_EQ(Traffic(Sent()), c.traffic);
  }
  // The data at 0x0000 went there, not into the version area.
  EXPECT_EQ(Module().Peek(kController, 0x0000, 16), Pattern(16, 4));
  EXPECT_EQ(Module().Peek(kController, 0xF00000, 16), Erased(16));
}

TEST_F(HexPassTest, ProgressRunsOverBothPassesLineByLine) {
  const std::string file = AddFile("c.hex", HexText({{0x2000, Pattern(39 * 16, 1)}}));  // 40 lines

  ASSERT_TRUE(Pass(kController, file, kProgram));
  EXPECT_EQ(State.FLinesInHEXFile, 40u);
  EXPECT_EQ(Operator.RangeMin, 0);
  EXPECT_EQ(Operator.RangeMax, 80);
  ASSERT_TRUE(Pass(kController, file, kVerify));

  std::vector<std::int64_t> expected{0, 0};
  for (int line = 1; line <= 40; ++line) expected.push_back(line);
  expected.push_back(40);  // the verify pass starts where the program pass ended
  for (int line = 41; line <= 80; ++line) expected.push_back(line);
  EXPECT_EQ(Operator.Values, expected);
  EXPECT_EQ(State.FLineCounter, 80u);
}

TEST_F(HexPassTest, ARecordTheRulesRefuseFailsThePassAndNothingMoreIsSent) {
  // Twelve lines of 16 bytes; line 10 starts in the controller's flash and runs past its end,
  // which no pass may cut short.
  std::string text;
  for (std::uint16_t line = 1; line <= 12; ++line) {
    const auto address = static_cast<std::uint16_t>(line == 10 ? 0xFFF8 : 0x2000 + (line - 1) * 16);
    text += HexDataLine(address, Pattern(16, static_cast<std::uint8_t>(line)));
  }
  const std::string file = AddFile("c.hex", text + kHexEndOfFileLine);

  EXPECT_FALSE(Pass(kController, file, kProgram));
  EXPECT_EQ(Traffic(Sent()), (std::vector<std::string>{"W 2000 48", "W 2030 48", "W 2060 48"}));
  EXPECT_EQ(Operator.Values.back(), 13);  // counted to its end
  EXPECT_EQ(Module().Peek(kController, 0x20A0, 16), Erased(16));
  EXPECT_EQ(Module().Peek(kController, 0xFFF8, 8), Erased(8));
  EXPECT_TRUE(
      Diagnostics.Contains("data at 0x10000 lies outside the controller's range "
                           "0x0000-0xFFFF in line 10 of \"c.hex\""));

  Library->Sent.clear();
  EXPECT_FALSE(Pass(kController, file, kVerify));
  EXPECT_EQ(Traffic(Sent()), (std::vector<std::string>{"R 2000 48", "R 2030 48", "R 2060 48"}));
  EXPECT_EQ(Operator.Values.back(), 26);
}

TEST_F(HexPassTest, FlashDataBeyondTheAddressesACommandCarriesFailsThePass) {
  // Commands carry three address bytes: 0x1000000 would be written at 0x000000.
  const std::string file =
      AddFile("f.hex", HexDataLine(0x0000, Pattern(16, 1)) + HexLinearAddressLine(0x00FF) +
                           HexDataLine(0xFFF8, Pattern(16, 2)) + kHexEndOfFileLine);
  EXPECT_FALSE(Pass(kFlash, file, kProgram));
  EXPECT_TRUE(Traffic(Sent()).empty());
  EXPECT_TRUE(Diagnostics.Contains(
      "data at 0x1000000 lies beyond the 24-bit addresses a command carries in line 3 of "
      "\"f.hex\""));
  EXPECT_EQ(Module().Peek(kFlash, 0x0000, 16), Erased(16));
}

TEST_F(HexPassTest, StopRequestFailsThePassBetweenCommands) {
  const std::string file = AddFile("c.hex", HexText({{0x2000, Pattern(6 * 16, 1)}}));
  // Asked once three lines are read: the first block (lines 1 to 3) is not yet sent.
  Operator.StopWhen = [&] { return State.FLineCounter >= 3; };

  EXPECT_FALSE(Pass(kController, file, kProgram));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Operator.Lines, std::vector<std::string>{"Stopped by the operator"});
  EXPECT_EQ(Operator.Values.back(), 7);  // read to its end
}

}  // namespace
}  // namespace digin::test
