// The update history as digin-cli leaves and shows it: a record for each update and restore,
// newest first, by module; a run whose history cannot be written keeps its verdict.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CliFixture.h"

namespace digin::test {
namespace {

namespace fs = std::filesystem;

// Runs updates and restores through the fixture's Cli, then reads the records back with the
// history command, so each check covers both the writing and the showing of a record.
class CliHistoryTest : public CliTest {
 protected:
  // The backup stays on, as its name is compared with the record's; at the default delay reading a
  // whole module back takes about a minute, hence the zero.
  TChildRun Update() { return Cli({"--json", "--delay", "0", "update"}); }
  TJson History(std::vector<std::string> args = {}) {
    // Options go before the verb: {"--serial", "DGN20001"} becomes --json --serial DGN20001
    // history.
    args.insert(args.begin(), "--json");
    args.push_back("history");
    const TChildRun run = Cli(args);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in a
    // function that returns one.
    EXPECT_EQ(run.Exit, 0) << run.Err;
    return Parsed(run)["records"];
  }
};

TEST_F(CliHistoryTest, UpdateAndRestoreEachLeaveARecordShownNewestFirst) {
  WriteDatabase(With(&TOffer::Dsp, "D001.00.002"));
  const TChildRun updated = Update();
  ASSERT_EQ(updated.Exit, 0) << updated.Err;
  const TChildRun restored = Cli({"--json", "--delay", "0", "restore"});
  ASSERT_EQ(restored.Exit, 0) << restored.Err;

  const TJson records = History();
  // Must stop the test on a wrong count, since both records are indexed below.
  ASSERT_EQ(records.size(), 2u) << records.dump(2);
  EXPECT_EQ(records[0]["kind"], "restore");
  const TJson& update = records[1];
  EXPECT_EQ(update["kind"], "update");
  EXPECT_EQ(update["serial_number"], "DGN20001");
  EXPECT_EQ(update["model"], "Rundamer");
  EXPECT_EQ(update["verdict"], "succeeded");
  EXPECT_TRUE(update["failure"].is_null());
  EXPECT_EQ(update["backup"], Parsed(updated)["backup"]);
  EXPECT_GE(update["duration_ms"].get<int>(), 0);
  const TJson dsp = update["processors"][1];
  EXPECT_EQ(dsp["processor"], "dsp");
  EXPECT_EQ(dsp["state"], "updated");
  EXPECT_EQ(dsp["before"], "D001.00.000");
  EXPECT_EQ(dsp["after"], "D001.00.002");
  // The restore put the backed-up version back (into a fresh simulated module).
  EXPECT_EQ(records[0]["processors"][1]["state"], "updated");
  EXPECT_EQ(records[0]["processors"][1]["after"], "D001.00.000");

  EXPECT_EQ(History({"--serial", "DGN20001"}).size(), 2u);
  // A serial number without records is no error: History also expects exit code 0 here.
  EXPECT_TRUE(History({"--serial", "DGN99999"}).empty());
  const TChildRun text = Cli({"history"});
  ASSERT_EQ(text.Exit, 0) << text.Err;
  EXPECT_NE(text.Out.find("update  DGN20001  Rundamer  succeeded"), std::string::npos) << text.Out;
  EXPECT_NE(text.Out.find("D001.00.000 -> D001.00.002"), std::string::npos) << text.Out;
}

TEST_F(CliHistoryTest, ARefusedImageIsRecordedAsAFailedRun) {
  WriteDatabase(With(&TOffer::Dsp, "D001.00.002"));
  WriteWholeFile(DatabaseFolder() / "DIGIN DSP D001.00.002.hex", "not a HEX line\r\n");
  const TChildRun run = Update();
  ASSERT_EQ(run.Exit, 13) << run.Err;  // image-refused
  const TJson records = History();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["verdict"], "failed");
  EXPECT_EQ(records[0]["failure"]["code"], "image-check");
  EXPECT_EQ(records[0]["processors"][1]["state"], "failed");
  // Refused before the module was written to: it holds what it held.
  EXPECT_EQ(records[0]["processors"][1]["after"], "D001.00.000");
  const TChildRun text = Cli({"history"});
  EXPECT_NE(text.Out.find("D001.00.000                  FAILED (image-check"), std::string::npos)
      << text.Out;
}

TEST_F(CliHistoryTest, AHistoryThatCannotBeWrittenLeavesTheUpdateSucceeded) {
  WriteDatabase(With(&TOffer::Dsp, "D001.00.002"));
  // A directory in the file's place makes opening it for writing fail even for root, which removed
  // write permission would not.
  fs::create_directories(Data.Path() / "Selvaron" / "history.jsonl");
  const TChildRun run = Update();
  EXPECT_EQ(run.Exit, 0) << run.Err;
  EXPECT_NE(run.Err.find("Warning: the update history was not written: cannot open"),
            std::string::npos)
      << run.Err;
  // And history says why it cannot show it.
  const TChildRun shown = Cli({"history"});
  // Unlike a filter that matches nothing, an unreadable history is a failure.
  EXPECT_EQ(shown.Exit, 1);
  EXPECT_NE(shown.Err.find("cannot read"), std::string::npos) << shown.Err;
}

// A link planted in place of the history is not read through: the file it names stays unread.
TEST_F(CliHistoryTest, AHistoryLinkIsNotReadThrough) {
  const fs::path secret = Files.Path() / "secret";
  std::ofstream(secret) << "the operator's own\n";
  fs::create_directories(Data.Path() / "Selvaron");
  fs::create_symlink(secret, Data.Path() / "Selvaron" / "history.jsonl");
  const TChildRun shown = Cli({"history"});
  EXPECT_EQ(shown.Exit, 1);
  EXPECT_NE(shown.Err.find("history.jsonl\": a link, not a file: not followed"), std::string::npos)
      << shown.Err;
  EXPECT_EQ(shown.Err.find("Passed over"), std::string::npos) << shown.Err;
}

// A record's fields are whatever the file holds: escape sequences and bidi or invisible
// characters in them show as '?' in the table.
TEST_F(CliHistoryTest, RecordFieldsAreShownPrintable) {
  WriteDatabase(With(&TOffer::Dsp, "D001.00.002"));
  ASSERT_EQ(Update().Exit, 0);
  const fs::path file = Data.Path() / "Selvaron" / "history.jsonl";
  std::ifstream in(file);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  in.close();
  // In the file as JSON writes them: ESC escaped, the bidi override and the zero-width space
  // as raw UTF-8.
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"\"Rundamer\"", "\"Run\\u001b[2Jdamer\""},
        {"\"DGN20001\"", "\"DGN\u202e1000\u200b\""}}) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
  }
  std::ofstream(file, std::ios::trunc) << text;

  const TChildRun shown = Cli({"history"});
  ASSERT_EQ(shown.Exit, 0) << shown.Err;
  EXPECT_NE(shown.Out.find("update  DGN?1000?  Run?[2Jdamer  succeeded"), std::string::npos)
      << shown.Out;
  EXPECT_EQ(shown.Out.find('\x1b'), std::string::npos);
  EXPECT_EQ(shown.Out.find("\u202e"), std::string::npos);
}

}  // namespace
}  // namespace digin::test
