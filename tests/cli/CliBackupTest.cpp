// The backup that update makes before its first erase, and the restore and backups verbs:
// where the backup goes and what it holds, its exit codes, and a restore that refuses a
// backup whose files changed since.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CliFixture.h"
#include "update/BackupManifest.h"

namespace digin::test {
namespace {

namespace fs = std::filesystem;

// A newer DSP and bundle: the window chooses DSP and XMOS, so both are backed up.
TOffer NewerDsp() {
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  offer.Bundle = "B001.00.001";
  return offer;
}

class CliBackupTest : public CliTest {
 protected:
  // No delay between commands: a module that answers at once is read back in moments.
  TChildRun Update(std::vector<std::string> simulator = {}) {
    return Cli({"--json", "--delay", "0", "update"}, std::move(simulator));
  }
  fs::path ModuleBackups() const { return Data.Path() / "Selvaron" / "backups" / "DGN20001"; }
};

TEST_F(CliBackupTest, UpdateBacksUpWhatItRewritesAndRestorePutsItBack) {
  WriteDatabase(NewerDsp());
  const TChildRun run = Update();
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const std::string folder = Parsed(run)["backup"];
  EXPECT_EQ(fs::path(folder).parent_path().parent_path(), ModuleBackups());
  for (const char* file : {"dsp.hex", "xmos.hex", "version-area.bin", kManifestFileName})
    EXPECT_TRUE(fs::is_regular_file(fs::path(folder) / file)) << file;
  // The controller is not rewritten, so not read; the DSP's whole range in the export's form.
  EXPECT_FALSE(fs::exists(fs::path(folder) / "controller.hex"));
  const auto dsp = HexBytes(folder + "dsp.hex");
  ASSERT_EQ(dsp.size(), 0x70000u);
  EXPECT_EQ(dsp.begin()->first, 0x10000u);
  EXPECT_EQ(dsp.rbegin()->first, 0x7FFFFu);
  EXPECT_EQ(fs::file_size(fs::path(folder) / "version-area.bin"), 0xD1u);
  // The backup's rate in its own unit: it reads bytes, not lines.
  const auto saidWith = [&](const std::string& phase, const std::string& unit) {
    std::istringstream err(run.Err);
    for (std::string line; std::getline(err, line);)
      if (line.starts_with("progress: ") && line.find(phase) != std::string::npos &&
          line.find(unit) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(saidWith(": backup", "B/s  ")) << run.Err;
  EXPECT_FALSE(saidWith(": backup", "lines/s")) << run.Err;

  const TChildRun listed = Cli({"--json", "backups"});
  ASSERT_EQ(listed.Exit, 0) << listed.Err;
  const TJson backups = Parsed(listed)["backups"];
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0]["folder"], folder);
  EXPECT_EQ(backups[0]["serial_number"], "DGN20001");
  EXPECT_EQ(backups[0]["images"]["dsp"], "D001.00.000");

  // A fresh module of the same serial number takes it back (the newest by default).
  const TChildRun restored = Cli({"--json", "--delay", "0", "restore"});
  ASSERT_EQ(restored.Exit, 0) << restored.Err;
  const TJson json = Parsed(restored);
  EXPECT_EQ(json["backup"], folder);
  EXPECT_TRUE(json["restored"]);
  EXPECT_EQ(json["module_after"]["versions"]["dsp"], "D001.00.000");
  EXPECT_EQ(json["module_after"]["versions"]["bundle"], "B001.00.000");
}

// A killed backup's hidden folder is listed by backups --all, marked partial, counts for no
// backup in the pruning, and goes with the module's next backup, --keep-backups 1 included.
TEST_F(CliBackupTest, APartialFolderOfAKilledBackupIsListedAndRemovedByTheNextBackup) {
  WriteDatabase(NewerDsp());
  const fs::path partial = ModuleBackups() / ".20260101-000000-000.partial";
  fs::create_directories(partial);
  WriteWholeFile(partial / "dsp.hex", std::string(4096, ':'));

  const TChildRun all = Cli({"--json", "backups", "--all"});
  ASSERT_EQ(all.Exit, 0) << all.Err;
  const TJson listed = Parsed(all)["backups"];
  ASSERT_EQ(listed.size(), 1u) << listed.dump(2);
  EXPECT_EQ(listed[0]["folder"], partial.string() + "/");
  EXPECT_EQ(listed[0]["partial"], true);
  const TChildRun table = Cli({"backups", "--all"});
  EXPECT_NE(table.Out.find(partial.string() + "/  PARTIAL"), std::string::npos) << table.Out;
  EXPECT_TRUE(Parsed(Cli({"--json", "backups"}))["backups"].empty());

  const TChildRun run = Cli({"--json", "--delay", "0", "update", "--keep-backups", "1"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_NE(run.Err.find("Removed the partial backup " + partial.string() + "/"), std::string::npos)
      << run.Err;
  const TJson after = Parsed(Cli({"--json", "backups", "--all"}))["backups"];
  ASSERT_EQ(after.size(), 1u) << after.dump(2);
  EXPECT_EQ(after[0]["folder"], Parsed(run)["backup"]);
  EXPECT_EQ(after[0]["partial"], false);
}

TEST_F(CliBackupTest, ABackupThatCannotBeReadStopsTheUpdateBeforeAnyErase) {
  WriteDatabase(NewerDsp());
  // The 100th read of the module falls in the backup, after the version loads.
  const TChildRun run = Update({"--instant", "--no-answer", "7:100"});
  EXPECT_EQ(run.Exit, 10) << run.Err;
  const TJson json = Parsed(run);
  EXPECT_EQ(json["exit"], "backup-failed");
  EXPECT_EQ(json["failure"]["text"], "backup failure");
  EXPECT_EQ(json["module_after"]["versions"]["dsp"], "D001.00.000");
  EXPECT_NE(run.Err.find("Backup FAILED, nothing was erased"), std::string::npos) << run.Err;
  EXPECT_EQ(run.Err.find("Erase DSP firmware"), std::string::npos);
  EXPECT_TRUE(!fs::exists(ModuleBackups()) || fs::is_empty(ModuleBackups()));
}

TEST_F(CliBackupTest, RestoreRefusesAChangedFileAndNeedsABackup) {
  const TChildRun none = Cli({"--json", "restore"});
  EXPECT_EQ(none.Exit, 11) << none.Err;
  EXPECT_EQ(Parsed(none)["exit"], "no-backup");

  WriteDatabase(NewerDsp());
  const TChildRun run = Update();
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const std::string folder = Parsed(run)["backup"];
  {
    std::fstream file(folder + "version-area.bin", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(3);
    file.put('\x42');
  }
  const TChildRun refused = Cli({"--json", "--delay", "0", "restore", folder});
  EXPECT_EQ(refused.Exit, 12) << refused.Err;
  EXPECT_NE(refused.Err.find("\"version-area.bin\" does not match its SHA-256 in the manifest"),
            std::string::npos)
      << refused.Err;
  EXPECT_FALSE(Parsed(refused)["restored"]);
}

TEST_F(CliBackupTest, RestoreTakesTheNewestCompleteBackupAndAsksBeforeAnErasedOne) {
  WriteDatabase(NewerDsp());
  const std::string state = (Files.Path() / "module.state").string();
  // An update that stops in the DSP's erase leaves the DSP without firmware; the next update
  // backs it up so, and completes.
  const TChildRun broken = Update({"--instant", "--state", state, "--erase-fail", "1"});
  ASSERT_EQ(broken.Exit, 1) << broken.Err;
  const std::string complete = Parsed(broken)["backup"];
  const TChildRun second = Update({"--instant", "--state", state});
  ASSERT_EQ(second.Exit, 0) << second.Err;
  const std::string erased = Parsed(second)["backup"];

  const TChildRun listed = Cli({"--json", "backups"});
  ASSERT_EQ(listed.Exit, 0) << listed.Err;
  const TJson backups = Parsed(listed)["backups"];
  // Newest first: the incomplete one the second update made, then the complete one.
  ASSERT_EQ(backups.size(), 2u);
  EXPECT_EQ(backups[0]["folder"], erased);
  EXPECT_FALSE(backups[0]["complete"]);
  EXPECT_TRUE(backups[0]["images"]["dsp"].is_null());
  EXPECT_EQ(backups[0]["images"]["xmos"], "X001.00.000");
  EXPECT_EQ(backups[0]["incomplete"], TJson::array({"dsp"}));
  EXPECT_TRUE(backups[1]["complete"]);
  EXPECT_EQ(backups[1]["images"]["dsp"], "D001.00.000");
  const TChildRun table = Cli({"backups"});
  EXPECT_NE(table.Out.find("INCOMPLETE: dsp"), std::string::npos) << table.Out;

  // Putting the erased DSP back asks first; without a terminal that needs --yes.
  const TChildRun asked =
      Cli({"--json", "--delay", "0", "restore", erased}, {"--instant", "--state", state});
  EXPECT_EQ(asked.Exit, 7) << asked.Err;
  EXPECT_NE(asked.Err.find("without a valid version"), std::string::npos) << asked.Err;
  EXPECT_TRUE(Parsed(asked)["restored"].is_null());

  // Without DIR: the complete backup, passing over the newer one, and going back to the
  // older DSP (asked as well, so given --yes).
  const TChildRun restored =
      Cli({"--json", "--delay", "0", "--yes", "restore"}, {"--instant", "--state", state});
  ASSERT_EQ(restored.Exit, 0) << restored.Err;
  const TJson json = Parsed(restored);
  EXPECT_EQ(json["backup"], complete);
  ASSERT_EQ(json["passed_over"].size(), 1u);
  EXPECT_EQ(json["passed_over"][0]["folder"], erased);
  EXPECT_EQ(json["passed_over"][0]["reason"], "dsp had no valid version");
  EXPECT_NE(restored.Err.find("the newest complete backup"), std::string::npos) << restored.Err;
  EXPECT_NE(json["warnings"].dump().find("back from D001.00.002 to the older D001.00.000"),
            std::string::npos)
      << json["warnings"].dump();
  for (const char* processor : {"bundle", "controller", "dsp", "xmos"})
    EXPECT_TRUE(json["module_after"]["versions"][processor].is_string()) << processor;
  EXPECT_EQ(json["module_after"]["versions"]["dsp"], "D001.00.000");
}

// A copy planted among the module's backups under a future date (its digests match) sorts
// as the newest: restore passes it over and says so. A backup from outside the module's
// folder needs the access word.
TEST_F(CliBackupTest, RestorePassesOverAFutureBackupAndNeedsTheWordForAForeignOne) {
  WriteDatabase(NewerDsp());
  const TChildRun run = Update();
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const fs::path real = fs::path(Parsed(run)["backup"].get<std::string>()).parent_path();
  const fs::path planted = ModuleBackups() / "20990101-000000-000";
  fs::copy(real, planted);
  const fs::path foreign = Files.Path() / "20260101-000000-000";
  fs::copy(real, foreign);

  const TChildRun restored = Cli({"--json", "--delay", "0", "restore"});
  ASSERT_EQ(restored.Exit, 0) << restored.Err;
  const TJson json = Parsed(restored);
  EXPECT_EQ(json["backup"], real.string() + "/");
  EXPECT_EQ(json["passed_over"], TJson::parse(R"([{"folder": ")" + planted.string() +
                                              R"(/", "reason": "dated in the future"}])"));
  EXPECT_NE(restored.Err.find("(dated in the future)"), std::string::npos) << restored.Err;

  TChildOptions noWord;
  noWord.Unset = {"DIGIN_ACCESS_WORD"};
  const TChildRun refused =
      Cli({"--json", "--delay", "0", "restore", foreign.string()}, {}, noWord);
  EXPECT_EQ(refused.Exit, 9) << refused.Err;
  EXPECT_EQ(Parsed(refused)["exit"], "access-denied");
  EXPECT_TRUE(Parsed(refused)["restored"].is_null());
  TChildOptions right;
  right.Environment = {"DIGIN_ACCESS_WORD=super"};
  const TChildRun taken = Cli({"--json", "--delay", "0", "restore", foreign.string()}, {}, right);
  EXPECT_EQ(taken.Exit, 0) << taken.Err;
}

// Folder names and manifest fields are outside text: escape sequences and bidi controls in
// them reach the terminal as '?', and --json holds no control character (a Created that gives
// no date is null there).
TEST_F(CliBackupTest, BackupsShowsOutsideTextPrintable) {
  WriteDatabase(NewerDsp());
  const TChildRun run = Update();
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const fs::path real = fs::path(Parsed(run)["backup"].get<std::string>()).parent_path();
  const fs::path odd = ModuleBackups() / "20260101-000000-000\x1b[2J\u202e";
  fs::rename(real, odd);
  const fs::path manifest = odd / kManifestFileName;
  std::ifstream in(manifest);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  in.close();
  const std::size_t created = text.find("Created=") + 8;
  text.insert(created, "x\x1b]0;owned\x07\u2066");
  std::ofstream(manifest, std::ios::trunc) << text;

  const TChildRun table = Cli({"backups"});
  ASSERT_EQ(table.Exit, 0) << table.Err;
  EXPECT_EQ(table.Out.find('\x1b'), std::string::npos) << table.Out;
  EXPECT_EQ(table.Out.find('\x07'), std::string::npos) << table.Out;
  for (const char* hidden : {"\u202e", "\u2066"})
    EXPECT_EQ(table.Out.find(hidden), std::string::npos) << table.Out;
  EXPECT_NE(table.Out.find("20260101-000000-000?[2J?/"), std::string::npos) << table.Out;
  EXPECT_NE(table.Out.find("  x?]0;owned??"), std::string::npos) << table.Out;

  const TChildRun listed = Cli({"--json", "backups"});
  ASSERT_EQ(listed.Exit, 0) << listed.Err;
  EXPECT_EQ(listed.Out.find('\x1b'), std::string::npos) << listed.Out;
  EXPECT_EQ(listed.Out.find("\\u00"), std::string::npos) << listed.Out;
  const TJson json = Parsed(listed);
  ASSERT_EQ(json["backups"].size(), 1u);
  EXPECT_TRUE(json["backups"][0]["created"].is_null());
  EXPECT_EQ(json["backups"][0]["folder"],
            (odd.parent_path() / "20260101-000000-000?[2J\u202e/").string());
}

}  // namespace
}  // namespace digin::test
