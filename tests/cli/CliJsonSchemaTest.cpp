// The --json result of every verb against one simulated module kept in a state file: schema 1,
// each documented key there (null where the run did not tell it), no control character in
// any text, times as ISO 8601 UTC. Bad usage, too, is one JSON object.
#include <regex>

#include "CliFixture.h"

namespace digin::test {
namespace {

// The keys of every result, and those of each verb's (docs/json.md).
const std::vector<std::string> kEveryResult = {"schema",    "command", "exit",
                                               "exit_code", "error",   "messages"};

struct TVerbRun {
  const char* Name;
  std::vector<std::string> Args;       // after --json
  std::vector<std::string> Simulator;  // after "--", besides the state file
  int Exit;
  std::vector<std::string> Keys;
};

// Every string of the result, with the key it stands under ("" in an array).
void Strings(const TJson& json, const std::string& key,
             std::vector<std::pair<std::string, std::string>>& found) {
  if (json.is_string()) {
    found.emplace_back(key, json.get<std::string>());
  } else if (json.is_object()) {
    for (const auto& [name, value] : json.items()) Strings(value, name, found);
  } else if (json.is_array()) {
    for (const TJson& item : json) Strings(item, key, found);
  }
}

bool HasControlCharacter(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

void ExpectSchema(const TJson& json, const std::vector<std::string>& keys) {
  ASSERT_TRUE(json.is_object());
  EXPECT_EQ(json["schema"], 1);
  for (const std::string& key : kEveryResult) EXPECT_TRUE(json.contains(key)) << key;
  for (const std::string& key : keys) EXPECT_TRUE(json.contains(key)) << key;
  for (const TJson& message : json["messages"])
    for (const char* key : {"caption", "title", "text", "answer"})
      EXPECT_TRUE(message.contains(key)) << key;
  std::vector<std::pair<std::string, std::string>> strings;
  Strings(json, "", strings);
  const std::regex iso(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  for (const auto& [key, text] : strings) {
    EXPECT_FALSE(HasControlCharacter(text)) << key << ": " << text;
    if (key == "time" || key == "created" || key == "fetched") {
      EXPECT_TRUE(std::regex_match(text, iso)) << key << ": " << text;
    }
  }
}

TEST_F(CliTest, EveryVerbsJsonFollowsSchemaOne) {
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  offer.Bundle = "B001.00.001";
  WriteDatabase(offer);
  const std::string state = (Files.Path() / "module.state").string();
  const std::string image = WriteHex("DIGIN DSP D001.00.003.hex", ImageRuns('D'));
  const std::string exported = (Files.Path() / "dsp.hex").string();
  const std::string log = (Files.Path() / "log.txt").string();
  const std::vector<std::string> update = {
      "module",  "database",    "update", "dry_run",      "plan",         "ran",    "outcome",
      "failure", "result_text", "backup", "module_after", "update_after", "stopped"};
  const TVerbRun runs[] = {
      {"list", {"list"}, {}, 0, {"modules"}},
      {"status", {"status"}, {}, 0, {"module", "database", "update"}},
      {"update --dry-run", {"update", "--dry-run"}, {}, 0, update},
      // The DSP reads back otherwise: the run fails, leaving it erased, and the history records
      // the failure with its detail.
      {"update that fails",
       {"--delay", "0", "update"},
       {"--corrupt-read", "flash:0x10035"},
       1,
       update},
      {"update", {"--delay", "0", "update"}, {}, 0, update},
      // The simulated module's controller is not the database's small image.
      {"verify", {"verify"}, {}, 6, {"module", "database", "processors"}},
      {"export", {"--delay", "0", "export", "dsp", exported}, {}, 0, {"module", "file", "message"}},
      {"import", {"import", image}, {}, 0, {"module", "file", "message"}},
      {"sync", {"sync"}, {}, 4, {"module", "synced"}},
      {"save-log", {"save-log", log}, {}, 0, {"file"}},
      {"switch", {"switch", "bootloader"}, {}, 0, {"module", "mode"}},
      {"switch back", {"switch", "application"}, {}, 0, {"module", "mode"}},
      {"restore",
       {"--yes", "--delay", "0", "restore"},
       {},
       0,
       {"module", "backup", "passed_over", "warnings", "restored", "failure", "outcome",
        "module_after"}},
      {"backups", {"backups", "--all"}, {}, 0, {"backups"}},
      {"history", {"history"}, {}, 0, {"file", "records", "skipped_lines"}},
      {"doctor", {"--force-local", "doctor"}, {}, 0, {"findings", "problems"}},
      {"an unknown option", {"update", "--bogus"}, {}, 2, {}},
      {"a bad value", {"--delay", "x", "status"}, {}, 2, {}},
  };
  TChildOptions word;
  word.Environment = {"DIGIN_ACCESS_WORD=super"};
  for (const TVerbRun& r : runs) {
    SCOPED_TRACE(r.Name);
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), r.Args.begin(), r.Args.end());
    std::vector<std::string> simulator = {"--instant", "--state", state};
    simulator.insert(simulator.end(), r.Simulator.begin(), r.Simulator.end());
    const TChildRun run = Cli(args, simulator, word);
    EXPECT_EQ(run.Exit, r.Exit) << run.Err;
    const TJson json = Parsed(run);
    ExpectSchema(json, r.Keys);
    EXPECT_EQ(json["exit_code"], run.Exit);
  }
}

// One name for each thing, one shape for each value: serial_number, processors as --only
// names them, a failure as an object with its detail, a passed-over backup with its reason.
TEST_F(CliTest, JsonNamesEachThingOnceAndGivesReasonsAsFields) {
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  offer.Bundle = "B001.00.001";
  WriteDatabase(offer);
  const std::string state = (Files.Path() / "module.state").string();
  const TChildRun failed = Cli({"--json", "--delay", "0", "update"},
                               {"--instant", "--state", state, "--corrupt-read", "flash:0x10035"});
  ASSERT_EQ(failed.Exit, 1) << failed.Err;
  const TJson json = Parsed(failed);
  EXPECT_EQ(json["outcome"]["serial_number"], "DGN20001");
  EXPECT_FALSE(json["outcome"].contains("serial"));
  EXPECT_TRUE(json["module"]["versions"].contains("pwmdac-controller"));
  EXPECT_EQ(json["failure"], json["outcome"]["failure"]);
  EXPECT_EQ(json["failure"]["code"], "verify");
  EXPECT_EQ(json["failure"]["detail"]["mismatch"]["address"], "0x010035");
  EXPECT_TRUE(json["failure"]["detail"]["command"].is_null());
  for (const TJson& p : json["outcome"]["processors"])
    for (const char* key : {"processor", "state", "version", "code", "step", "detail"})
      EXPECT_TRUE(p.contains(key)) << p["processor"] << " " << key;

  const TJson history = Parsed(Cli({"--json", "history"}));
  ASSERT_EQ(history["records"].size(), 1u);
  const TJson& record = history["records"][0];
  EXPECT_EQ(record["failure"]["detail"], json["failure"]["detail"]);
  for (const TJson& p : record["processors"])
    if (p["processor"] == "dsp") {
      EXPECT_EQ(p["failure"]["detail"], json["failure"]["detail"]);
    }

  // The next update's backup holds the erased DSP: restore passes it over, saying why.
  ASSERT_EQ(Cli({"--json", "--delay", "0", "update"}, {"--instant", "--state", state}).Exit, 0);
  const TJson restored =
      Parsed(Cli({"--json", "--yes", "--delay", "0", "restore"}, {"--instant", "--state", state}));
  ASSERT_EQ(restored["passed_over"].size(), 1u);
  EXPECT_EQ(restored["passed_over"][0]["reason"], "dsp had no valid version");
  EXPECT_TRUE(restored["passed_over"][0]["folder"].is_string());
}

}  // namespace
}  // namespace digin::test
