// The command line itself: bad usage in all its forms ends with exit code 2 before anything
// is opened, and --help names every verb and exit code.
#include "CliFixture.h"

namespace digin::test {
namespace {

// One row of the table below. The name becomes part of the test's name, so it must be unique in
// the suite and hold only letters, digits and underscores. The arguments exclude the program's
// path, which the test puts in front.
struct TUsageCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Says;  // part of the message on standard error
};

// The parameter comes through WithParamInterface, not TestWithParam: CliTest is already a gtest
// fixture, and TestWithParam would bring in a second Test base.
class CliUsageTest : public CliTest, public ::testing::WithParamInterface<TUsageCase> {};

// RunChild gets the bare program path plus the row's arguments, so a row is the whole command
// line: NoVerb runs the program with --simulate and nothing else. A row that needs a simulated
// module must ask for it itself.
TEST_P(CliUsageTest, EndsWithBadUsage) {
  std::vector<std::string> args = {kCliPath};
  args.insert(args.end(), GetParam().Args.begin(), GetParam().Args.end());
  const TChildRun run = RunChild(args);
  EXPECT_EQ(run.Exit, 2) << run.Err;
  // Many mistakes share exit code 2, so the text shows that this one was the reason for the
  // refusal.
  EXPECT_NE(run.Err.find(GetParam().Says), std::string::npos) << run.Err;
  // The complaint belongs on standard error alone; a script that reads standard output gets
  // nothing to mistake for a result.
  EXPECT_EQ(run.Out, "");
}

// Words after a bare -- are meant for the simulator, so without --simulate they are refused too.
// /dev/null serves twice as a path that exists but cannot do: it is no directory for --data-dir,
// and it reads as empty for --trusted-key. The lambda turns each row's name into the test's
// suffix, so a failure points to its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageTest,
    ::testing::Values(
        TUsageCase{"NoVerb", {"--simulate"}, "subcommand is required"},
        TUsageCase{"UnknownVerb", {"flash"}, "flash"},
        TUsageCase{"UnknownOption", {"--simulate", "status", "--fast"}, "--fast"},
        TUsageCase{"TwoVerbs", {"status", "list"}, "list"},
        TUsageCase{"UnknownModel", {"--simulate=pelt", "status"}, "pelto or rundamer"},
        TUsageCase{"QuickWaitsOnHardware", {"--quick-waits", "status"}, "simulated module only"},
        TUsageCase{"SimulateAndSocket",
                   {"--simulate", "--device-socket", "/tmp/x.sock", "list"},
                   "exclude each other"},
        TUsageCase{"SimulatorWordsWithoutSimulate", {"list", "--", "--instant"}, "--simulate"},
        TUsageCase{"SerialOfTheOtherModel",
                   {"--simulate=pelto", "list", "--", "--serial", "DGN20009"},
                   "the serial number DGN20009 is a Rundamer's, not a Pelto's"},
        TUsageCase{"SerialOfTheOtherModelRundamer",
                   {"--simulate=rundamer", "list", "--", "--serial", "DGN10009"},
                   "the serial number DGN10009 is a Pelto's, not a Rundamer's"},
        TUsageCase{"DelayTooLong", {"--simulate", "--delay", "10001", "status"}, "--delay"},
        TUsageCase{"DelayNegative", {"--simulate", "--delay", "-5", "status"}, "--delay"},
        TUsageCase{"DelayNotANumber", {"--simulate", "--delay", "5ms", "status"}, "--delay"},
        TUsageCase{"ServerNotHttps", {"--simulate", "--server", "http://x/", "sync"}, "https://"},
        TUsageCase{"CaBundleMissing",
                   {"--simulate", "--ca-bundle", "/no/such.pem", "sync"},
                   "/no/such.pem"},
        TUsageCase{"OnlyUnknownProcessor", {"--simulate", "update", "--only", "dsp,gpu"}, "gpu"},
        TUsageCase{"OnlyOnAnotherVerb", {"--simulate", "status", "--only", "dsp"}, "--only"},
        TUsageCase{"ExportUnknownProcessor", {"--simulate", "export", "pwmdac", "f.hex"}, "pwmdac"},
        TUsageCase{"ExportWithoutFile", {"--simulate", "export", "dsp"}, "file"},
        TUsageCase{"ImportMissingFile", {"--simulate", "import", "/no/such.hex"}, "/no/such.hex"},
        TUsageCase{"SwitchUnknownMode", {"--simulate", "switch", "dfu"}, "dfu"},
        TUsageCase{"SimulatorWordUnknown", {"--simulate", "list", "--", "--warp"}, "--warp"},
        TUsageCase{"DataDirIsAFile", {"--data-dir", "/dev/null", "backups"}, "/dev/null"},
        TUsageCase{"TrustedKeyMissing",
                   {"--simulate", "--trusted-key", "/no/such.pub", "status"},
                   "/no/such.pub"},
        TUsageCase{"TrustedKeyNoKey",
                   {"--simulate", "--trusted-key", "/dev/null", "status"},
                   "--trusted-key: /dev/null: not a minisign public key"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CliTest, HelpNamesEveryVerbAndExitCode) {
  const TChildRun run = RunChild({kCliPath, "--help"});
  EXPECT_EQ(run.Exit, 0);
  // Verbs, options, the environment variable and a phrase of the help text are all looked for in
  // one page; a new verb or option has to be added here to be covered.
  for (const char* word : {"list",          "status",          "update",
                           "verify",        "export",          "import",
                           "sync",          "save-log",        "switch",
                           "--simulate",    "--device-socket", "--serial",
                           "--server",      "--ca-bundle",     "--data-dir",
                           "--force-local", "--delay",         "--yes",
                           "--json",        "--quick-waits",   "DIGIN_ACCESS_WORD",
                           "restore",       "backups",         "PWM DAC board cannot be read back",
                           "--trusted-key"})
    EXPECT_NE(run.Out.find(word), std::string::npos) << word;
  // Number and name are matched together, with the two spaces between them. "2  bad-usage" is
  // therefore not satisfied by the line "12  backup-refused", and renumbering a code fails here.
  // The names are also what the JSON result gives as "exit".
  for (const char* code :
       {"0  success", "1  failed", "2  bad-usage", "3  no-module", "4  download-failed",
        "5  stopped", "6  verify-failed", "7  declined", "8  several-modules", "9  access-denied",
        "10  backup-failed", "11  no-backup", "12  backup-refused", "17  module-busy",
        "18  signature-refused"})
    EXPECT_NE(run.Out.find(code), std::string::npos) << code;
}

TEST_F(CliTest, VerbHelpShowsItsOwnOptions) {
  const TChildRun run = RunChild({kCliPath, "update", "--help"});
  EXPECT_EQ(run.Exit, 0);
  EXPECT_NE(run.Out.find("--only"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("--no-backup"), std::string::npos) << run.Out;
  // The verb's own page: no CLI11 default markers, no copy of the global footer.
  EXPECT_EQ(run.Out.find("{false}"), std::string::npos) << run.Out;
  // The exit codes stay on the main page, and the check below makes sure that this page points
  // there.
  EXPECT_EQ(run.Out.find("Exit codes:"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("digin-cli --help"), std::string::npos) << run.Out;
  // --help-all has to reach options that belong to single verbs.
  const TChildRun all = RunChild({kCliPath, "--help-all"});
  EXPECT_NE(all.Out.find("--pwmdac"), std::string::npos) << all.Out;
}

TEST_F(CliTest, VersionIsTheTool) {
  const TChildRun run = RunChild({kCliPath, "--version"});
  EXPECT_EQ(run.Exit, 0);
  // rfind from position 0 can match only at the very start, so this is a "starts with" test. The
  // version number after the name is left open, and a new release needs no change here.
  EXPECT_EQ(run.Out.rfind("digin-cli ", 0), 0u) << run.Out;
}

}  // namespace
}  // namespace digin::test
