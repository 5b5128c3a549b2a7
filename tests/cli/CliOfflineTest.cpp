// No database is not "up to date": with the update server out of reach and an empty local
// database, status, update and verify end with download-failed and say why and what to do.
// What an online update downloaded serves the next module offline; a portal spoils nothing.
#include <regex>

#include "../database/TestServer.h"
#include "CliFixture.h"

namespace digin::test {
namespace {

class CliOfflineTest : public CliTest {
 protected:
  // The common arguments with another server.
  TChildRun CliWithServer(const std::string& server, const std::vector<std::string>& args,
                          const std::vector<std::string>& simulator = {"--instant"}) {
    std::vector<std::string> all = Simulated();
    *(std::find(all.begin(), all.end(), "--server") + 1) = server;
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--");
    all.insert(all.end(), simulator.begin(), simulator.end());
    TChildOptions options;
    options.Unset = {"DIGIN_CA_BUNDLE"};
    return RunChild(all, options);
  }
};

TEST_F(CliOfflineTest, NoServerAndAnEmptyDatabaseIsADownloadFailureThatSaysWhy) {
  // A server with a certificate that nobody trusts.
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "untrusted");
  TTestServer untrusted(certificate);
  struct TCase {
    std::string Server;
    std::string Why;  // a word of the reason
  };
  const TCase cases[] = {
      {"https://127.0.0.1:9/", "connect"},
      {"https://digin-update.invalid/", "resolve"},
      {untrusted.BaseUrl(), "certificate"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Server);
    const TChildRun run = CliWithServer(c.Server, {"--json", "status"});
    EXPECT_EQ(run.Exit, 4) << run.Err;
    const TJson json = Parsed(run);
    EXPECT_EQ(json["exit"], "download-failed");
    EXPECT_FALSE(json["database"]["available"]);
    const std::string reason = json["database"]["reason"].get<std::string>();
    EXPECT_NE(reason.find(c.Server), std::string::npos) << reason;
    EXPECT_NE(reason.find("not reachable"), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.Why), std::string::npos) << reason;
    EXPECT_NE(reason.find("the local firmware database is empty"), std::string::npos) << reason;
    for (const char* advice : {"--server", "--ca-bundle", "--force-local"})
      EXPECT_NE(run.Err.find(advice), std::string::npos) << advice << "\n" << run.Err;
    for (const TJson& row : json["update"]["processors"]) EXPECT_FALSE(row["install"]);
  }

  // update installs nothing and says so; verify has no image to compare with.
  for (const char* verb : {"update", "verify"}) {
    SCOPED_TRACE(verb);
    const TChildRun run = CliWithServer("https://127.0.0.1:9/", {verb});
    EXPECT_EQ(run.Exit, 4) << run.Err;
    EXPECT_EQ(run.Out.find("up to date"), std::string::npos) << run.Out;
    EXPECT_NE(run.Err.find("is not reachable"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("--server"), std::string::npos) << run.Err;
  }
}

// The update server's database of an offer, as the window's tests serve it.
void Serve(TTestServer& server, const TOffer& offer) {
  server.Put("/Rundamer/DigIn/selvarondigin.mol", IndexText(offer));
  for (const TImageSection& section : kOfferSections) {
    const std::string& version = offer.*section.Version;
    server.Put("/Rundamer/DigIn/" + std::string(section.Prefix) + " " + version + ".hex",
               HexText(ImageRuns(version[0])));
  }
}

TEST_F(CliOfflineTest, AnOnlineUpdateLeavesWhatTheNextModuleNeedsOffline) {
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "server");
  TOffer offer = With(&TOffer::Dsp, "D001.00.002");
  offer.Bundle = "B001.00.001";
  {
    TTestServer server(certificate);
    Serve(server, offer);
    const TChildRun online = CliWithServer(
        server.BaseUrl(), {"--ca-bundle", certificate.CertFile, "update", "--no-backup"});
    ASSERT_EQ(online.Exit, 0) << online.Err;
  }
  // The server is gone; the next module is offered what the first one got.
  const std::string gone = "https://127.0.0.1:" + std::to_string(DeadPort()) + "/";
  const TChildRun status =
      CliWithServer(gone, {"--json", "status"}, {"--instant", "--serial=DGN20002"});
  ASSERT_EQ(status.Exit, 0) << status.Err;
  const TJson database = Parsed(status)["database"];
  EXPECT_EQ(database["source"], "cache");
  // UTC in the JSON; the table says the local time.
  EXPECT_TRUE(std::regex_match(database["fetched"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:00Z)")))
      << database["fetched"];
  EXPECT_EQ(database["bundle"], "B001.00.001");
  const TChildRun text = CliWithServer(gone, {"status"}, {"--instant", "--serial=DGN20002"});
  EXPECT_TRUE(std::regex_search(
      text.Out, std::regex("Database: last copy of the update server's index, "
                           R"(fetched \d{4}-\d\d-\d\d \d\d:\d\d \(working offline\))")))
      << text.Out;
  // The operator learns why the server was not used, without --verbose.
  EXPECT_NE(text.Err.find(" is not reachable ("), std::string::npos) << text.Err;
  EXPECT_NE(text.Err.find("): offering the last copy of its index"), std::string::npos);

  const TChildRun offline =
      CliWithServer(gone, {"--json", "update", "--no-backup"}, {"--instant", "--serial=DGN20002"});
  ASSERT_EQ(offline.Exit, 0) << offline.Err;
  const TJson json = Parsed(offline);
  EXPECT_EQ(json["module_after"]["versions"]["dsp"], "D001.00.002");
  EXPECT_EQ(json["module_after"]["versions"]["bundle"], "B001.00.001");
  EXPECT_EQ(offline.Err.find("download"), std::string::npos) << offline.Err;
}

TEST_F(CliOfflineTest, APortalSpoilsNothingAndIsNotCalledOnline) {
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "server");
  WriteDatabase(TOffer{});
  const auto before = ReadWholeFile(DatabaseFolder() / kIndexFileName);
  TTestServer portal(certificate);
  // 2286 bytes: a portal's page has its styles and scripts.
  TRoute page(200, "<html><body>" + std::string(2260, '.') + "</body></html>");
  page.ContentType = "text/html";
  portal.RouteEverything(page);
  const std::vector<std::string> trust = {"--ca-bundle", certificate.CertFile};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), trust.begin(), trust.end());
    return CliWithServer(portal.BaseUrl(), args);
  };
  const TChildRun sync = with({"sync"});
  EXPECT_EQ(sync.Exit, 4) << sync.Err;
  EXPECT_NE(sync.Err.find("the sync with the update server failed: the update server answered "
                          "with an HTML page (text/html, 2286 bytes) instead of the index. An "
                          "HTML page in place of the index is mostly a network's sign-in page"),
            std::string::npos)
      << sync.Err;
  EXPECT_EQ(ReadWholeFile(DatabaseFolder() / kIndexFileName), before);
  EXPECT_FALSE(std::filesystem::exists(DatabaseFolder() / kRemoteIndexFileName));
  EXPECT_FALSE(std::filesystem::exists(DatabaseFolder() / kHelpFileName));
  const TChildRun status = with({"--json", "status"});
  EXPECT_EQ(status.Exit, 0) << status.Err;
  EXPECT_EQ(Parsed(status)["database"]["source"], "local database (working offline)");
}

}  // namespace
}  // namespace digin::test
