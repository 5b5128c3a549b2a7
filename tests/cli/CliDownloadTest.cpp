// A slow update server cannot hold digin-cli: Ctrl-C ends a download at once, and the file it
// was writing goes with it; during an update's downloads it stops the update, untouched. Each
// download says how far it got.
#include <chrono>
#include <set>
#include <sstream>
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

// Without a terminal a download says its progress as the engine's phases do: a line at every
// tenth, named by its file, then its summary.
TEST_F(CliTest, EachDownloadSaysItsProgressWithoutATerminal) {
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "server");
  TTestServer server(certificate);
  TOffer offer = NewOffer();
  offer.Xmos = offer.PwmdacController = offer.PwmdacDsp = "";
  const std::string models = "/Rundamer/DigIn/";
  server.Put(models + kIndexFileName, IndexText(offer));
  server.Put(models + "DIGIN PIC " + offer.Controller + ".hex", HexText(ImageRuns('C')));
  // A byte at a time: the download moves through its tenths.
  const std::string dsp = "DIGIN DSP " + offer.Dsp + ".hex";
  TRoute slow(200, HexText(ImageRuns('D')), TRoute::TKind::Trickle);
  slow.TrickleInterval = std::chrono::milliseconds(1);
  server.Route(models + dsp, slow);
  std::vector<std::string> args = Simulated();
  *(std::find(args.begin(), args.end(), "--server") + 1) = server.BaseUrl();
  args.insert(args.end(), {"--ca-bundle", certificate.CertFile, "sync", "--", "--instant"});
  const TChildRun run = RunChild(args);
  ASSERT_EQ(run.Exit, 0) << run.Err;
  EXPECT_EQ(run.Err.find('\033'), std::string::npos) << run.Err;
  std::vector<int> percents;
  std::vector<std::string> summaries;
  std::istringstream err(run.Err);
  for (std::string line; std::getline(err, line);) {
    if (!line.starts_with("progress: ")) continue;
    EXPECT_NE(line.find("  download"), std::string::npos) << line;
    const std::size_t percent = line.find('%');
    ASSERT_NE(percent, std::string::npos) << line;
    if (line.find(" in ") != std::string::npos) {
      std::string file = line.substr(10, percent - 3 - 10);
      while (file.ends_with(' ')) file.pop_back();
      summaries.push_back(file + " " + line.substr(percent - 3, 4));
    } else if (line.starts_with("progress: " + dsp)) {
      percents.push_back(std::stoi(line.substr(percent - 3, 3)));
      EXPECT_NE(line.find("B/s"), std::string::npos) << line;  // bytes, as kB/s or MB/s
    }
  }
  // The DSP's image at each tenth up to its end, no tenth twice.
  ASSERT_GE(percents.size(), 3u) << run.Err;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.Err;
  EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << run.Err;
  EXPECT_EQ(percents.back(), 100) << run.Err;
  // Each file once, at its end: the index at the start-up's check and again for the sync,
  // then the images (the server has no help document).
  EXPECT_EQ(summaries, (std::vector<std::string>{"selvarondigin.mol 100%", "selvarondigin.mol 100%",
                                                 "DIGIN PIC " + offer.Controller + ".hex 100%",
                                                 dsp + " 100%"}))
      << run.Err;
}

}  // namespace
}  // namespace digin::test
