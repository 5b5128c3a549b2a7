// The options that make several simulated modules in one digin-sim (--modules).
#include <gtest/gtest.h>

#include "SimOptions.h"

namespace digin {
namespace {

// Parses one command line and has SimModuleConfigs expand it: config carries the shared options
// and socket the list, so the expansion needs both.
TEST(SimOptionsTest, ModulesGiveOneConfigurationPerSerialNumber) {
  TSimModuleConfig config;
  TSimSocketOptions socket;
  bool help = false;
  std::string error;
  ASSERT_TRUE(ParseSimOptions(
      {"--bootloader", "--modules", "DGN10001,DGN2/../2", "--instant", "--state", "/tmp/m.state"},
      config, socket, help, error))
      << error;
  const auto configs = SimModuleConfigs(config, socket);
  // Stops the test on a wrong count, because the lines below index both entries.
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[0].SerialNumber, "DGN10001");
  EXPECT_FALSE(configs[0].HasPwmdacBoard());  // the serial number decides the model
  EXPECT_EQ(configs[1].SerialNumber, "DGN2/../2");
  EXPECT_TRUE(configs[1].HasPwmdacBoard());
  // A state file each, the serial number made a plain name.
  EXPECT_EQ(configs[0].StateFile, "/tmp/m.state.DGN10001");
  // Each of the four characters in "/../" becomes an underscore, so the serial number adds no
  // folder step to the path.
  EXPECT_EQ(configs[1].StateFile, "/tmp/m.state.DGN2____2");
  for (const auto& c : configs) {
    EXPECT_TRUE(c.StartInBootloader);  // the other options go to every module
    EXPECT_EQ(c.Timing.Reattach.count(), 0);
  }
  // Without --modules: the one module of the options.
  EXPECT_EQ(SimModuleConfigs(config, TSimSocketOptions{}).size(), 1u);
}

// Each option acts where it stands: --instant resets what came before it, not what follows, and
// a fault given twice is two faults.
TEST(SimOptionsTest, OptionsActInTheOrderGiven) {
  TSimModuleConfig config;
  TSimSocketOptions socket;
  bool help = false;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({"--erase-region-ms", "7", "--instant", "--reattach-ms", "5",
                               "--no-answer", "3", "--no-answer", "0x10:2"},
                              config, socket, help, error))
      << error;
  // The 7 stood before --instant and is back to 0; the 5 came after it and stays.
  EXPECT_EQ(config.Timing.EraseRegion.count(), 0);
  EXPECT_EQ(config.Timing.Reattach.count(), 5);
  ASSERT_EQ(config.Faults.NoAnswer.size(), 2u);
  // Entry 1 is the second --no-answer, so the faults keep the order given; its code was written in
  // hexadecimal.
  EXPECT_EQ(config.Faults.NoAnswer[1].Code, 0x10);
  EXPECT_FALSE(help);
}

TEST(SimOptionsTest, ReportsOutOfTurnTakeTheRulesOfTheOtherFaults) {
  TSimModuleConfig config;
  TSimSocketOptions socket;
  bool help = false;
  std::string error;
  ASSERT_TRUE(ParseSimOptions({"--stray-status", "7:3", "--stray-status-every", "300",
                               "--duplicate-answer", "16.2.V:1", "--late-answer", "4"},
                              config, socket, help, error))
      << error;
  const TSimFaults& f = config.Faults;
  ASSERT_EQ(f.StrayStatusBefore.size(), 1u);
  // "7:3" gives the command code before the colon and the count after it: 7 is dcReadMemory, 3 is
  // Nth.
  EXPECT_EQ(f.StrayStatusBefore[0].Code, dcReadMemory);
  EXPECT_EQ(f.StrayStatusBefore[0].Nth, 3u);
  EXPECT_EQ(f.StrayStatusEvery, 300u);
  ASSERT_EQ(f.DuplicateAnswer.size(), 1u);
  // In "16.2.V:1" the dots part code 16, subcommand 2 and character V.
  EXPECT_EQ(f.DuplicateAnswer[0].SubCommand, psWriteData);
  EXPECT_EQ(f.DuplicateAnswer[0].Character, kRelayVerify);
  ASSERT_EQ(f.LateAnswer.size(), 1u);
  // A bare "4" names no command, so the code is -1 and the number is taken as Nth.
  EXPECT_EQ(f.LateAnswer[0].Code, -1);
  EXPECT_EQ(f.LateAnswer[0].Nth, 4u);
  EXPECT_FALSE(ParseSimOptions({"--late-answer", "7:x"}, config, socket, help, error));
  EXPECT_NE(error.find("--late-answer: N or CODE[.SUB[.CHAR]]:N, not 7:x"), std::string::npos)
      << error;
}

TEST(SimOptionsTest, ModulesRefusesBadLists) {
  std::string seventeen;
  // Builds S0 to S16, with a comma before each name but the first: one name over the limit of 16.
  for (int i = 0; i < 17; ++i) seventeen += (i ? ",S" : "S") + std::to_string(i);
  // Each list breaks one rule: empty names stand alone, in the middle and after a trailing comma,
  // and 64 bytes is one over the longest name allowed.
  const struct {
    std::string list;
    const char* error;
  } cases[] = {
      {"", "serial numbers of 1 to 63 bytes"},
      {"DGN10001,,DGN20002", "serial numbers of 1 to 63 bytes"},
      {"DGN10001,", "serial numbers of 1 to 63 bytes"},
      {std::string(64, 'S'), "serial numbers of 1 to 63 bytes"},
      {"DGN10001,DGN10001", "serial number DGN10001 given twice"},
      {seventeen, "at most 16 modules"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    TSimModuleConfig config;
    TSimSocketOptions socket;
    bool help = false;
    std::string error;
    EXPECT_FALSE(ParseSimOptions({"--modules", c.list}, config, socket, help, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace digin
