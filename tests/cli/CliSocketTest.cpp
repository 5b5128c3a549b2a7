// digin-cli on the device socket with digin-sim serving two modules: list shows both, and
// --serial talks to the chosen one alone.
#include <algorithm>

#include "CliFixture.h"

namespace digin::test {
namespace {

class CliSocketTest : public CliTest {
 protected:
  void SetUp() override {
    TCliRunOptions quiet;
    quiet.Discard = true;
    // It waits for each digin-cli in turn, and goes with the test.
    Sim = std::make_unique<TChildProcess>(
        std::vector<std::string>{kSimPath, "--socket", Socket, "--stay", "--connect-timeout-ms",
                                 "0", "--instant", "--modules", "DGN20001,DGN10002"},
        quiet);
    ASSERT_GT(Sim->Pid(), 0);
  }

  TCliRun OnSocket(std::vector<std::string> args) {
    std::vector<std::string> all = {
        kCliPath,     "--device-socket",   Socket, "--server", "https://127.0.0.1:9/",
        "--data-dir", Data.Path().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunChild(all);
  }

  const std::string Socket = (Files.Path() / "hid.sock").string();
  std::unique_ptr<TChildProcess> Sim;
};

TEST_F(CliSocketTest, ListShowsBothModules) {
  const TCliRun run = OnSocket({"--json", "list"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const TJson json = Parsed(run);
  std::vector<std::string> seen;
  for (const TJson& module : json["modules"])
    seen.push_back(module["serial_number"].get<std::string>() + " " +
                   module["model"].get<std::string>());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"DGN10002 Pelto", "DGN20001 Rundamer"}));
}

TEST_F(CliSocketTest, SerialPicksTheModuleAndNoneIsAmbiguous) {
  const TCliRun ambiguous = OnSocket({"--json", "status"});
  EXPECT_EQ(ambiguous.Exit, 8) << ambiguous.Err;

  WriteDatabase(TOffer{}, "Pelto");  // status needs a database that offers firmware
  const TCliRun chosen = OnSocket({"--json", "--serial", "DGN10002", "status"});
  ASSERT_EQ(chosen.Exit, 0) << chosen.Err;
  const TJson json = Parsed(chosen);
  EXPECT_EQ(json["module"]["serial_number"], "DGN10002");
  EXPECT_EQ(json["module"]["model"], "Pelto");
  // The other module's arrival is no attach of the chosen one.
  EXPECT_EQ(chosen.Err.find("[DGN20001] connected"), std::string::npos) << chosen.Err;
}

}  // namespace
}  // namespace digin::test
