// A slow update server cannot hold digin-cli: Ctrl-C ends a download at once, and the file it
// was writing goes with it; during an update's downloads it stops the update, untouched.
#include <chrono>
#include <set>
#include <thread>

#include "../database/TestServer.h"
#include "../ui/UpdateRunFixture.h"
#include "CliFixture.h"

namespace digin::test {
namespace {

using namespace std::chrono_literals;

bool IndexGetSeen(const TTestServer& server) {
  for (const std::string& request : server.Requests())
    if (request.starts_with("GET ") && request.ends_with("/selvarondigin.mol")) return true;
  return false;
}

TEST_F(CliTest, CtrlCEndsADownloadAtOnce) {
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "server");
  TTestServer server(certificate);
  // An index that would take 100 s, a byte every 100 ms; only the stall rule and the time
  // limit (30 s each) would end it without the stop.
  server.Route("/Rundamer/DigIn/selvarondigin.mol",
               TRoute(200, std::string(1000, ';'), TRoute::TKind::Trickle));
  std::vector<std::string> args = Simulated();
  *(std::find(args.begin(), args.end(), "--server") + 1) = server.BaseUrl();
  args.insert(args.end(),
              {"--ca-bundle", certificate.CertFile, "--json", "status", "--", "--instant"});
  TChildProcess child(args);
  // The stop once the index is on its way.
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!IndexGetSeen(server) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(IndexGetSeen(server)) << testing::PrintToString(server.Requests());
  ::kill(child.Pid(), SIGINT);
  const TChildRun run = child.Finish();
  EXPECT_EQ(run.Exit, 5) << run.Err;
  EXPECT_EQ(Parsed(run)["exit"], "stopped");
  EXPECT_NE(run.Err.find("stopped on the operator's request"), std::string::npos) << run.Err;
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(DatabaseFolder()))
    names.insert(entry.path().filename().string());
  // The default local index, and no remote index nor a temporary file.
  EXPECT_EQ(names, std::set<std::string>{kIndexFileName});
}

TEST_F(CliTest, CtrlCDuringAnUpdatesDownloadStopsItBeforeTheModule) {
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "server");
  TTestServer server(certificate);
  const TOffer offer = NewOffer();
  const std::string models = "/Rundamer/DigIn/";
  server.Put(models + kIndexFileName, IndexText(offer));
  const std::string controller = "DIGIN PIC " + offer.Controller + ".hex";
  server.Put(models + controller, HexText(ImageRuns('C')));
  // The DSP's image would take 100 s: only the stop ends it.
  server.Route(models + "DIGIN DSP " + offer.Dsp + ".hex",
               TRoute(200, std::string(1000, ';'), TRoute::TKind::Trickle));
  std::vector<std::string> args = Simulated();
  *(std::find(args.begin(), args.end(), "--server") + 1) = server.BaseUrl();
  const std::string log = Files.File("commands.log");
  args.insert(args.end(), {"--ca-bundle", certificate.CertFile, "--json", "update", "--",
                           "--instant", "--command-log", log});
  TChildOptions options;
  options.SignalWhen = "Controller firmware \"" + controller + "\" downloaded";
  const TChildRun run = RunChild(args, options);
  const TJson json = Parsed(run);
  EXPECT_EQ(run.Exit, 5) << run.Err;
  EXPECT_EQ(json["exit"], "stopped");
  EXPECT_EQ(json["outcome"]["stopped"], true);
  for (const TJson& p : json["outcome"]["processors"]) EXPECT_EQ(p["state"], "chosen") << p;
  EXPECT_EQ(json["stopped"]["left_erased"], TJson::array());
  EXPECT_EQ(ChangingCommands(log), std::vector<std::string>{});
  std::ifstream history(Data.File("Selvaron/history.jsonl"));
  std::string line;
  ASSERT_TRUE(std::getline(history, line));
  EXPECT_EQ(TJson::parse(line)["verdict"], "stopped");
}

}  // namespace
}  // namespace digin::test
