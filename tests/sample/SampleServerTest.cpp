// digin-sample-server serves the generated database so that the tool fetches all of it, says
// where it is as the tool's environment takes it, and ends cleanly on SIGTERM and SIGINT.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "LoopbackServer.h"
#include "SampleDatabase.h"
#include "SampleOutput.h"
#include "SampleSigning.h"
#include "database/TrustedKeys.h"
#include "database/UpdateDatabase.h"
#include "support/ChildProcess.h"
#include "support/DiagnosticCapture.h"
#include "support/ProgramPaths.h"

namespace digin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Certificate and key are made at start; a sanitizer build takes its time.
constexpr auto kStartTimeout = 20s;

// The two lines the server prints first, as "NAME=value".
// The server's standard output is read line by line; its standard error is the test's.
TChildOptions ServerOutputs() {
  TChildOptions options;
  options.Err = TChildOutput::Inherit;
  return options;
}

struct TPrinted {
  std::string Server;
  std::string CaBundle;
};

TPrinted ReadSettings(TChildProcess& server) {
  TPrinted printed;
  for (int i = 0; i < 2; ++i) {
    const std::string line = server.ReadLine(kStartTimeout);
    const auto eq = line.find('=');
    const std::string name = line.substr(0, eq),
                      value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (name == "DIGIN_UPDATE_SERVER") printed.Server = value;
    if (name == "DIGIN_CA_BUNDLE") printed.CaBundle = value;
  }
  return printed;
}

TEST(SampleServerTest, TheToolFetchesTheWholeDatabaseOfEveryModel) {
  TDiagnosticCapture diagnostics;
  TChildProcess server({SampleServerProgramPath(), "--root", TSampleOutput::Root().string()},
                       ServerOutputs());
  ASSERT_TRUE(server.Started());
  const TPrinted printed = ReadSettings(server);
  ASSERT_TRUE(printed.Server.starts_with("https://127.0.0.1:")) << printed.Server;
  ASSERT_TRUE(printed.Server.ends_with("/"));
  ASSERT_TRUE(fs::is_regular_file(printed.CaBundle)) << printed.CaBundle;

  TDatabaseSettings settings;
  settings.UpdateServerAddress = printed.Server;
  settings.CaBundle = printed.CaBundle;
  settings.ConnectTimeoutMs = 5000;
  settings.StallTimeoutSec = 10;
  // The sample key trusted: every file must come with its good signature.
  ASSERT_EQ(AddTrustedKeyFile((TSampleOutput::Root() / sample::kSamplePublicKeyFile).string(),
                              settings.TrustedKeys),
            "");
  for (const TSelvaronDevice model : sample::kSampleModels) {
    SCOPED_TRACE(ModelName(model));
    TTempDir documents;
    TUpdateFirwmareVersion db(documents.Path().string(), settings);
    db.SetSelvaronDevice(model);
    EXPECT_TRUE(db.CheckLatestSoftwareVersion(true)) << testing::PrintToString(diagnostics.Lines());
    EXPECT_TRUE(db.RemoteDatabaseAvailable());
    EXPECT_EQ(db.RemoteIndexKeyId(), KeyIdText(sample::SampleSigningKey().KeyId));
    // Every image and the help document as served, with their signatures; the index became
    // the local one (its signature stays with the remote copy: the local index is edited).
    const fs::path remote = TSampleOutput::ModelFolder(model);
    for (const auto& entry : fs::directory_iterator(remote)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(kIndexFileName)) continue;
      EXPECT_EQ(ReadWholeFile(db.LocalDatabasePath() + name), ReadWholeFile(entry.path())) << name;
    }
    ASSERT_TRUE(db.CheckLatestSoftwareVersion(false));
    EXPECT_EQ(db.LocalDspUpdateInfo().FullFilename(), db.WebDspUpdateInfo().FullFilename());
    EXPECT_EQ(db.LocalPWMDACPicUpdateInfo().VersionStr(), db.WebPWMDACPicUpdateInfo().VersionStr());
    EXPECT_DOUBLE_EQ(db.CurrentHelpVersion(), sample::kSampleHelpVersion);
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(printed.CaBundle));  // the certificate goes with the server
}

TEST(SampleServerTest, ListensOnTheGivenPortAndEndsOnSigint) {
  const std::string port = std::to_string(sample::DeadPort());
  TChildProcess server(
      {SampleServerProgramPath(), "--root", TSampleOutput::Root().string(), "--port", port},
      ServerOutputs());
  ASSERT_TRUE(server.Started());
  EXPECT_EQ(ReadSettings(server).Server, "https://127.0.0.1:" + port + "/");
  EXPECT_EQ(server.Stop(SIGINT), 0);
}

TEST(SampleServerTest, RefusesWhatItCannotServe) {
  TTempDir empty;
  const std::vector<std::string> cases[] = {
      {"--port", "65536"},
      {"--port", "-1"},
      {"--port"},
      {"--root", empty.Path().string()},
      {"--root", (empty.Path() / "missing").string()},
      {"--listen", "0.0.0.0"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::vector<std::string> command{SampleServerProgramPath()};
    command.insert(command.end(), args.begin(), args.end());
    TChildProcess server(command, ServerOutputs());
    ASSERT_TRUE(server.Started());
    // It ends at once, without naming a server.
    EXPECT_EQ(server.ReadLine(kStartTimeout), "");
    EXPECT_NE(server.Stop(0), 0);
  }
}

}  // namespace
}  // namespace digin::test
