// How much standard error says: by default the command's own lines, warnings and failures,
// not the operation log's every line; --quiet only the errors; --verbose the log's lines and
// the diagnostics too. Standard output's result stays the same at each.
#include "CliFixture.h"

namespace digin::test {
namespace {

class CliVerbosityTest : public CliTest {
 protected:
  // As Cli, without the kit's --verbose: `level` instead ("" for the default).
  TChildRun At(const std::string& level, const std::vector<std::string>& args) {
    std::vector<std::string> all = Simulated();
    all.pop_back();  // --verbose
    if (!level.empty()) all.push_back(level);
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--", "--instant"});
    return RunChild(all);
  }
};

TEST_F(CliVerbosityTest, EachLevelSaysItsShareOnStandardError) {
  WriteDatabase(With(&TOffer::Controller, "C001.00.003"));
  struct TCase {
    std::string Level;
    std::vector<std::string> Args;
    int Exit;
    std::vector<const char*> Said;     // on standard error
    std::vector<const char*> NotSaid;  // not there
  };
  const TCase cases[] = {
      {"", {"status"}, 0, {}, {"Firmware versions loaded:", "-- "}},
      {"-v", {"status"}, 0, {"Firmware versions loaded:"}, {}},
      {"--verbose", {"status"}, 0, {"Firmware versions loaded:"}, {}},
      {"-q", {"status"}, 0, {}, {"Firmware versions loaded:"}},
      // An error is said at every level.
      {"", {"--serial", "DGN29999", "status"}, 3, {"digin-cli: "}, {}},
      {"--quiet", {"--serial", "DGN29999", "status"}, 3, {"digin-cli: "}, {}},
      // The command's own lines go with --quiet, not by default.
      {"", {"history"}, 0, {"Passed over 1 line"}, {}},
      {"-q", {"history"}, 0, {}, {"Passed over 1 line"}},
  };
  // A history line cut short, which history passes over and says so.
  std::filesystem::create_directories(Data.Path() / "Selvaron");
  WriteWholeFile(Data.Path() / "Selvaron" / "history.jsonl", "{\"time\": \"2026");
  std::string defaultOut;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Level + " " + c.Args.back());
    const TChildRun run = At(c.Level, c.Args);
    EXPECT_EQ(run.Exit, c.Exit) << run.Err;
    for (const char* text : c.Said) EXPECT_NE(run.Err.find(text), std::string::npos) << run.Err;
    for (const char* text : c.NotSaid) EXPECT_EQ(run.Err.find(text), std::string::npos) << run.Err;
    if (c.Args == std::vector<std::string>{"status"}) {
      if (defaultOut.empty()) defaultOut = run.Out;
      EXPECT_EQ(run.Out, defaultOut);
    }
  }
  // A quiet success says nothing at all on standard error.
  EXPECT_EQ(At("-q", {"status"}).Err, "");
}

TEST_F(CliVerbosityTest, QuietAndVerboseDoNotGoTogether) {
  const TChildRun run = At("-q", {"-v", "--json", "status"});
  EXPECT_EQ(run.Exit, 2);
  EXPECT_NE(run.Err.find("--quiet and --verbose do not go together"), std::string::npos) << run.Err;
  EXPECT_EQ(Parsed(run)["exit"], "bad-usage");
}

}  // namespace
}  // namespace digin::test
