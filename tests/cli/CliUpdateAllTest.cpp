// update --all: four modules on the device socket, a worker each; one module that fails does
// not hold up the others, the summary and the exit code name it, and Ctrl-C stops every
// worker between two commands. The verdict of many modules as one exit code.
#include <algorithm>

#include "CliFixture.h"
#include "FleetReport.h"

namespace digin::test {
namespace {

const std::vector<std::string> kHealthy = {"DGN20001", "DGN20002", "DGN20003"};
const std::string kFaulty = "DGN20004";

// A newer bundle and DSP: the window chooses DSP and XMOS.
TOffer NewerDsp() {
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  offer.Bundle = "B001.00.001";
  return offer;
}

// Newer controller, DSP and XMOS: what verify reads back is then all the update's.
TOffer NewerModule() {
  TOffer offer = NewerDsp();
  offer.Controller = "C001.00.002";
  offer.Xmos = "X001.00.002";
  return offer;
}

class CliUpdateAllTest : public CliTest {
 protected:
  // Three modules in one digin-sim, the fourth in another with `fault` (digin-sim's options).
  // They stay between the commands and come back to whichever program listens.
  void StartModules(const std::vector<std::string>& timing, const std::vector<std::string>& fault) {
    TChildOptions quiet;
    quiet.Out = quiet.Err = TChildOutput::Discard;
    std::vector<std::string> common = {
        kSimPath, "--socket", Socket, "--stay", "--connect-timeout-ms", "0"};
    common.insert(common.end(), timing.begin(), timing.end());
    std::vector<std::string> three = common;
    three.insert(three.end(), {"--modules", "DGN20001,DGN20002,DGN20003"});
    std::vector<std::string> one = common;
    one.insert(one.end(), {"--serial", kFaulty});
    one.insert(one.end(), fault.begin(), fault.end());
    Sims.push_back(std::make_unique<TChildProcess>(three, quiet));
    Sims.push_back(std::make_unique<TChildProcess>(one, quiet));
  }

  TChildRun OnSocket(std::vector<std::string> args, const TChildOptions& options = {}) {
    std::vector<std::string> all = {
        kCliPath,     "--device-socket",    Socket,          "--server", "https://127.0.0.1:9/",
        "--data-dir", Data.Path().string(), "--quick-waits", "--verbose"};
    all.insert(all.end(), args.begin(), args.end());
    return RunChild(all, options);
  }

  static std::map<std::string, TJson> BySerial(const TJson& result) {
    std::map<std::string, TJson> modules;
    for (const TJson& module : result["modules"])
      modules[module["serial_number"].get<std::string>()] = module;
    return modules;
  }

  const std::string Socket = (Files.Path() / "hid.sock").string();
  std::vector<std::unique_ptr<TChildProcess>> Sims;
};

TEST_F(CliUpdateAllTest, AFailedModuleIsNamedAndTheOthersEndUpdatedAndVerified) {
  WriteDatabase(NewerModule());
  StartModules({"--instant"}, {"--corrupt-read", "flash:0x10035"});
  const TChildRun run = OnSocket({"--json", "update", "--all", "--no-backup"});
  EXPECT_EQ(run.Exit, 1) << run.Err;
  const TJson json = Parsed(run);
  EXPECT_EQ(json["schema"], 1);
  EXPECT_EQ(json["command"], "update");
  EXPECT_EQ(json["exit"], "failed");
  EXPECT_TRUE(json["error"].is_null());
  EXPECT_FALSE(json.contains("ran"));  // update --all's own keys, not a single run's
  EXPECT_EQ(json["failed"], TJson::array({kFaulty}));
  const auto modules = BySerial(json);
  ASSERT_EQ(modules.size(), 4u) << json.dump(2);
  for (const std::string& serial : kHealthy) {
    SCOPED_TRACE(serial);
    const TJson& module = modules.at(serial);
    EXPECT_EQ(module["exit_code"], 0);
    EXPECT_TRUE(module["outcome"]["succeeded"]);
    EXPECT_EQ(module["result"]["module_after"]["versions"]["dsp"], "D001.00.002");
    EXPECT_GT(module["worker"]["max_rss_kib"].get<long>(), 0);
    // Without a terminal each worker's lines come prefixed with its serial number.
    EXPECT_NE(run.Err.find(serial + ": Update completed successfully"), std::string::npos)
        << run.Err;
  }
  const TJson& faulty = modules.at(kFaulty);
  EXPECT_EQ(faulty["exit"], "failed");
  EXPECT_EQ(faulty["outcome"]["failure"]["step"], "dsp");
  EXPECT_EQ(faulty["outcome"]["failure"]["code"], "verify");
  EXPECT_EQ(faulty["outcome"]["serial_number"], kFaulty);
  EXPECT_EQ(faulty["result"]["schema"], 1);
  EXPECT_EQ(faulty["result"]["module_after"]["versions"]["controller"], "C001.00.002");

  // What the three modules hold now is what the database offers, read back from them.
  for (const std::string& serial : kHealthy) {
    SCOPED_TRACE(serial);
    const TChildRun verify = OnSocket({"--json", "--serial", serial, "verify"});
    EXPECT_EQ(verify.Exit, 0) << verify.Err;
  }

  // For people: a verdict a module and the summary, which names the failed one.
  const TChildRun again = OnSocket({"update", "--all", "--no-backup"});
  EXPECT_EQ(again.Exit, 1) << again.Err;
  for (const std::string& serial : kHealthy)
    EXPECT_NE(again.Out.find(serial + "         Rundamer  up to date"), std::string::npos)
        << again.Out;
  EXPECT_NE(again.Out.find(kFaulty + "         Rundamer  FAILED: verify failure (exit 1, failed)"),
            std::string::npos)
      << again.Out;
  EXPECT_NE(again.Out.find("4 modules: 3 succeeded, 1 did not: DGN20004 (failed)"),
            std::string::npos)
      << again.Out;
}

TEST_F(CliUpdateAllTest, CtrlCStopsEveryWorkerBetweenCommands) {
  WriteDatabase(NewerDsp());
  // A DSP image long enough to be stopped in the middle of, on 1 ms frames.
  WriteWholeFile(DatabaseFolder() / "DIGIN DSP D001.00.002.hex",
                 HexText({{0x10000, Pattern(64 * 1024, 0x33)}}));
  StartModules({"--usb-frames", "--erase-region-ms", "0"}, {});
  TChildOptions options;
  options.SignalWhen = "Programming DSP...";
  const TChildRun run = OnSocket({"--json", "update", "--all", "--no-backup"}, options);
  EXPECT_EQ(run.Exit, 5) << run.Err;
  const TJson json = Parsed(run);
  EXPECT_EQ(json["exit"], "stopped");
  const auto modules = BySerial(json);
  ASSERT_EQ(modules.size(), 4u) << json.dump(2);
  for (const auto& [serial, module] : modules) {
    SCOPED_TRACE(serial);
    EXPECT_EQ(module["exit"], "stopped");
    // The worker ended by itself, after the command in flight.
    EXPECT_EQ(module["worker"]["exit_status"], 5);
    EXPECT_NE(run.Err.find(serial + ": Stopping: the command in flight completes"),
              std::string::npos)
        << run.Err;
  }
  EXPECT_NE(run.Err.find("Stopping every module"), std::string::npos) << run.Err;
}

// One exit code for many modules: the kind they share, else "several failures".
TEST(FleetExitCodeTest, TheSharedKindOrSeveral) {
  using cli::TExitCode;
  struct TCase {
    std::vector<TExitCode> Modules;
    TExitCode Expected;
  };
  const TCase cases[] = {
      {{TExitCode::Success, TExitCode::Success}, TExitCode::Success},
      {{TExitCode::Success, TExitCode::Failed}, TExitCode::Failed},
      {{TExitCode::Stopped, TExitCode::Stopped, TExitCode::Success}, TExitCode::Stopped},
      {{TExitCode::ImageRefused, TExitCode::ImageRefused}, TExitCode::ImageRefused},
      {{TExitCode::Failed, TExitCode::Stopped}, TExitCode::SeveralFailures},
  };
  for (const TCase& c : cases) {
    std::vector<cli::TFleetModule> modules;
    for (const TExitCode code : c.Modules) {
      modules.emplace_back();
      modules.back().Code = code;
    }
    EXPECT_EQ(cli::FleetExitCode(modules), c.Expected);
  }
}

}  // namespace
}  // namespace digin::test
