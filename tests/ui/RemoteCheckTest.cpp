// The remote check runs as a long operation while the window pumps: it shows that it is
// checking, a close request stops it and closes the window once it has returned, and an
// attach meanwhile waits until it has ended.
#include <gtest/gtest.h>

#include "WindowFixture.h"
#include "support/SilentServer.h"

namespace digin::test {
namespace {

class RemoteCheckTest : public WindowTest {
 protected:
  // The update server accepts and never answers; whatever the test does runs from the main
  // thread's queue once the first check holds its connection.
  void Hang(std::function<void()> duringFirstCheck) {
    Server = std::make_unique<TSilentServer>([this, during = std::move(duringFirstCheck)] {
      if (++AcceptsSeen == 1) PostToMainThread(during);
    });
    ASSERT_NE(Server->Port(), 0);
    Settings.UpdateServerAddress = Server->BaseUrl();
  }
  std::atomic<int> AcceptsSeen{0};
  std::unique_ptr<TSilentServer> Server;
};

TEST_F(RemoteCheckTest, ACloseRequestStopsAHangingCheckAndClosesTheWindow) {
  Settings.ConnectTimeoutMs = 30000;  // only the stop ends the check within the wait
  std::string labelDuring;
  std::optional<bool> closeDuring;
  bool exitTaken = false;
  Hang([&] {
    labelDuring = Form->LblOriginFirmwareUpdate.Text();
    closeDuring = Form->CloseQuery();
    exitTaken = Form->miExit.Click();  // asked twice: one stop, one close
  });
  Start();
  Library->Plug(Module());
  ASSERT_TRUE(PumpUntil([&] { return Display.CloseRequests > 0; }, 10000));
  EXPECT_EQ(labelDuring, "checking the update server...");
  EXPECT_EQ(closeDuring, false);
  EXPECT_TRUE(exitTaken);
  EXPECT_FALSE(Form->LongOperationRunning());
  Settle();
  EXPECT_EQ(Display.CloseRequests, 1);
  EXPECT_EQ(Count("Stopping the transfer: the window closes once it has ended"), 1u);
  EXPECT_EQ(Count("Please wait"), 0u);
  EXPECT_TRUE(Diagnostics.Contains("stopped on the operator's request"));
}

TEST_F(RemoteCheckTest, AnAttachDuringTheCheckIsHandledAfterIt) {
  Settings.ConnectTimeoutMs = 500;  // each check ends by itself
  WriteLocalIndex(TOffer{});
  WriteLocalIndex(TOffer{}, "Pelto");
  std::optional<TSelvaronDevice> modelDuring;
  int acceptsDuring = 0;
  Hang([&] {
    Form->DeviceAttachDetach(saAttached, "Selvaron DIGIN", "DGN10001");  // a Pelto
    modelDuring = Form->Database().SelvaronDevice();
    acceptsDuring = AcceptsSeen;
  });
  Start();
  Library->Plug(Module());
  ASSERT_TRUE(PumpUntil([&] { return AcceptsSeen >= 2 && !Form->LongOperationRunning(); }, 10000));
  Settle();
  // Neither the database's model nor a second check changed under the first one.
  EXPECT_EQ(modelDuring, TSelvaronDevice::mdRundamer);
  EXPECT_EQ(acceptsDuring, 1);
  EXPECT_EQ(Form->Database().SelvaronDevice(), TSelvaronDevice::mdPelto);
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "local database (working offline)");
  EXPECT_EQ(Count("Firmware versions loaded:"), 1u);  // one load, after the checks
  EXPECT_EQ(Display.CloseRequests, 0);
}

}  // namespace
}  // namespace digin::test
