// digin-cli on a module host of its own: what the window did around the host for these verbs
// (the notice of a newer tool, "force local") is said on the terminal, and no window dialog
// is left in the result.
#include "../database/TestServer.h"
#include "CliFixture.h"

namespace digin::test {
namespace {

class CliHostTest : public CliTest {
 protected:
  // The common arguments with the server given, trusted through its certificate.
  TChildRun CliWithServer(const TTestServer& server, const std::string& caBundle,
                          const std::vector<std::string>& args) {
    std::vector<std::string> all = Simulated();
    *(std::find(all.begin(), all.end(), "--server") + 1) = server.BaseUrl();
    all.insert(all.end(), {"--ca-bundle", caBundle});
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--", "--instant"});
    TChildOptions options;
    options.Unset = {"DIGIN_CA_BUNDLE"};
    return RunChild(all, options);
  }
};

TEST_F(CliHostTest, ANewerToolAndForceLocalAreSaidOnTheTerminalWithoutADialog) {
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "server");
  TTestServer server(certificate);
  TOffer remote = With(&TOffer::Dsp, "D001.00.002");
  remote.ProgrammerVersion = "99";
  server.Put("/Rundamer/DigIn/selvarondigin.mol", IndexText(remote));
  WriteDatabase(TOffer{});

  const TChildRun online = CliWithServer(server, certificate.CertFile, {"--json", "status"});
  ASSERT_EQ(online.Exit, 0) << online.Err;
  EXPECT_NE(online.Err.find("Version 99"), std::string::npos) << online.Err;
  EXPECT_NE(online.Err.find(" is available. Please update this application"), std::string::npos);
  const TJson json = Parsed(online);
  EXPECT_EQ(json["messages"], TJson::array());
  EXPECT_EQ(json["database"]["source"], "remote Korvel database (working online)");

  const TChildRun local =
      CliWithServer(server, certificate.CertFile, {"--json", "--force-local", "status"});
  ASSERT_EQ(local.Exit, 0) << local.Err;
  EXPECT_NE(local.Err.find("Using the local firmware database"), std::string::npos) << local.Err;
  EXPECT_EQ(Parsed(local)["database"]["source"], "local database (forced working offline)");

  // The local database offers nothing: the advice is how to fill it, not --force-local again.
  std::filesystem::remove_all(DatabaseFolder());
  const TChildRun empty =
      CliWithServer(server, certificate.CertFile, {"--force-local", "--yes", "update"});
  EXPECT_EQ(empty.Exit, 4) << empty.Err;
  EXPECT_NE(empty.Err.find("the local firmware database offers no version (--force-local). "
                           "Fill it with `digin-cli sync` while the update server is reachable"),
            std::string::npos)
      << empty.Err;
  EXPECT_EQ(empty.Err.find("work from the local database with --force-local"), std::string::npos);
}

}  // namespace
}  // namespace digin::test
