// A request made on the main thread runs its transfer on a worker while the main thread pumps
// its queue: posted work runs meanwhile, a stop asked for there ends the request at once, and
// the stop request and the progress are asked and shown on the thread that made the request.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "database/HttpsClient.h"
#include "database/TestServer.h"
#include "platform/MainThread.h"
#include "support/SilentServer.h"

namespace digin {
namespace {

using test::ReadWholeFile;
using test::WriteWholeFile;

class MainThreadTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BindMainThread();
    ClearMainThreadQueue();
    // Long enough that only a stop ends a request to the silent server within the test.
    settings_.ConnectTimeoutMs = 60000;
    settings_.IndexTimeoutMs = 60000;
  }
  void TearDown() override { ClearMainThreadQueue(); }

  test::TTempFolder docs_;
  TDatabaseSettings settings_;
};

TEST_F(MainThreadTransferTest, AHangingRequestPumpsAndAStopFromThereEndsItAtOnce) {
  struct TCase {
    const char* name;
    std::function<THttpsReply(THttpsClient&, const std::string& url)> request;
  };
  const std::string file = docs_.Path() + "item.hex";
  const TCase cases[] = {
      {"HEAD", [](THttpsClient& c, const std::string& url) { return c.Head(url); }},
      {"GET",
       [&](THttpsClient& c, const std::string& url) {
         return c.GetToFile(url, file, IndexTransferLimits(settings_));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(file, "good old copy");
    // Once the server holds the connection, the main thread is asked to stop the request.
    bool stop = false;
    bool ranInFlight = false;
    int askedElsewhere = 0;
    test::TSilentServer server([&] {
      PostToMainThread([&] {
        ranInFlight = true;
        stop = true;
      });
    });
    ASSERT_NE(server.Port(), 0);
    settings_.StopRequested = [&] {
      if (!IsMainThread()) ++askedElsewhere;
      return stop;
    };
    THttpsClient client(settings_);
    const THttpsReply reply = c.request(client, server.BaseUrl() + "Pelto/DigIn/item.hex");
    EXPECT_TRUE(ranInFlight);
    EXPECT_FALSE(reply.Transferred);
    EXPECT_EQ(reply.Error, "stopped on the operator's request");
    EXPECT_EQ(askedElsewhere, 0);
    EXPECT_EQ(ReadWholeFile(file), "good old copy");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(docs_.Path()),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
  }
}

TEST_F(MainThreadTransferTest, ProgressIsShownOnTheThreadThatAsked) {
  const test::TCertificate cert = test::MakeCertificate(docs_.Path(), "server");
  test::TTestServer server(cert);
  const std::string body(100000, 'x');
  server.Put("/item.hex", body);
  settings_.CaBundle = cert.CertFile;
  const auto download = [&](const std::string& name, bool& onAsker, long long& last) {
    const std::thread::id asker = std::this_thread::get_id();
    onAsker = true;
    const THttpsClient::TProgress progress = [&](long long received, long long total) {
      onAsker = onAsker && std::this_thread::get_id() == asker;
      last = total == static_cast<long long>(body.size()) ? received : -1;
    };
    THttpsClient client(settings_);
    return client
        .GetToFile(server.BaseUrl() + "item.hex", docs_.Path() + name,
                   ImageTransferLimits(settings_, static_cast<long long>(body.size())), progress)
        .Success();
  };
  bool onMain = false;
  long long lastOnMain = 0;
  EXPECT_TRUE(download("main.hex", onMain, lastOnMain));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(lastOnMain, static_cast<long long>(body.size()));

  // Elsewhere the transfer runs on the thread that asked, as before.
  bool onWorker = false;
  long long lastOnWorker = 0;
  bool workerDone = false;
  std::thread worker([&] { workerDone = download("worker.hex", onWorker, lastOnWorker); });
  worker.join();
  EXPECT_TRUE(workerDone);
  EXPECT_TRUE(onWorker);
  EXPECT_EQ(lastOnWorker, static_cast<long long>(body.size()));
  EXPECT_EQ(ReadWholeFile(docs_.Path() + "main.hex"), body);
}

}  // namespace
}  // namespace digin
