// What digin-cli writes for a terminal and what it leaves out elsewhere: colour for the
// verdict words only where it shows, no cursor escape into a file or pipe, and each wait for
// the module said with what it waits for and how long it may take.
#include "CliFixture.h"
#include "Colour.h"

namespace digin::test {
namespace {

TEST(CliColour, OnlyTheVerdictWordsAreColoured) {
  const std::string red = "\033[1;31m";
  const std::string green = "\033[32m";
  const std::string reset = "\033[0m";
  const std::pair<std::string, std::string> cases[] = {
      {"Update FAILED: verify failure\n",
       "Update " + red + "FAILED" + reset + ": verify failure\n"},
      {"ok      udev rule: found\nPROBLEM module: none\n",
       green + "ok" + reset + "      udev rule: found\n" + red + "PROBLEM" + reset +
           " module: none\n"},
      // Not a word of its own, or "ok" inside a line: as it is.
      {"looks ok, FAILEDX, okay\n", "looks ok, FAILEDX, okay\n"},
      {"okay\n", "okay\n"},
  };
  for (const auto& [text, coloured] : cases) EXPECT_EQ(cli::Coloured(text), coloured) << text;
}

TEST_F(CliTest, NoEscapeReachesAFileAndEachWaitSaysWhatFor) {
  TOffer offer = With(&TOffer::Controller, "C001.00.003");
  offer.Dsp = "D001.00.002";
  WriteDatabase(offer);
  TChildOptions colourful;
  colourful.Environment = {"TERM=xterm-256color"};
  colourful.Unset = {"NO_COLOR"};
  const TChildRun run = Cli({"--delay", "0", "update", "--no-backup"},
                            {"--instant", "--corrupt-read", "flash:0x10035"}, colourful);
  EXPECT_EQ(run.Exit, 1) << run.Err;
  EXPECT_NE(run.Out.find("Update FAILED"), std::string::npos) << run.Out;
  EXPECT_EQ(run.Out.find('\033'), std::string::npos) << run.Out;
  EXPECT_EQ(run.Err.find('\033'), std::string::npos) << run.Err;
  // The controller is programmed through the bootloader: the switch there is waited for.
  EXPECT_NE(run.Err.find("waiting for the module"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find(" (up to "), std::string::npos) << run.Err;
}

}  // namespace
}  // namespace digin::test
