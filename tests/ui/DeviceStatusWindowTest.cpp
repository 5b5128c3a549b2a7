// The window follows the module as the host tells it: the display name, status reports and
// the switch between the module's modes, the countdown's bar and the wait's status line. What
// the host follows without a window is tests/host/DeviceStatusTest's.
#include <gtest/gtest.h>

#include "WindowFixture.h"
#include "platform/Stopwatch.h"

namespace digin::test {
namespace {

TEST_F(WindowTest, DisplayNameAndModelFollowTheAttachEvent) {
  struct TCase {
    std::string Name, Serial;
    TSelvaronDevice Model;
    std::string Connected, Caption;
    bool Application;
  };
  const TCase cases[] = {
      {"Selvaron DIGIN", "DGN2", TSelvaronDevice::mdRundamer, "Selvaron DIGIN [DGN2] connected",
       "Update Selvaron DIGIN [DGN2]", true},
      {"Selvaron DIGIN", "DG2", TSelvaronDevice::mdPelto, "Selvaron Pelto DIGIN [DG2] connected",
       "Update Selvaron Pelto DIGIN [DG2]", true},
      {"SELVARON digin", "", TSelvaronDevice::mdPelto, "SELVARON Pelto digin connected",
       "Update SELVARON Pelto digin", true},
      {"Other DIGIN", "DGN10001", TSelvaronDevice::mdPelto, "Other DIGIN [DGN10001] connected",
       "Update Other DIGIN [DGN10001]", true},
      {"Selvaron DIGIN BootLoader", "DGN10001", TSelvaronDevice::mdPelto,
       "Selvaron Pelto DIGIN BootLoader [DGN10001] connected",
       "Update Selvaron Pelto DIGIN [DGN10001]", false},
      {"Selvaron DIGIN Bootloader", "DGN20001", TSelvaronDevice::mdRundamer,
       "Selvaron DIGIN Bootloader [DGN20001] connected", "Update Selvaron DIGIN [DGN20001]", false},
  };
  Start();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name + " / " + c.Serial);
    Form->DeviceAttachDetach(saAttached, c.Name, c.Serial);
    EXPECT_EQ(Form->DeviceModel(), c.Model);
    EXPECT_EQ(Form->Database().SelvaronDevice(), c.Model);
    EXPECT_EQ(Count(c.Connected), 1u);
    EXPECT_EQ(Form->gbLog.Text(), c.Caption);
    EXPECT_EQ(Form->LblAttachedPWMDACPIC.Visible(), c.Model == TSelvaronDevice::mdRundamer);
    // A Pelto running its application has one too: its controller is not reflashed each time.
    EXPECT_EQ(Form->ApplicationPresent(), c.Application);
    Form->DeviceAttachDetach(saDetached, c.Name, c.Serial);
    Settle();
  }
}

TEST_F(WindowTest, StatusReportsShowWhatRunsOnTheModule) {
  Start();
  TSimModuleConfig bare = Module();
  bare.StartInBootloader = true;
  bare.ApplicationPresent = false;
  Plug(bare);
  EXPECT_TRUE(Form->BootloaderAttached());
  EXPECT_EQ(Form->lblDeviceStatus.Text(), "bootloader running (v2.5)");
  EXPECT_FALSE(Form->bSwitchToApplication.Visible());
  EXPECT_EQ(Count("No application firmware found"), 1u);
  EXPECT_FALSE(Form->ApplicationPresent());
  EXPECT_EQ(Form->gbAttachedDevice.Text(), "Selvaron DIGIN Bootloader firmware versions");

  TSimModuleConfig withApplication = Module();
  withApplication.StartInBootloader = true;
  Plug(withApplication);
  EXPECT_TRUE(Form->bSwitchToApplication.Visible());
  EXPECT_GE(Count("Bootable application firmware found"), 1u);
  EXPECT_TRUE(Form->ApplicationPresent());

  // Reports of another kind, or without data, change nothing.
  Form->DeviceDataReceived(dcReadMemory, nullptr);
  Form->DeviceDataReceived(dcDeviceInfo, nullptr);
  EXPECT_TRUE(Form->BootloaderAttached());

  // The switch button restarts the module into its application.
  ASSERT_TRUE(Form->bSwitchToApplication.Click());
  ASSERT_TRUE(PumpUntil(
      [&] {
        return !Form->BootloaderAttached() && Form->DeviceAttached() &&
               Form->lblDeviceStatus.Text() == "application running";
      },
      5000));
  EXPECT_FALSE(Form->bSwitchToApplication.Visible());
  EXPECT_EQ(Form->gbAttachedDevice.Text(), "Attached device firmware versions");
}

TEST_F(WindowTest, AnApplicationsAttachEndsTheBootloaderStateWhenItsDetachWasOvertaken) {
  Start();
  TSimModuleConfig inBootloader = Module();
  inBootloader.StartInBootloader = true;
  Plug(inBootloader);
  ASSERT_TRUE(Form->BootloaderAttached());
  // The restart's detach never reached the window: only the application's attach did.
  ASSERT_TRUE(Form->bSwitchToApplication.Visible());
  Form->DeviceAttachDetach(saAttached, "Selvaron DIGIN", "DGN20001");
  EXPECT_FALSE(Form->BootloaderAttached());
  EXPECT_FALSE(Form->bSwitchToApplication.Visible());
}

TEST_F(WindowTest, SwitchItemsActOnlyInTheOtherMode) {
  Start({"super"});
  Plug();
  const std::size_t sent = Library->Sent.size();
  ASSERT_TRUE(Form->miSwitchToApplication.Click());  // the application runs already
  EXPECT_EQ(Library->Sent.size(), sent);
  ASSERT_TRUE(Form->miSwitchToBootloader.Click());
  EXPECT_EQ(Count("Application active, switching to bootloader..."), 1u);
  ASSERT_TRUE(PumpUntil([&] { return Form->BootloaderAttached(); }, 5000));
  Settle();
  const std::size_t inBootloader = Library->Sent.size();
  ASSERT_TRUE(Form->miSwitchToBootloader.Click());
  EXPECT_EQ(Library->Sent.size(), inBootloader);
  EXPECT_EQ(Count("Application active, switching to bootloader..."), 1u);
}

// A long countdown that the test ends by hand.
TEST_F(WindowTest, ANewCountdownEndsTheRunningOneWithItsVersionLoad) {
  Timing.CollectDataMsec = 60000;
  Start();
  Library->Plug(Module());
  ASSERT_TRUE(PumpUntil([&] { return Form->DeviceAttached(); }, 5000));
  Settle();
  EXPECT_TRUE(Form->pbCollectData.Visible());
  EXPECT_EQ(Form->lblDeviceStatus.Text(), "collecting data...");
  EXPECT_EQ(Count("Firmware versions loaded:"), 0u);

  Form->ShowUpdateState(60000);
  EXPECT_EQ(Count("Firmware versions loaded:"), 1u);  // the first countdown's end
  EXPECT_TRUE(Form->pbCollectData.Visible());         // the new one runs
  EXPECT_EQ(Form->lblDeviceStatus.Text(), "collecting data...");

  // Zero: ends at once (the running one first, then its own end).
  Form->ShowUpdateState(0);
  EXPECT_EQ(Count("Firmware versions loaded:"), 3u);
  EXPECT_FALSE(Form->pbCollectData.Visible());
}

TEST_F(WindowTest, WaitForDeviceEndsOnlyOnAnAttachAfterTheGivenCount) {
  Start();
  Plug();
  // Still attached from before: without a new attach the wait runs its whole length.
  const std::uint64_t before = Form->AttachCount();
  TStopwatch stopwatch;
  Form->WaitForDevice(usDeviceBoot, true, 300, before);
  EXPECT_GE(stopwatch.ElapsedMilliseconds(), 300);
  EXPECT_EQ(Form->UpdateState(), usUpdateActive);

  // A re-attach ends it early, and the status line showed the wait's text meanwhile.
  std::vector<std::string> statusTexts;
  PostToMainThread([&] {
    statusTexts.push_back(Form->lblDeviceStatus.Text());
    Library->Unplug();
    Library->Replug();
  });
  TStopwatch early;
  Form->WaitForDevice(usDeviceBoot, true, 10000, Form->AttachCount());
  EXPECT_GT(Form->AttachCount(), before);
  EXPECT_LT(early.ElapsedMilliseconds(), 10000);
  EXPECT_EQ(statusTexts, std::vector<std::string>{"device reboot..."});
  Settle();
}

// What the window shows of an attached module and after its detach.
TEST_F(WindowTest, AnAttachAndItsDetachShowInTheWindow) {
  WriteLocalIndex(TOffer{});
  Start();
  Plug();
  EXPECT_EQ(Form->lblDeviceStatus.Text(), "application running");
  EXPECT_EQ(Form->gbLog.Text(), "Update Selvaron DIGIN [DGN20001]");
  EXPECT_EQ(Form->gbAttachedDevice.Text(), "Attached device firmware versions");
  EXPECT_TRUE(Form->LblRemotePWMDACdsp.Visible());
  EXPECT_TRUE(Form->miExportXmosFirmware.IsEnabled());
  EXPECT_FALSE(Form->pbCollectData.Visible());
  EXPECT_EQ(Form->LblOriginFirmwareUpdate.Text(), "local database (working offline)");
  EXPECT_EQ(Form->LblAttachedController.Text(), "C001.00.000");
  EXPECT_EQ(Form->LblAttachedController.Color(), kColorLimeGreen);
  EXPECT_EQ(Form->cbPicInstall.Text(), "No update needed");
  EXPECT_FALSE(Form->bUpdate.IsEnabled());

  Library->Unplug();
  ASSERT_TRUE(PumpUntil([&] { return !Form->DeviceAttached(); }, 5000));
  EXPECT_EQ(Form->lblDeviceStatus.Text(), "no device attached");
  EXPECT_EQ(Form->gbLog.Text(), "Update");
  EXPECT_FALSE(Form->miExportXmosFirmware.IsEnabled());
  EXPECT_FALSE(Form->cbPicInstall.Visible());
  EXPECT_EQ(Form->LblAttachedController.Text(), "...");
  EXPECT_EQ(Form->LblAttachedController.Color(), kColorWhite);
  EXPECT_EQ(Form->LblRemoteDbController.Text(), "...");
}

}  // namespace
}  // namespace digin::test
