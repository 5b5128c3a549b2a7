// A slow update server cannot hold digin-cli: Ctrl-C ends a download at once, and the file it
// was writing goes with it.
#include <chrono>
#include <set>
#include <thread>

#include "../database/TestServer.h"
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

}  // namespace
}  // namespace digin::test
