// What a verdict tells beyond its exit code: after a failure the module's state and the next
// step; a restore what it put back and what it was warned of, and its history record its
// backup; an import refused for its name the rule it breaks.
#include "CliFixture.h"

namespace digin::test {
namespace {

TOffer NewerDsp() {
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  offer.Bundle = "B001.00.001";
  return offer;
}

TEST_F(CliTest, AFailedUpdateEndsWithTheModulesStateAndTheNextStep) {
  WriteDatabase(NewerDsp());
  struct TCase {
    const char* Name;
    std::vector<std::string> Simulator;
    int Exit;
    const char* State;
    const char* Next;
  };
  const TCase cases[] = {
      {"a verify failure",
       {"--instant", "--corrupt-read", "flash:0x10035"},
       1,
       "The module now reports: bundle B001.00.000, controller C001.00.000, dsp none",
       "Next: `digin-cli update`: it offers again what the run left unfinished"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TChildRun run = Cli({"--delay", "0", "update", "--no-backup"}, c.Simulator);
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    EXPECT_NE(run.Out.find("Update FAILED"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(c.State), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(c.Next), std::string::npos) << run.Out;
    // What the failure left in the failed processor, as the window's verdict says it.
    EXPECT_NE(run.Out.find("dsp: FAILED (verify failure) and left erased"), std::string::npos)
        << run.Out;
  }
  // A refused image: nothing was sent, and the step names what to mend.
  WriteWholeFile(DatabaseFolder() / "DIGIN DSP D001.00.002.hex", ":10000000ZZ\n");
  const TChildRun refused = Cli({"update", "--no-backup"});
  EXPECT_EQ(refused.Exit, 13) << refused.Err;
  EXPECT_NE(refused.Out.find("Nothing was sent to the module; it reports: bundle B001.00.000"),
            std::string::npos)
      << refused.Out;
  EXPECT_NE(refused.Out.find("Next: replace the image named above"), std::string::npos)
      << refused.Out;
}

TEST_F(CliTest, ARestoreSaysWhatItPutsBackAndItsRecordNamesTheBackup) {
  WriteDatabase(NewerDsp());
  const std::string state = (Files.Path() / "module.state").string();
  const TChildRun update =
      Cli({"--json", "--delay", "0", "update"}, {"--instant", "--state", state});
  ASSERT_EQ(update.Exit, 0) << update.Err;
  const std::string backup = Parsed(update)["backup"];

  const TChildRun restore =
      Cli({"--yes", "--delay", "0", "restore"}, {"--instant", "--state", state});
  ASSERT_EQ(restore.Exit, 0) << restore.Err;
  for (const char* said :
       {"  dsp: put back D001.00.000", "  xmos: put back X001.00.000",
        "  the version area: put back byte for byte",
        "  note: it takes the dsp back from D001.00.002 to the older D001.00.000"})
    EXPECT_NE(restore.Out.find(said), std::string::npos) << said << "\n" << restore.Out;
  // Said before it starts, also when --yes answers.
  EXPECT_NE(restore.Err.find("(restoring all the same: --yes)"), std::string::npos) << restore.Err;

  const TJson history = Parsed(Cli({"--json", "history"}));
  ASSERT_EQ(history["records"].size(), 2u);
  const TJson& record = history["records"][0];
  EXPECT_EQ(record["kind"], "restore");
  EXPECT_EQ(record["backup"], backup);
  for (const TJson& p : record["processors"])
    if (p["processor"] == "dsp") {
      EXPECT_EQ(p["after"], "D001.00.000");
    }
}

TEST_F(CliTest, AnImportNamedOtherwiseSaysTheNamingRule) {
  WriteDatabase(NewerDsp());
  const std::string image = WriteHex("dsp-new.hex", ImageRuns('D'));
  const TChildRun run = Cli({"--json", "import", image});
  EXPECT_EQ(run.Exit, 1) << run.Err;
  const std::string error = Parsed(run)["error"];
  EXPECT_NE(error.find("a firmware file is named PREFIX VERSION.hex"), std::string::npos) << error;
  EXPECT_NE(error.find("D DSP"), std::string::npos) << error;
  // Named by the rule, the same bytes go in.
  const std::string named = WriteHex("DIGIN DSP D001.00.009.hex", ImageRuns('D'));
  EXPECT_EQ(Cli({"import", named}).Exit, 0);
}

}  // namespace
}  // namespace digin::test
