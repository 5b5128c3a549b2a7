// digin-cli on the device socket with digin-sim serving two modules: list shows both, and
// --serial talks to the chosen one alone.
#include <algorithm>
#include <chrono>
#include <thread>

#include "CliFixture.h"

namespace digin::test {
namespace {

class CliSocketTest : public CliTest {
 protected:
  void SetUp() override {
    TChildOptions quiet;
    quiet.Out = quiet.Err = TChildOutput::Discard;
    // It waits for each digin-cli in turn, and goes with the test.
    Sim = std::make_unique<TChildProcess>(
        std::vector<std::string>{kSimPath, "--socket", Socket, "--stay", "--connect-timeout-ms",
                                 "0", "--instant", "--modules", "DGN20001,DGN10002"},
        quiet);
    ASSERT_GT(Sim->Pid(), 0);
  }

  TChildRun OnSocket(std::vector<std::string> args) {
    std::vector<std::string> all = {
        kCliPath,     "--device-socket",   Socket, "--server", "https://127.0.0.1:9/",
        "--data-dir", Data.Path().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunChild(all);
  }

  const std::string Socket = (Files.Path() / "hid.sock").string();
  std::unique_ptr<TChildProcess> Sim;
};

TEST_F(CliSocketTest, ListShowsBothModulesBySerialNumber) {
  // digin-sim plugs DGN20001 first; the list is by serial number whatever the order.
  const TChildRun run = OnSocket({"--json", "list"});
  ASSERT_EQ(run.Exit, 0) << run.Err;
  const TJson json = Parsed(run);
  std::vector<std::string> seen;
  for (const TJson& module : json["modules"])
    seen.push_back(module["serial_number"].get<std::string>() + " " +
                   module["model"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::string>{"DGN10002 Pelto", "DGN20001 Rundamer"}));
}

TEST_F(CliSocketTest, SerialPicksTheModuleAndNoneIsAmbiguous) {
  const TChildRun ambiguous = OnSocket({"--json", "status"});
  EXPECT_EQ(ambiguous.Exit, 8) << ambiguous.Err;

  WriteDatabase(TOffer{}, "Pelto");  // status needs a database that offers firmware
  const TChildRun chosen = OnSocket({"--json", "--serial", "DGN10002", "status"});
  ASSERT_EQ(chosen.Exit, 0) << chosen.Err;
  const TJson json = Parsed(chosen);
  EXPECT_EQ(json["module"]["serial_number"], "DGN10002");
  EXPECT_EQ(json["module"]["model"], "Pelto");
  // The other module's arrival is no attach of the chosen one.
  EXPECT_EQ(chosen.Err.find("[DGN20001] connected"), std::string::npos) << chosen.Err;
}

// A module's serial number is outside input: escape and OSC sequences, a line break that
// would forge a log line, and bytes that are not UTF-8 reach the terminal, the JSON and the
// operation log only as printable text, and --json always gives one object.
TEST_F(CliTest, AHostileSerialNumberIsShownAsPrintableText) {
  const std::string socket = (Files.Path() / "hostile.sock").string();
  const std::string hostile = "DGN2\x1b]0;evil\x07\x1b[2J\r\n-- FORGED\xff\xfe";
  const std::string shown =
      "DGN2?]0;evil??[2J?"
      "?-- FORGED\xc3\xbf\xc3\xbe";
  TChildOptions quiet;
  quiet.Out = quiet.Err = TChildOutput::Discard;
  const TChildProcess sim({kSimPath, "--socket", socket, "--stay", "--connect-timeout-ms", "0",
                           "--instant", "--serial", hostile},
                          quiet);
  ASSERT_GT(sim.Pid(), 0);
  const auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {
        kCliPath,     "--device-socket",   socket, "--server", "https://127.0.0.1:9/",
        "--data-dir", Data.Path().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunChild(all);
  };
  const auto printable = [](const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
      return c == '\x1b' || c == '\x07' || c == '\r' || static_cast<unsigned char>(c) == 0x9B;
    });
  };

  const TChildRun list = run({"list"});
  EXPECT_EQ(list.Exit, 0) << list.Err;
  EXPECT_NE(list.Out.find(shown), std::string::npos) << list.Out;
  EXPECT_TRUE(printable(list.Out) && printable(list.Err)) << list.Out << list.Err;

  for (const char* verb : {"list", "status"}) {
    SCOPED_TRACE(verb);
    const TChildRun json = run({"--json", verb});
    EXPECT_NE(json.Exit, 134) << json.Err;
    const TJson parsed = Parsed(json);
    const TJson& serial = std::string(verb) == "list" ? parsed["modules"][0]["serial_number"]
                                                      : parsed["module"]["serial_number"];
    EXPECT_EQ(serial, shown);
    EXPECT_TRUE(printable(json.Err)) << json.Err;
  }

  // No line of the operation log starts with the forged text.
  std::string log;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Data.Path()))
    if (entry.path().filename() == "selvaronlog.txt") log = ReadWholeFile(entry.path());
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.find("\n-- FORGED"), std::string::npos);
  EXPECT_EQ(log.find_first_of("\x1b\x07"), std::string::npos);
  EXPECT_NE(log.find(shown), std::string::npos);
}

// The two-module example at a person's pace: with --stay, digin-sim's connect time-out is for
// the first tool only; the next one may come much later.
TEST_F(CliTest, AStayingSimulatorWaitsForTheNextToolAsLongAsItTakes) {
  const std::string socket = (Files.Path() / "paced.sock").string();
  const std::vector<std::string> cli = {
      kCliPath, "--device-socket", socket, "--data-dir", Data.Path().string(),
      "--json", "--wait",          "5000", "list"};
  // The first tool listens before the module comes, as a person types it.
  TChildProcess first(cli);
  ASSERT_TRUE(first.Started());
  TChildOptions quiet;
  quiet.Out = quiet.Err = TChildOutput::Discard;
  TChildProcess sim({kSimPath, "--socket", socket, "--stay", "--connect-timeout-ms", "300",
                     "--instant", "--serial", "DGN10002"},
                    quiet);
  const TChildRun listed = first.Finish();
  ASSERT_EQ(listed.Exit, 0) << listed.Err;
  // Longer than the connect time-out: a person reading the first output.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  const TChildRun again = RunChild(cli);
  ASSERT_EQ(again.Exit, 0) << again.Err;
  EXPECT_EQ(Parsed(again)["modules"][0]["serial_number"], "DGN10002");
}

}  // namespace
}  // namespace digin::test
