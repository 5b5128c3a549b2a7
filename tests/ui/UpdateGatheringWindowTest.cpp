// The window while a run gathers its firmware from the update server: it shows where the offer
// comes from, and its close box is still refused during the downloads. The gathering itself is
// the host's (tests/host/UpdateGatheringTest).
#include <gtest/gtest.h>

#include <memory>

#include "UpdateRunFixture.h"
#include "host/ServedDatabase.h"

namespace digin::test {
namespace {

const std::string kSuccess = "Information | Firmware update | The update completed successfully\r";

TEST_F(UpdateRunTest, DuringTheRunsDownloadsTheCloseIsStillRefused) {
  TTempFolder folder;
  const TCertificate certificate = MakeCertificate(folder.Path(), "server");
  TTestServer server(certificate);
  Settings.UpdateServerAddress = server.BaseUrl();
  Settings.CaBundle = certificate.CertFile;
  ServeNewOffer(server);
  StartForUpdate();
  Plug();
  ASSERT_EQ(Form->LblOriginFirmwareUpdate.Text(), "remote Korvel database (working online)");
  Choose(true, false, false);
  // Nothing pumps before the gathering: the first pass is the controller image's download.
  std::optional<bool> closeDuring;
  std::size_t downloadedBefore = 1;
  PostToMainThread([&] {
    downloadedBefore = Count("downloaded");
    closeDuring = Form->CloseQuery();
  });
  RunUpdate();
  EXPECT_EQ(downloadedBefore, 0u);
  EXPECT_EQ(closeDuring, false);
  EXPECT_EQ(Count("Please wait until the current operation has ended before closing"), 1u);
  EXPECT_EQ(Display.CloseRequests, 0);
  EXPECT_EQ(Verdict(), kSuccess + "Controller firmware updated to: C002.01.000");
}

}  // namespace
}  // namespace digin::test
