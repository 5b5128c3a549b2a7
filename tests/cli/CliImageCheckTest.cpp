// update: an image that cannot be programmed as it stands is refused, with the file, the line
// and the fault, before a single command that changes the module: the simulated module's
// command log holds only reads.
#include "../ui/UpdateRunFixture.h"
#include "CliFixture.h"

namespace digin::test {
namespace {

TEST_F(CliTest, ImagesThatCannotBeProgrammedAreRefusedBeforeTheModuleIsTouched) {
  struct TCase {
    const char* Name;
    const char* Prefix;  // the image replaced, by its file-name prefix ("" for none)
    std::string Text;
    std::string Reason;  // the log line's reason; empty: the update succeeds
  };
  const TCase cases[] = {
      {"another processor's image filed as the controller's", "DIGIN PIC",
       HexText({{0x10000, Pattern(64, 1)}}),
       "The controller firmware cannot be used: DIGIN PIC C002.01.000.hex: no data in the "
       "controller's application range 0x1000-0xFFFF (records above 0xFFFF are not programmed)"},
      {"two records give one address different bytes", "DIGIN DSP",
       HexLinearAddressLine(1) + HexDataLine(0x0000, Pattern(32, 1)) +
           HexDataLine(0x0010, Pattern(16, 9)) + kHexEndOfFileLine,
       "The DSP firmware cannot be used: DIGIN DSP D002.01.000.hex line 3: gives 0x10010 the "
       "byte 0x09, line 2 gave it 0x71"},
      {"data outside the processor's range", "DIGIN XMOS", HexText({{0x10000, Pattern(16, 2)}}),
       "The XMOS firmware cannot be used: DIGIN XMOS X002.01.000.hex line 2: data at 0x10000 "
       "lies outside the XMOS's range 0x0000-0xFFFF"},
      {"a board record longer than a data command", "PWMDACPIC",
       HexDataLine(0x0000, Pattern(34, 3)) + kHexEndOfFileLine,
       "The PWMDAC controller firmware cannot be used: PWMDACPIC P002.01.000.hex line 1: a "
       "record of 34 data bytes; the PWM DAC board takes at most 33 a record"},
      {"board data beyond the addresses a command carries", "PWMDACDSP",
       HexLinearAddressLine(0x00FF) + HexDataLine(0xFFF8, Pattern(16, 4)) + kHexEndOfFileLine,
       "The PWMDAC DSP firmware cannot be used: PWMDACDSP W002.01.000.hex line 2: data at "
       "0x1000000 lies beyond the 24-bit addresses a command carries"},
      {"every image sound", "", "", ""},
  };
  const TOffer offer = NewOffer();  // every version newer: the window chooses all five
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteDatabase(offer);
    for (const TImageSection& section : kOfferSections) {
      if (c.Prefix != std::string(section.Prefix)) continue;
      WriteWholeFile(
          DatabaseFolder() / (std::string(section.Prefix) + " " + offer.*section.Version + ".hex"),
          c.Text);
    }
    const std::string log = Files.File("commands.log");
    std::filesystem::remove(log);
    const TChildRun run =
        Cli({"--json", "update", "--no-backup"}, {"--instant", "--command-log", log});
    const TJson json = Parsed(run);
    if (c.Reason.empty()) {
      EXPECT_EQ(run.Exit, 0) << run.Err;
      EXPECT_FALSE(ChangingCommands(log).empty());  // the control: the log sees the writes
      continue;
    }
    EXPECT_EQ(run.Exit, 13) << run.Err;
    EXPECT_EQ(json["exit"], "image-refused");
    EXPECT_EQ(json["failure"]["text"], "firmware image check failure");
    EXPECT_NE(run.Err.find(c.Reason), std::string::npos) << run.Err;
    EXPECT_EQ(ChangingCommands(log), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace digin::test
