// The window follows the module: attach and detach, the model, status reports, the countdown,
// the wait for the module and the version load.
#include <gtest/gtest.h>

#include "WindowFixture.h"
#include "platform/Stopwatch.h"

namespace digin::test {
namespace {

// One plug and unplug cycle: the attach must fill the log, captions, version labels and menu
// items, and the detach must take each checked one back.
TEST_F(WindowTest, AttachLoadsAndLogsTheModulesVersions) {
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  const std::vector<std::string> expected = {
      "Selvaron DIGIN [DGN20001] connected",
      "Firmware versions loaded:",
      "- Bundle version: B001.00.000",
      "- Controller version: C001.00.000",
      "- DSP version: D001.00.000",
      "- XMOS version: X001.00.000",
      "- PWMDAC Controller version: P001.00.000",
      "- PWMDAC DSP version: W001.00.000",
  };
  // Compares the whole log, so an extra, missing or reordered line fails; it has to run before the
  // unplug adds its own line.
  EXPECT_EQ(Lines(), expected);
  // The serial number decides here: DGN20001 gives mdRundamer, while the same product name with
  // DG2 gives mdPelto.
  EXPECT_EQ(Form->DeviceModel(), TSelvaronDevice::mdRundamer);
  EXPECT_EQ(Form->lblDeviceStatus.Text(), "application running");
  EXPECT_EQ(Form->gbLog.Text(), "Update Selvaron DIGIN [DGN20001]");
  EXPECT_EQ(Form->gbAttachedDevice.Text(), "Attached device firmware versions");
  EXPECT_TRUE(Form->LblRemotePWMDACdsp.Visible());
  EXPECT_TRUE(Form->miExportXmosFirmware.IsEnabled());
  // A hidden bar means the countdown has ended, and with it came the version load that the labels
  // below rely on.
  EXPECT_FALSE(Form->pbCollectData.Visible());
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "local database (working offline)");
  EXPECT_EQ(Form->LblAttachedController.Text(), "C001.00.000");
  EXPECT_EQ(Form->LblAttachedController.Color(), kColorLimeGreen);
  EXPECT_EQ(Form->cbPicInstall.Text(), "No update needed");
  EXPECT_FALSE(Form->bUpdate.IsEnabled());

  Library->Unplug();
  // The detach reaches the window only while events are pumped; without this wait the checks below
  // could still read the attached state.
  ASSERT_TRUE(PumpUntil([&] { return !Form->DeviceAttached(); }, 5000));
  EXPECT_EQ(Lines().back(), "Selvaron DIGIN [DGN20001] disconnected");
  EXPECT_EQ(Form->lblDeviceStatus.Text(), "no device attached");
  EXPECT_EQ(Form->gbLog.Text(), "Update");
  EXPECT_FALSE(Form->miExportXmosFirmware.IsEnabled());
  EXPECT_FALSE(Form->cbPicInstall.Visible());
  EXPECT_EQ(Form->LblAttachedController.Text(), "...");
  EXPECT_EQ(Form->LblAttachedController.Color(), kColorWhite);
  EXPECT_EQ(Form->LblRemoteDbController.Text(), "...");
  EXPECT_FALSE(Form->BootloaderAttached());
}

}  // namespace
}  // namespace digin::test
