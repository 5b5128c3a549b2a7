// The verbs against the simulated module inside a real digin-cli process: their results on
// standard output and in --json, their exit codes, and what they leave on disk.
#include "CliFixture.h"

namespace digin::test {
namespace {

TEST_F(CliTest, ListShowsEachModuleWithModelAndMode) {
  struct TCase {
    std::vector<std::string> Simulator;
    std::string Model;
    std::vector<std::string> Expected;  // serial model mode
  };
  // The last case starts the simulator as rundamer yet expects DGN10007 to be listed as a Pelto:
  // with --modules the reported model goes with the serial number, not with the model argument.
  const TCase cases[] = {
      {{"--instant"}, "rundamer", {"DGN20001 Rundamer application"}},
      {{"--instant"}, "pelto", {"DGN10001 Pelto application"}},
      {{"--instant", "--bootloader"}, "rundamer", {"DGN20001 Rundamer bootloader"}},
      {{"--instant", "--modules", "DGN10007,DGN20009"},
       "rundamer",
       {"DGN10007 Pelto application", "DGN20009 Rundamer application"}},
  };
  for (const TCase& c : cases) {
    const TChildRun run = Cli({"--json", "list"}, c.Simulator, {}, c.Model);
    EXPECT_EQ(run.Exit, 0) << run.Err;
    const TJson json = Parsed(run);
    EXPECT_EQ(json["command"], "list");
    EXPECT_EQ(json["exit"], "success");
    // Each module is flattened to one string such as "DGN20001 Rundamer application", so a single
    // vector comparison checks the number of modules, their order and all three fields.
    std::vector<std::string> seen;
    for (const TJson& module : json["modules"]) {
      seen.push_back(module["serial_number"].get<std::string>() + " " +
                     module["model"].get<std::string>() + " " + module["mode"].get<std::string>());
    }
    EXPECT_EQ(seen, c.Expected) << c.Model;
  }
}

TEST_F(CliTest, StatusSaysWhatAnUpdateWouldInstallAndWhy) {
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  // The simulated module reports bundle B001.00.000, so the offer is newer in two ways. The DSP
  // version drives the dsp row; the bundle drives newer_bundle and the xmos row.
  offer.Bundle = "B001.00.001";
  WriteDatabase(offer);
  const TChildRun run = Cli({"--json", "status"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const TJson json = Parsed(run);
  EXPECT_EQ(json["module"]["serial_number"], "DGN20001");
  EXPECT_EQ(json["module"]["model"], "Rundamer");
  EXPECT_EQ(json["module"]["mode"], "application");
  EXPECT_EQ(json["module"]["versions"]["dsp"], "D001.00.000");
  EXPECT_EQ(json["module"]["versions"]["pwmdac-dsp"], "W001.00.000");
  EXPECT_EQ(json["database"]["bundle"], "B001.00.001");
  EXPECT_TRUE(json["update"]["would_run"]);
  EXPECT_TRUE(json["update"]["newer_bundle"]);
  // Keyed by processor name, so the checks below do not depend on the order of the rows. Five rows
  // with a repeated name would collapse into fewer entries and fail the size check.
  std::map<std::string, TJson> rows;
  for (const TJson& row : json["update"]["processors"]) rows[row["processor"]] = row;
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows["dsp"]["install"]);
  EXPECT_EQ(rows["dsp"]["database"], "D001.00.002");
  EXPECT_EQ(rows["dsp"]["reason"], "the module has D001.00.000, the database offers D001.00.002");
  // The window checks XMOS too while the module's bundle is older.
  EXPECT_TRUE(rows["xmos"]["install"]);
  // The offer raises only the DSP version and the bundle, so the reason for XMOS has to rest on
  // the bundle, not on a version difference as in the dsp row.
  EXPECT_NE(rows["xmos"]["reason"].get<std::string>().find("bundle"), std::string::npos);
  // A newer bundle alone does not select every processor: these two are offered no newer version
  // and stay out of the update.
  EXPECT_FALSE(rows["controller"]["install"]);
  EXPECT_EQ(rows["controller"]["reason"], "No update needed");
  EXPECT_FALSE(rows["pwmdac-dsp"]["install"]);
}

TEST_F(CliTest, StatusWithoutJsonIsATableAndAPeltoHasNoBoardRows) {
  // The offer is written for Pelto and the simulator below is started as one, so the controller
  // row can compare C001.00.000 with C001.00.003.
  WriteDatabase(With(&TOffer::Controller, "C001.00.003"), "Pelto");
  const TChildRun run = Cli({"status"}, {}, {}, "pelto");
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Out.find("Module DGN10001"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("install: the module has C001.00.000, the database offers C001.00.003"),
            std::string::npos)
      << run.Out;
  // Looking for the common part of the names rules out both board rows, pwmdac-controller and
  // pwmdac-dsp, with one search.
  EXPECT_EQ(run.Out.find("pwmdac"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Update! would install: controller"), std::string::npos) << run.Out;
  // Log lines go to standard error.
  EXPECT_NE(run.Err.find("Firmware versions loaded:"), std::string::npos) << run.Err;
}

TEST_F(CliTest, SeveralModulesNeedTheSerialNumberThatPicksOne) {
  const std::vector<std::string> two = {"--instant", "--modules", "DGN20001,DGN20002",
                                        "--firmware-version", "dsp=D001.00.005"};
  // No database has been written at this point. Exit 8 therefore also shows that the open choice
  // between two modules is reported ahead of the missing firmware offer.
  const TChildRun without = Cli({"--json", "status"}, two);
  EXPECT_EQ(without.Exit, 8) << without.Err;
  EXPECT_EQ(Parsed(without)["exit"], "several-modules");

  WriteDatabase(TOffer{});  // status needs a database that offers firmware
  const TChildRun chosen = Cli({"--json", "--serial", "DGN20002", "status"}, two);
  ASSERT_EQ(chosen.Exit, 0) << chosen.Err;
  EXPECT_EQ(Parsed(chosen)["module"]["serial_number"], "DGN20002");

  // A serial number that is not attached gives exit 3, the same as no module at all, but the error
  // lists the modules that are there. --wait bounds how long the command looks for it.
  const TChildRun absent = Cli({"--json", "--serial", "DGN20003", "--wait", "200", "status"}, two);
  EXPECT_EQ(absent.Exit, 3) << absent.Err;
  EXPECT_NE(Parsed(absent)["error"].get<std::string>().find("DGN20001, DGN20002"),
            std::string::npos);
}

TEST_F(CliTest, NoModuleEndsWithItsExitCodeAndSaysWhatToCheck) {
  // Nothing listens on this path. RunChild is called directly because Cli would pass the
  // simulator's words along, and this test needs a command line without a simulator.
  const std::string socket = (Files.Path() / "none.sock").string();
  const TChildRun run =
      RunChild({kCliPath, "--device-socket", socket, "--wait", "100", "--json", "status"});
  EXPECT_EQ(run.Exit, 3) << run.Err;
  const TJson json = Parsed(run);
  EXPECT_EQ(json["exit"], "no-module");
  // The hint must repeat the very socket path given on the command line, so that the suggested
  // simulator command fits this call.
  EXPECT_NE(json["error"].get<std::string>().find("digin-sim --socket " + socket),
            std::string::npos)
      << json["error"];
  // Real modules (none here): the cable and the udev rule, with the command that installs it.
  const TChildRun listed = RunChild({kCliPath, "--wait", "100", "--json", "list"});
  EXPECT_EQ(listed.Exit, 3) << listed.Err;
  const std::string error = Parsed(listed)["error"];
  for (const char* check : {"USB cable", "sudo install -m 0644", "udevadm", "--device-socket"})
    EXPECT_NE(error.find(check), std::string::npos) << check << "\n" << error;
}

TEST_F(CliTest, ExportWritesTheImageAndAsksBeforeOverwriting) {
  const std::string image = WriteHex("module.hex", ImageRuns('X'));
  const std::string file = (Files.Path() / "xmos.hex").string();
  // 64 KiB read back without the window's 5 ms between two commands.
  const TChildRun run = Cli({"--json", "--delay", "0", "export", "xmos", file},
                            {"--instant", "--image", "flash=" + image});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(Parsed(run)["file"], file);
  // The export holds the bytes the module holds.
  const std::map<std::uint32_t, std::uint8_t> bytes = HexBytes(file);
  // The image loaded into the simulated flash begins with these 80 bytes at address 0. Only they
  // are compared; what the export holds after them is not checked.
  const std::vector<std::uint8_t> expected = Pattern(80, 0x44);
  for (std::uint32_t at = 0; at < expected.size(); ++at) {
    // This has to come before at(), which throws on an address the file does not hold. ASSERT ends
    // the test at the first gap and names its address.
    ASSERT_TRUE(bytes.count(at)) << at;
    EXPECT_EQ(bytes.at(at), expected[at]) << at;
  }
  // Without a terminal the question cannot be asked: --yes answers it.
  const TChildRun again = Cli({"--json", "--delay", "0", "export", "xmos", file});
  EXPECT_EQ(again.Exit, 7) << again.Err;
  // Run without --json, because the check below looks for the plain sentence on standard output.
  const TChildRun forced = Cli({"--yes", "--delay", "0", "export", "xmos", file});
  EXPECT_EQ(forced.Exit, 0) << forced.Err;
  EXPECT_NE(forced.Out.find("Exported to " + file), std::string::npos);
}

TEST_F(CliTest, ImportEntersTheFileAndRejectsOneThatIsNone) {
  // The file name carries both the type and the version: the message has to name DSP and
  // D001.00.007, and the copy in the database keeps the name unchanged.
  const std::string good = Files.Write("DIGIN DSP D001.00.007.hex", HexText(ImageRuns('D')));
  const TChildRun run = Cli({"--json", "import", good});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(Parsed(run)["message"], "DSP firmware imported, version: D001.00.007");
  EXPECT_TRUE(std::filesystem::exists(DatabaseFolder() / "DIGIN DSP D001.00.007.hex"));

  // This name has neither a type letter nor a version. The refusal must show up in the JSON's
  // messages with its caption, besides the exit code.
  const std::string bad = Files.Write("notes.txt", "not firmware");
  const TChildRun rejected = Cli({"--json", "import", bad});
  EXPECT_EQ(rejected.Exit, 1) << rejected.Err;
  EXPECT_EQ(Parsed(rejected)["messages"][0]["caption"], "Error");
}

TEST_F(CliTest, SaveLogCopiesTheLogAndAsksBeforeOverwriting) {
  const std::string file = (Files.Path() / "log.txt").string();
  const TChildRun run = Cli({"save-log", file});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  // Finding a line of the log itself shows that its content was copied, not just that a file was
  // created.
  EXPECT_NE(ReadWholeFile(file).find("Log opened"), std::string::npos);
  const TChildRun again = Cli({"--json", "save-log", file});
  EXPECT_EQ(again.Exit, 7) << again.Err;
  // The unanswered question is recorded in messages together with the answer taken for it: without
  // a terminal and without --yes that answer is "no", hence exit 7.
  const TJson json = Parsed(again);
  EXPECT_EQ(json["messages"][0]["answer"], "no");
  EXPECT_EQ(Cli({"--yes", "save-log", file}).Exit, 0);
}

// The mode switches are the Tools menu's: super-user mode, with the operator's access word.
TEST_F(CliTest, SwitchRestartsTheModuleIntoTheChosenMode) {
  TChildOptions noWord;
  // The variable is removed from the child's environment, not merely left alone: a word set in the
  // shell that runs the tests would otherwise let the switch through and hide the refusal.
  noWord.Unset = {"DIGIN_ACCESS_WORD"};
  const TChildRun refused = Cli({"--json", "switch", "bootloader"}, {}, noWord);
  EXPECT_EQ(refused.Exit, 9) << refused.Err;
  EXPECT_EQ(Parsed(refused)["exit"], "access-denied");

  TChildOptions word;
  word.Environment = {"DIGIN_ACCESS_WORD=super"};
  const TChildRun toBootloader = Cli({"--json", "switch", "bootloader"}, {}, word);
  ASSERT_EQ(toBootloader.Exit, 0) << toBootloader.Err;
  EXPECT_EQ(Parsed(toBootloader)["mode"], "bootloader");

  // The simulator is started in the bootloader here, since only from there is a switch to the
  // application a change of mode.
  const TChildRun toApplication =
      Cli({"--json", "switch", "application"}, {"--instant", "--bootloader"}, word);
  ASSERT_EQ(toApplication.Exit, 0) << toApplication.Err;
  EXPECT_EQ(Parsed(toApplication)["mode"], "application");

  // The access word is given, so this is not the refusal with exit 9: the switch is allowed, but
  // the module holds no application to start, which is a plain failure with exit 1.
  const TChildRun nothingToStart =
      Cli({"--json", "switch", "application"}, {"--instant", "--no-application"}, word);
  EXPECT_EQ(nothingToStart.Exit, 1) << nothingToStart.Err;
}

TEST_F(CliTest, SyncWithoutServerIsADownloadFailure) {
  const TChildRun run = Cli({"--json", "sync"});
  EXPECT_EQ(run.Exit, 4) << run.Err;
  // The JSON result is written on failure too, and says outright that nothing was synced.
  EXPECT_FALSE(Parsed(run)["synced"]);
}

}  // namespace
}  // namespace digin::test
