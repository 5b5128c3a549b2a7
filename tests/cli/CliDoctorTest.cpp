// digin-cli doctor: each check on a system built in a folder (hidraw devices, their nodes and
// the udev rules), against the loopback update server (trusted, untrusted, down) and a local
// database with a spoiled image; then the verb itself and its exit code.
#include <cerrno>
#include <filesystem>

#include "../ui/UpdateServer.h"
#include "CliFixture.h"
#include "Doctor.h"
#include "host/ModuleAdvice.h"

namespace digin::test {
namespace {

namespace fs = std::filesystem;
using cli::TDoctorSystem;
using cli::TFinding;
using cli::TFindingLevel;

// Calls the single checks of cli::UsbFindings, DataFolderFinding, ServerFindings and
// LocalDatabaseFindings in this process, then runs the whole program as a child and reads its
// output and exit code. FakeSystem points a TDoctorSystem at folders in a temporary root, and the
// USB tests fill those folders before asking for findings. The server and database tests spoil one
// thing after another in the same settings or folder and ask again, so their steps build on each
// other and cannot be reordered. Findings are compared by check name and level through Levels, and
// Dump prints them all when a comparison fails.
constexpr const char* kRule =
    "KERNEL==\"hidraw*\", ATTRS{idVendor}==\"04d8\", ATTRS{idProduct}==\"ff89\", "
    "TAG+=\"uaccess\"\n";

// The findings of one check, by level.
std::vector<TFindingLevel> Levels(const std::vector<TFinding>& findings, const std::string& check) {
  // The order of the findings is kept and a check that reported nothing gives an empty list, so
  // comparing the result tests number, order and level at once. Names must match in full: "module"
  // does not pick up "modules".
  std::vector<TFindingLevel> levels;
  for (const TFinding& f : findings)
    if (f.Check == check) levels.push_back(f.Level);
  return levels;
}

std::string Dump(const std::vector<TFinding>& findings) {
  std::string text;
  for (const TFinding& f : findings) text += f.Check + ": " + f.Text + " / " + f.Action + "\n";
  return text;
}

// sysfs, /dev and the rules folders in a temporary folder.
class FakeSystem {
 public:
  // System is filled in the body because FRoot is declared after it and so is constructed later,
  // though before the body runs. The callback holds this object's address, so it has to stay in
  // place while System is in use.
  FakeSystem() {
    for (const char* folder : {"sys", "dev", "etc-rules", "lib-rules"})
      fs::create_directories(FRoot.Path() / folder);
    System.HidrawClass = FRoot / "sys";
    System.DeviceFolder = FRoot / "dev";
    // The etc folder comes before the lib folder, matching the precedence udev gives /etc. The
    // masking test depends on it.
    System.RuleFolders = {FRoot / "etc-rules", FRoot / "lib-rules"};
    System.OpenError = [this](const std::string& node) {
      // Looked up at each call, so errors added after construction count. The key is the last part
      // of the path: ".../dev/hidraw1" finds "hidraw1". A node without an entry gives 0, which
      // stands for a successful open.
      const auto it = Errors.find(fs::path(node).filename().string());
      return it == Errors.end() ? 0 : it->second;
    };
  }
  // A hidraw device with these ids; its node opens unless Errors says otherwise.
  void Device(const std::string& name, const std::string& hidId, const std::string& serial) {
    const fs::path device = FRoot.Path() / "sys" / name / "device";
    fs::create_directories(device);
    WriteWholeFile(device / "uevent", "DRIVER=hid-generic\nHID_ID=" + hidId +
                                          "\nHID_NAME=Selvaron DIGIN\nHID_UNIQ=" + serial + "\n");
    WriteWholeFile(FRoot.Path() / "dev" / name, "");
  }
  void Rule(const std::string& folder, const std::string& name, const std::string& text) {
    WriteWholeFile(FRoot.Path() / folder / name, text);
  }

  TDoctorSystem System;
  std::map<std::string, int> Errors;  // by node name

 private:
  TTempDir FRoot;
};

// The HID_ID form of sysfs: bus 0003 (USB), then vendor and product padded to eight hex digits.
// They are the ids 04d8 and ff89 that kRule matches.
constexpr const char* kOurs = "0003:000004D8:0000FF89";

TEST(CliDoctorUsb, TellsWhatStandsBetweenTheUserAndTheModule) {
  using L = TFindingLevel;
  struct TCase {
    const char* Name;
    bool Rule;
    bool Root;
    // An empty list leaves only the mouse attached, which must not be taken for a module.
    std::vector<std::pair<std::string, int>> Nodes;  // ours, and the errno of their open
    std::vector<L> Rules;
    std::vector<L> Modules;
    std::string ActionHas;  // in the last module finding's action
  };
  const TCase cases[] = {
      {"all well", true, false, {{"hidraw1", 0}}, {L::Ok}, {L::Ok}, ""},
      {"unreadable node, no rule",
       false,
       false,
       {{"hidraw1", EACCES}},
       {L::Problem},
       {L::Problem},
       UdevRuleCommand()},
      {"unreadable node despite the rule",
       true,
       false,
       {{"hidraw1", EACCES}},
       {L::Ok},
       {L::Problem},
       "is installed, yet the node is not open to you"},
      {"node gone", true, false, {{"hidraw1", ENOENT}}, {L::Ok}, {L::Problem}, "node is missing"},
      {"no module", true, false, {}, {L::Ok}, {L::Problem}, "lsusb -d 04d8:ff89"},
      {"no rule as root", false, true, {{"hidraw1", 0}}, {L::Note}, {L::Ok}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Built anew for each case, so no device, rule or error carries over.
    FakeSystem fake;
    fake.System.Root = c.Root;
    fake.Device("hidraw0", "0003:0000046D:0000C52B", "mouse");  // not ours
    // The leading comment names both ids as well, so the rule has to be found on the line after
    // it.
    if (c.Rule) fake.Rule("lib-rules", "60-digin.rules", std::string("# ff89 04d8\n") + kRule);
    for (const auto& [node, error] : c.Nodes) {
      fake.Device(node, kOurs, "DGN20001");
      // The node's file exists in every case. "node gone" comes only from the ENOENT reported
      // here.
      if (error != 0) fake.Errors[node] = error;
    }
    const std::vector<TFinding> findings = cli::UsbFindings(fake.System);
    EXPECT_EQ(Levels(findings, "udev rule"), c.Rules) << Dump(findings);
    EXPECT_EQ(Levels(findings, "module"), c.Modules) << Dump(findings);
    // The module finding is expected last. An empty ActionHas is found at position 0 of any text,
    // so those cases check only the levels.
    EXPECT_NE(findings.back().Action.find(c.ActionHas), std::string::npos) << Dump(findings);
  }
}

TEST(CliDoctorUsb, SeveralModulesAreANoteAndAMaskedOrCommentedRuleIsNone) {
  FakeSystem fake;
  fake.Device("hidraw3", kOurs, "DGN1");
  fake.Device("hidraw4", kOurs, "DGN2");
  // A rule of the same name in /etc hides the packaged one; a rule in a comment is none.
  fake.Rule("lib-rules", "60-digin.rules", kRule);
  fake.Rule("etc-rules", "60-digin.rules", "# 04d8 ff89 switched off\n");
  const std::vector<TFinding> findings = cli::UsbFindings(fake.System);
  EXPECT_EQ(Levels(findings, "udev rule"), std::vector{TFindingLevel::Problem}) << Dump(findings);
  // With more than one module the check is called "modules", and its single note lists the serial
  // numbers.
  EXPECT_EQ(Levels(findings, "modules"), std::vector{TFindingLevel::Note}) << Dump(findings);
  EXPECT_NE(findings.back().Text.find("2 modules attached: DGN1, DGN2"), std::string::npos);
  // A different file name masks nothing and is not masked, so this rule counts although
  // 60-digin.rules in etc still hides the packaged one.
  fake.Rule("etc-rules", "70-other.rules", kRule);
  EXPECT_NE(cli::FindUdevRule(fake.System).find("70-other.rules"), std::string::npos);
}

TEST(CliDoctorData, TheDataFolderAndItsHistoryMustTakeWrites) {
  TTempDir root;
  EXPECT_EQ(cli::DataFolderFinding(root / "Selvaron/").Level, TFindingLevel::Ok);
  // Two levels are missing here, new and Selvaron, and the text has to point to the existing root.
  const TFinding later = cli::DataFolderFinding(root / "new/Selvaron/");
  EXPECT_EQ(later.Level, TFindingLevel::Ok);
  EXPECT_NE(later.Text.find("will be made in " + root.Path().string()), std::string::npos);
  // Root writes where permissions forbid, so the faults here are of other kinds.
  root.Write("file", "");
  // A regular file stands where a parent folder is needed, so nothing can be made below it, even
  // by root.
  EXPECT_EQ(cli::DataFolderFinding(root / "file/Selvaron/").Level, TFindingLevel::Problem);
  // A folder named history.jsonl cannot be opened for writing as a file, whatever the permissions.
  fs::create_directories(root.Path() / "data" / "history.jsonl");
  const TFinding history = cli::DataFolderFinding(root / "data/");
  EXPECT_EQ(history.Level, TFindingLevel::Problem);
  EXPECT_NE(history.Text.find("history"), std::string::npos) << history.Text;
}

TEST(CliDoctorServer, TrustedUntrustedDownAndAMissingIndex) {
  TUpdateServer server;
  server.Serve(TOffer{}, "Rundamer");  // no Pelto index: 404
  TDatabaseSettings settings = DefaultDatabaseSettings();
  server.Use(settings);
  std::vector<TFinding> findings = cli::ServerFindings(settings);
  // ASSERT, because the lines below index the findings: first the server itself, then one for each
  // model's index.
  ASSERT_EQ(findings.size(), 3u) << Dump(findings);
  EXPECT_EQ(findings[0].Level, TFindingLevel::Ok);
  EXPECT_NE(findings[1].Text.find("Rundamer index"), std::string::npos) << Dump(findings);
  EXPECT_EQ(findings[1].Level, TFindingLevel::Ok);
  EXPECT_NE(findings[2].Text.find("Pelto index"), std::string::npos) << Dump(findings);
  EXPECT_NE(findings[2].Text.find("HTTP 404"), std::string::npos) << Dump(findings);
  EXPECT_EQ(findings[2].Level, TFindingLevel::Problem);

  // Without the bundle the test server's certificate has no trusted issuer. The single finding
  // shows that the indexes are not reported once the connection fails.
  settings.CaBundle.clear();
  findings = cli::ServerFindings(settings);
  ASSERT_EQ(findings.size(), 1u) << Dump(findings);
  EXPECT_EQ(findings[0].Level, TFindingLevel::Problem);
  EXPECT_NE(findings[0].Text.find("certificate is not trusted"), std::string::npos)
      << Dump(findings);
  EXPECT_NE(findings[0].Action.find("--ca-bundle"), std::string::npos);

  // The bundle is still empty, but a refused connection ends before any certificate is seen, so
  // the finding must be about the missing answer.
  settings.UpdateServerAddress = "https://127.0.0.1:" + std::to_string(DeadPort()) + "/";
  findings = cli::ServerFindings(settings);
  ASSERT_EQ(findings.size(), 1u) << Dump(findings);
  EXPECT_NE(findings[0].Text.find("does not answer"), std::string::npos) << Dump(findings);
  EXPECT_NE(findings[0].Action.find("--force-local"), std::string::npos);
}

class CliDoctorTest : public CliTest {
 protected:
  // doctor with the simulated module, against this server.
  TChildRun Doctor(const std::string& server, const std::vector<std::string>& args) {
    // Assembled here instead of through Cli, whose fixed server address has nothing listening. The
    // options go before the verb.
    std::vector<std::string> all = {kCliPath,   "--simulate", "--data-dir", Data.Path().string(),
                                    "--server", server};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("doctor");
    return RunChild(all);
  }
};

TEST_F(CliDoctorTest, EveryImageOfTheLocalDatabasePassesThePreflightCheck) {
  const std::string data = (Data.Path() / "Selvaron/").string();
  // None yet: a problem only where the update works from the local database alone.
  EXPECT_EQ(cli::LocalDatabaseFindings(data, {}, true).at(0).Level, TFindingLevel::Problem);
  EXPECT_EQ(cli::LocalDatabaseFindings(data, {}, false).at(0).Level, TFindingLevel::Note);
  WriteDatabase(TOffer{});
  std::vector<TFinding> findings =
      cli::LocalDatabaseFindings(data, DefaultDatabaseSettings(), false);
  ASSERT_EQ(findings.size(), 1u) << Dump(findings);
  EXPECT_EQ(findings[0].Level, TFindingLevel::Ok);
  // WriteDatabase writes one image for each version the offer names, five for the default offer.
  EXPECT_NE(findings[0].Text.find("5 of 5 images"), std::string::npos) << Dump(findings);

  // A spoiled image the index names, another the index does not, and a named one missing.
  WriteWholeFile(DatabaseFolder() / "DIGIN DSP D001.00.000.hex", ":1000\r\n");
  // Both texts fail as Intel HEX: "junk" lacks the leading colon, and ":1000" announces 0x10 = 16
  // data bytes but ends halfway through the address.
  WriteWholeFile(DatabaseFolder() / "DIGIN XMOS X000.09.000.hex", "junk\r\n");
  fs::remove(DatabaseFolder() / "DIGIN PIC C001.00.000.hex");
  findings = cli::LocalDatabaseFindings(data, DefaultDatabaseSettings(), false);
  // The missing image comes first, then the two spoiled ones, then the summary, which stays Ok
  // because each fault has its own finding.
  EXPECT_EQ(Levels(findings, "local database"),
            (std::vector{TFindingLevel::Problem, TFindingLevel::Problem, TFindingLevel::Problem,
                         TFindingLevel::Ok}))
      << Dump(findings);
  EXPECT_NE(findings[0].Action.find("not there"), std::string::npos) << Dump(findings);
  EXPECT_NE(findings[1].Text.find("DIGIN DSP D001.00.000.hex"), std::string::npos);
  EXPECT_NE(findings[2].Text.find("DIGIN XMOS X000.09.000.hex"), std::string::npos);
  // Six are counted: the five in the index, including the missing one, and the extra XMOS image.
  // Less one missing and two spoiled, three pass.
  EXPECT_NE(findings[3].Text.find("3 of 6 images"), std::string::npos) << Dump(findings);
}

TEST_F(CliDoctorTest, ExitsZeroOnlyWhenNothingIsWrong) {
  TUpdateServer server;
  server.Serve(TOffer{}, "Rundamer");
  // Both models need an index, since one that is missing is a problem in itself and would prevent
  // exit code 0.
  server.Serve(TOffer{}, "Pelto");
  TDatabaseSettings settings;
  server.Use(settings);
  WriteDatabase(TOffer{});
  const std::string& address = settings.UpdateServerAddress;
  const std::vector<std::string> args = {"--ca-bundle", settings.CaBundle, "--json"};
  TChildRun run = Doctor(address, args);
  EXPECT_EQ(run.Exit, 0) << run.Out << run.Err;
  TJson json = Parsed(run);
  EXPECT_EQ(json["problems"], 0);
  EXPECT_EQ(json["findings"][1]["check"], "module");
  EXPECT_EQ(json["findings"][1]["status"], "ok");

  // The only fault added, so the count must go from 0 to 1.
  WriteWholeFile(DatabaseFolder() / "DIGIN DSP D001.00.000.hex", "junk\r\n");
  run = Doctor(address, args);
  EXPECT_EQ(run.Exit, 16) << run.Out << run.Err;  // problems-found
  json = Parsed(run);
  EXPECT_EQ(json["exit"], "problems-found");
  EXPECT_EQ(json["problems"], 1);

  // For people: a line a finding, what to do under a problem, and the count.
  run = Doctor(address, {});
  EXPECT_EQ(run.Exit, 16);
  EXPECT_NE(run.Out.find("PROBLEM update server: " + address + ": its certificate is not trusted"),
            std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find("        -> For a server of your own"), std::string::npos) << run.Out;
  // This run leaves out --ca-bundle, so the untrusted certificate joins the DSP image spoiled
  // above: 1 + 1 = 2. The exit code is 16 for one problem or two.
  EXPECT_NE(run.Out.find("2 problems found."), std::string::npos) << run.Out;
}

}  // namespace
}  // namespace digin::test
