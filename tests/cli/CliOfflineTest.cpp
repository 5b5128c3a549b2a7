// No database is not "up to date": with the update server out of reach and an empty local
// database, status, update and verify end with download-failed and say why and what to do.
#include "../database/TestServer.h"
#include "CliFixture.h"

namespace digin::test {
namespace {

class CliOfflineTest : public CliTest {
 protected:
  // The common arguments with another server.
  TChildRun CliWithServer(const std::string& server, const std::vector<std::string>& args) {
    std::vector<std::string> all = Simulated();
    *(std::find(all.begin(), all.end(), "--server") + 1) = server;
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--", "--instant"});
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

}  // namespace
}  // namespace digin::test
