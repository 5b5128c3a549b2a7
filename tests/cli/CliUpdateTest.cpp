// update: the run of "Update!" from the command line, with the window's choice or by hand in
// super-user mode, its verdict as an exit code, and Ctrl-C in the middle of it. The backup
// before the run is CliBackupTest's: here it is off, for at the default delay between commands
// reading a whole module back takes about a minute.
#include <sstream>

#include "CliFixture.h"

namespace digin::test {
namespace {

std::map<std::string, TJson> ByProcessor(const TJson& plan) {
  std::map<std::string, TJson> rows;
  for (const TJson& row : plan["processors"]) rows[row["processor"].get<std::string>()] = row;
  return rows;
}

bool Contains(const TJson& lines, const std::string& text) {
  for (const TJson& line : lines)
    if (line.get<std::string>().find(text) != std::string::npos) return true;
  return false;
}

// A newer bundle and DSP: the window chooses DSP and XMOS.
TOffer NewerDsp() {
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  offer.Bundle = "B001.00.001";
  return offer;
}

TEST_F(CliTest, UpdateRunsTheWindowsChoice) {
  WriteDatabase(NewerDsp());
  const TChildRun run = Cli({"--json", "update", "--no-backup"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const TJson json = Parsed(run);
  EXPECT_TRUE(json["ran"]);
  EXPECT_TRUE(json["failure"].is_null());
  EXPECT_TRUE(Contains(json["result_text"], "DSP firmware updated to: D001.00.002"));
  EXPECT_EQ(json["module_after"]["versions"]["dsp"], "D001.00.002");
  EXPECT_EQ(json["module_after"]["versions"]["bundle"], "B001.00.001");
  EXPECT_FALSE(json["update_after"]["would_run"]);
  // Without a terminal the phases show as plain lines on standard error.
  EXPECT_NE(run.Err.find("progress: DSP"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Update completed successfully"), std::string::npos);
}

TEST_F(CliTest, UpdateWithNothingToInstallSucceedsWithoutARun) {
  WriteDatabase(TOffer{});
  const TChildRun run = Cli({"--json", "update", "--no-backup"});
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_FALSE(Parsed(run)["ran"]);
}

// The exit code and the outcome name the failed processor, its step, and the command and
// address (or file, or first differing byte) of the failure.
TEST_F(CliTest, UpdateVerdictsAsExitCodes) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Simulator;
    bool ImageMissing;
    int Exit;
    const char* Step;
    const char* Code;
    TJson Detail;  // the failure's detail, as far as the case knows it
  };
  const TCase cases[] = {
      {"ImageMissing",
       {"--instant"},
       true,
       4,
       "gathering",
       "download",
       {{"file", "DIGIN DSP D001.00.002.hex"}}},
      {"DspEraseFails",
       {"--instant", "--erase-fail", "1"},
       false,
       1,
       "dsp",
       "erase",
       {{"command", {{"name", "erase flash region"}, {"code", 10}}}}},
      {"DspWriteUnanswered",
       {"--instant", "--no-answer", "5:3"},
       false,
       1,
       "dsp",
       "program",
       {{"command", {{"name", "write memory"}, {"code", 5}, {"address", "0x010030"}}}}},
      {"DspReadsOtherwise",
       {"--instant", "--corrupt-read", "flash:0x10035"},
       false,
       1,
       "dsp",
       "verify",
       {{"mismatch", {{"address", "0x010035"}}}}},
      // Acknowledged, not applied: the final load shows the old record, the run no success.
      {"DspRecordNotApplied",
       {"--instant", "--ignore-writes", "0xF00080:48"},
       false,
       1,
       "final-load",
       "version-not-applied",
       {{"reason", "written, but the module reports D001.00.000"}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteDatabase(NewerDsp());
    if (c.ImageMissing) std::filesystem::remove(DatabaseFolder() / "DIGIN DSP D001.00.002.hex");
    const TChildRun run = Cli({"--json", "update", "--no-backup"}, c.Simulator);
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    const TJson json = Parsed(run);
    EXPECT_FALSE(json["failure"].is_null());
    const TJson& failure = json["outcome"]["failure"];
    EXPECT_EQ(failure["processor"], "dsp");
    EXPECT_EQ(failure["step"], c.Step);
    EXPECT_EQ(failure["code"], c.Code);
    for (const auto& [key, value] : c.Detail.items()) {
      if (value.is_object()) {
        for (const auto& [field, expected] : value.items()) {
          EXPECT_EQ(failure["detail"][key][field], expected) << key << "." << field;
        }
      } else {
        EXPECT_EQ(failure["detail"][key], value) << key;
      }
    }
    for (const TJson& p : json["outcome"]["processors"]) {
      if (p["processor"] == "dsp") {
        EXPECT_EQ(p["state"], "failed");
      }
      if (p["processor"] == "controller") {
        EXPECT_EQ(p["state"], "skipped");
      }
    }
  }
}

// A module that leaves the bus mid-run is named as gone, with what to do; one that only
// leaves a command unanswered is not. One that leaves while its versions are read is not
// "up to date": nothing is judged on versions that were not read.
TEST_F(CliTest, AModuleGoneMidRunIsSaidToBeGone) {
  // Whatever step it left in, the next step is the update that offers what is missing.
  const std::string gone =
      "The module is gone (a pulled cable, or no power?): plug it in again, then run "
      "`digin-cli update`: it offers again what the run left unfinished";
  const std::string goneBeforeRun =
      "the module's versions could not be read: the module is gone (a pulled cable, or no "
      "power?); plug it in again and run the command again";
  const struct {
    const char* Fault;
    const char* At;
    bool Backup;
    int Exit;
    const std::string* Said;                                     // null: neither text
  } cases[] = {{"--unplug-at", "7:3", true, 3, &goneBeforeRun},  // in the version load
               {"--unplug-at", "7:60", true, 10, &gone},         // in the backup's reads
               {"--unplug-at", "5:3", false, 1, &gone},
               {"--no-answer", "5:3", false, 1, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Fault) + " " + c.At);
    WriteDatabase(NewerDsp());
    std::vector<std::string> args = {"update"};
    if (!c.Backup) args.push_back("--no-backup");
    const TChildRun run = Cli(args, {"--instant", c.Fault, c.At});
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    const std::string all = run.Out + run.Err;
    EXPECT_EQ(all.find("up to date"), std::string::npos) << all;
    EXPECT_EQ(all.find(gone) != std::string::npos, c.Said == &gone) << all;
    EXPECT_EQ(all.find(goneBeforeRun) != std::string::npos, c.Said == &goneBeforeRun) << all;
    if (c.Said != &goneBeforeRun) {
      EXPECT_NE(run.Out.find("Update FAILED"), std::string::npos) << run.Out;
    }
  }
}

TEST_F(CliTest, OnlyNeedsTheRightAccessWord) {
  WriteDatabase(NewerDsp());
  TChildOptions noWord;
  noWord.Unset = {"DIGIN_ACCESS_WORD"};
  const TChildRun without = Cli({"--json", "update", "--no-backup", "--only", "xmos"}, {}, noWord);
  EXPECT_EQ(without.Exit, 9) << without.Err;

  TChildOptions wrong;
  wrong.Environment = {"DIGIN_ACCESS_WORD=guess"};
  const TChildRun denied = Cli({"--json", "update", "--no-backup", "--only", "xmos"}, {}, wrong);
  EXPECT_EQ(denied.Exit, 9) << denied.Err;
  EXPECT_EQ(denied.Err.find("guess"), std::string::npos);

  TChildOptions right;
  right.Environment = {"DIGIN_ACCESS_WORD=Super"};
  const TChildRun run = Cli({"--json", "update", "--no-backup", "--only", "xmos"}, {}, right);
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const TJson json = Parsed(run);
  const auto rows = ByProcessor(json["update"]);
  EXPECT_TRUE(rows.at("xmos")["install"]);
  EXPECT_FALSE(rows.at("dsp")["install"]);
  EXPECT_TRUE(Contains(json["result_text"], "XMOS firmware updated"));
  EXPECT_FALSE(Contains(json["result_text"], "DSP"));
  EXPECT_EQ(json["module_after"]["versions"]["dsp"], "D001.00.000");
  EXPECT_EQ(run.Out.find("Super"), std::string::npos);
  EXPECT_EQ(run.Err.find("Super"), std::string::npos);
}

// Each phase's summary reports its end, the board's too, after a phase whose bar ended further
// than the board's ends.
TEST_F(CliTest, EveryPhaseEndsAtAHundredPercent) {
  TOffer offer = NewerDsp();
  offer.PwmdacController = "P001.00.002";
  offer.PwmdacDsp = "W001.00.002";
  WriteDatabase(offer);
  TChildOptions right;
  right.Environment = {"DIGIN_ACCESS_WORD=super"};
  const TChildRun run =
      Cli({"update", "--no-backup", "--only", "xmos,pwmdac-controller,pwmdac-dsp"}, {}, right);
  ASSERT_EQ(run.Exit, 0) << run.Err;
  std::istringstream err(run.Err);
  std::vector<std::string> summaries;
  for (std::string line; std::getline(err, line);) {
    if (!line.starts_with("progress: ") || !line.ends_with(" s") ||
        line.find(" in ") == std::string::npos)
      continue;
    summaries.push_back(line);
    EXPECT_NE(line.find("100%"), std::string::npos) << line;
  }
  EXPECT_EQ(summaries.size(), 3u) << run.Err;
}

// A choice the attached module cannot take is one refusal, whatever makes it so: a processor
// it lacks, or one the window would not let be chosen by hand. Nothing is sent.
TEST_F(CliTest, OnlyRefusesAChoiceTheModuleCannotTakeAsBadUsage) {
  struct TCase {
    const char* Name;
    std::string Model;
    std::vector<std::string> Simulator;
    const char* Only;
    const char* Said;
  };
  const TCase cases[] = {
      {"the board on a Pelto",
       "pelto",
       {"--instant"},
       "pwmdac-dsp",
       "the module has no pwmdac-dsp"},
      {"the DSP of a bootloader with a current bundle",
       "rundamer",
       {"--instant", "--bootloader"},
       "dsp",
       "cannot choose dsp by hand"},
  };
  TChildOptions right;
  right.Environment = {"DIGIN_ACCESS_WORD=super"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteDatabase(With(&TOffer::Controller, "C001.00.003"),
                  c.Model == "pelto" ? "Pelto" : "Rundamer");
    const TChildRun run =
        Cli({"--json", "update", "--no-backup", "--only", c.Only}, c.Simulator, right, c.Model);
    EXPECT_EQ(run.Exit, 2) << run.Err;
    const TJson json = Parsed(run);
    EXPECT_EQ(json["exit"], "bad-usage");
    EXPECT_NE(json["error"].get<std::string>().find(c.Said), std::string::npos) << json["error"];
    EXPECT_FALSE(json["ran"].is_boolean() && json["ran"].get<bool>());
  }
}

TEST_F(CliTest, CtrlCMidRunFailsTheStepAndLeavesItsRecordErased) {
  WriteDatabase(NewerDsp());
  // A DSP image long enough to be stopped in the middle of, on 1 ms frames.
  WriteWholeFile(DatabaseFolder() / "DIGIN DSP D001.00.002.hex",
                 HexText({{0x10000, Pattern(64 * 1024, 0x33)}}));
  TChildOptions options;
  options.SignalWhen = "Programming DSP...";
  options.SignalCount = 2;  // a second Ctrl-C cuts no command in half either
  const TChildRun run =
      Cli({"--json", "update", "--no-backup"}, {"--usb-frames", "--erase-region-ms", "0"}, options);
  EXPECT_EQ(run.Exit, 5) << run.Err;
  const TJson json = Parsed(run);
  EXPECT_EQ(json["exit"], "stopped");
  EXPECT_FALSE(json["failure"].is_null());
  EXPECT_TRUE(Contains(json["result_text"], "DSP firmware update FAILED"));
  EXPECT_NE(run.Err.find("Stopped by the operator"), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("Update failed"), std::string::npos);
  // The interrupted processor reads erased, and the next update offers it again.
  EXPECT_TRUE(json["module_after"]["versions"]["dsp"].is_null()) << json["module_after"].dump();
  EXPECT_TRUE(ByProcessor(json["update_after"]).at("dsp")["install"]);
  // A stop, not a failure: acknowledged before the verdict, then what is left erased.
  const std::size_t acknowledged = run.Err.find("Stopping:");
  EXPECT_LT(acknowledged, run.Err.find("Update failed")) << run.Err;
  EXPECT_EQ(json["stopped"]["left_erased"], TJson::array({"dsp"})) << json["stopped"].dump();
  EXPECT_EQ(json["stopped"]["unchanged"], TJson::array({"xmos"})) << json["stopped"].dump();
  EXPECT_FALSE(json["stopped"]["during_backup"]);
}

TEST_F(CliTest, CtrlCSaysWhatTheRunFinishedAndWhatItLeftErased) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Args;
    const char* SignalWhen;
    std::vector<std::string> Said;
  };
  const TCase cases[] = {
      {"backup",
       {"--delay", "0", "update"},
       "Backup of the DSP...",
       {"Update stopped by the operator during the backup: nothing was erased"}},
      {"dsp",
       {"update", "--no-backup"},
       "Programming DSP...",
       {"Update stopped by the operator\n", "Finished: nothing", "Not started: xmos",
        "Left erased: dsp", "`digin-cli update` offers it again"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteDatabase(NewerDsp());
    WriteWholeFile(DatabaseFolder() / "DIGIN DSP D001.00.002.hex",
                   HexText({{0x10000, Pattern(64 * 1024, 0x33)}}));
    TChildOptions options;
    options.SignalWhen = c.SignalWhen;
    const TChildRun run = Cli(c.Args, {"--usb-frames", "--erase-region-ms", "0"}, options);
    EXPECT_EQ(run.Exit, 5) << run.Err;
    for (const std::string& said : c.Said)
      EXPECT_NE(run.Out.find(said), std::string::npos) << said << "\n" << run.Out;
    EXPECT_EQ(run.Out.find("FAILED"), std::string::npos) << run.Out;
    // The progress lines report no more than the bar reached before the stop, and no rate
    // the pass never had.
    const std::size_t stop = run.Err.find("Stopping:");
    ASSERT_NE(stop, std::string::npos) << run.Err;
    int reached = 0;
    for (std::size_t at = run.Err.find("progress: "); at != std::string::npos;
         at = run.Err.find("progress: ", at + 1)) {
      const std::size_t percent = run.Err.find('%', at);
      const int value = std::stoi(run.Err.substr(percent - 3, 3));
      if (at < stop)
        reached = std::max(reached, value);
      else
        EXPECT_LE(value, reached) << run.Err.substr(at, run.Err.find('\n', at) - at);
    }
    EXPECT_EQ(run.Err.find(" 0 lines/s"), std::string::npos) << run.Err;
  }
}

}  // namespace
}  // namespace digin::test

namespace digin::test {
namespace {

// update --dry-run gives the plan and an estimate and touches nothing: no command that
// changes the module, no backup, no history record; with --no-backup it plans none.
TEST_F(CliTest, DryRunGivesThePlanAndTouchesNothing) {
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  offer.Bundle = "B001.00.001";
  WriteDatabase(offer);
  const std::string log = (Files.Path() / "commands.log").string();
  const struct {
    std::vector<std::string> Args;
    bool Backup;
  } cases[] = {{{"--json", "update", "--dry-run"}, true},
               {{"--json", "update", "--dry-run", "--no-backup"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Backup ? "with the backup" : "without");
    const TChildRun run = Cli(c.Args, {"--instant", "--command-log", log});
    ASSERT_EQ(run.Exit, 0) << run.Err;
    const TJson json = Parsed(run);
    EXPECT_TRUE(json["dry_run"]);
    EXPECT_FALSE(json["ran"]);
    std::map<std::string, TJson> planned;
    for (const TJson& p : json["plan"]["processors"]) planned[p["processor"]] = p;
    ASSERT_EQ(planned.size(), 2u) << json["plan"];  // the DSP, and the XMOS for the bundle
    const TJson& dsp = planned["dsp"];
    EXPECT_EQ(dsp["before"], "D001.00.000");
    EXPECT_EQ(dsp["after"], "D001.00.002");
    EXPECT_EQ(dsp["image"]["file"], "DIGIN DSP D001.00.002.hex");
    EXPECT_EQ(dsp["image"]["sha256"].get<std::string>().size(), 64u);
    EXPECT_EQ(dsp["image"]["signature"]["state"], "unsigned");
    EXPECT_EQ(json["plan"]["bundle"]["after"], "B001.00.001");
    EXPECT_EQ(json["plan"]["backup"]["enabled"], c.Backup);
    EXPECT_EQ(json["plan"]["backup"]["processors"].size(), c.Backup ? 2u : 0u);
    EXPECT_GT(json["plan"]["estimated_s"].get<int>(), 0);
    EXPECT_EQ(ChangingCommands(log), std::vector<std::string>{});
  }
  EXPECT_FALSE(std::filesystem::exists(Data.Path() / "Selvaron" / "backups"));
  EXPECT_FALSE(std::filesystem::exists(Data.Path() / "Selvaron" / "history.jsonl"));
  const TChildRun text = Cli({"update", "--dry-run"});
  EXPECT_NE(text.Out.find("dsp: D001.00.000 -> D001.00.002\n    image DIGIN DSP D001.00.002.hex"),
            std::string::npos)
      << text.Out;
  EXPECT_NE(text.Out.find("estimated time: about "), std::string::npos) << text.Out;
}

}  // namespace
}  // namespace digin::test
