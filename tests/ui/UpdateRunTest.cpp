// The update run behind "Update!" against the simulated module: what each kind of run logs,
// waits for, sends and leaves on the module, and the final dialog's exact text.
#include <gtest/gtest.h>

#include "UpdateRunFixture.h"
#include "support/ExpectedLogs.h"
#include "update/WrittenVersions.h"

namespace digin::test {
namespace {

const std::string kSuccess = "Information | Firmware update | The update completed successfully\r";
const std::string kFailure = "Error | Firmware update | The update FAILED. Check log!\r";

// What a DSP-only run on a running application logs, from gathering to the verdict.
const std::vector<std::string> kDspRunLines = {
    "Using local DSP firmware \"DIGIN DSP D002.01.000.hex\"",
    "Erase DSP firmware...",
    "DSP Erase complete (%d msec)",
    "Programming DSP...",
    "Programming complete (%d msec)",
    "Verify DSP firmware...",
    "DSP Verify OK, writing version info...",
    "DSP firware update complete with no errors",
    "Resetting device...",
    "Bundleversion update complete",
    "Update completed successfully",
};

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(UpdateRunTest, DspOnlyOnARunningApplicationWaitsProgramsWritesTheBundleAndRestarts) {
  TOffer offer;  // the module's versions, but for the DSP and the bundle
  offer.Bundle = "B002.01.000";
  offer.Dsp = "D002.01.000";
  WriteDatabase(offer, SmallImages());
  Timing.PrepareUpdateMsec = 50;  // long enough for the status line to be seen
  StartForUpdate();
  Plug();
  Choose(false, true, false);  // the newer bundle checks XMOS too; the operator unchecks it
  const std::uint64_t attaches = Form->AttachCount();
  RunUpdate();

  EXPECT_EQ(Verdict(), kSuccess + "DSP firmware updated to: D002.01.000");
  EXPECT_EQ(RunLines(), kDspRunLines);
  EXPECT_TRUE(Contains(StatusTexts, "prepare update..."));
  EXPECT_TRUE(SentSinceClick(dcSwitchToBootloader).empty());
  // The restart is the run's last change, and the run waited until the module was back;
  // its final load alone follows.
  ASSERT_EQ(SentSinceClick(dcResetDevice).size(), 1u);
  EXPECT_TRUE(NothingWrittenAfterTheLastRestart());
  EXPECT_EQ(LoadsBeforeVerdict(), 1u);
  EXPECT_EQ(Form->AttachCount(), attaches + 1);
  EXPECT_TRUE(Form->DeviceAttached());

  AwaitVersionLoad();
  EXPECT_TRUE(ModuleHolds(kFlash, SmallImages().Dsp));
  EXPECT_EQ(Form->Engine().FDeviceDspUpdateInfo.VersionStr(), "D002.01.000");
  EXPECT_EQ(Form->Engine().FDeviceDiginUpdateInfo.VersionStr(), "B002.01.000");
  EXPECT_EQ(Form->Engine().FDeviceXmosUpdateInfo.VersionStr(), "X001.00.000");
  EXPECT_EQ(Form->Engine().FDevicePicUpdateInfo.VersionStr(), "C001.00.000");
}

// A modal dialog's loop would hold the run's pumping wait: during the run nothing that opens
// one can be used, the close box says in the window why it waits, and the run goes on as
// without the requests. Afterwards every control is as before.
TEST_F(UpdateRunTest, NoDialogOpensDuringARunAndTheRunGoesOnUnchanged) {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  offer.Dsp = "D002.01.000";
  offer.BundleInfoTitle = "Bundle 2.01";
  offer.BundleInfo = {"Line one"};
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  Plug();
  Choose(false, true, false);
  TMenuItem* const opensDialog[] = {&Form->miImport,
                                    &Form->miSaveLog,
                                    &Form->miSync,
                                    &Form->miExportControllerFirmware,
                                    &Form->miExportDspFirmware,
                                    &Form->miExportXmosFirmware,
                                    &Form->miSwitchToBootloader,
                                    &Form->miSwitchToApplication,
                                    &Form->miUseDelay,
                                    &Form->miHelp,
                                    &Form->miLogLocation,
                                    &Form->miAbout,
                                    &Form->bInfoUpdate};
  const auto usable = [&] {
    std::vector<bool> out;
    for (const TMenuItem* item : opensDialog) out.push_back(item->IsEnabled());
    return out;
  };
  const std::vector<bool> before = usable();
  for (const TMenuItem* item : {&Form->miImport, &Form->miSaveLog, &Form->miAbout,
                                &Form->miExportDspFirmware, &Form->bInfoUpdate})
    ASSERT_TRUE(item->IsEnabled()) << item->Text();
  ASSERT_FALSE(Form->lblNotice.Visible());

  // Once the run erases, every request of the operator at once.
  std::vector<std::string> taken;
  bool asked = false, closeDuring = true, noticeDuring = false;
  DuringRun = [&] {
    const auto& lines = Form->mmLog.Lines();
    if (asked || lines.empty() || lines.back() != "Erase DSP firmware...") return;
    asked = true;
    for (TMenuItem* item : opensDialog)
      if (item->Click()) taken.push_back(item->Text());
    closeDuring = Form->CloseQuery();
    noticeDuring = Form->lblNotice.Visible() && Form->lblNotice.Text() == kCloseWaitsNotice;
  };
  RunUpdate();
  DuringRun = nullptr;

  ASSERT_TRUE(asked) << "the run never began to erase";
  EXPECT_EQ(taken, std::vector<std::string>{});
  EXPECT_FALSE(closeDuring);
  EXPECT_TRUE(noticeDuring);
  // Only the verdict's dialog; nothing else was opened or asked for.
  EXPECT_EQ(Display.Dialogs.size(), DialogsAtClick + 1);
  EXPECT_TRUE(Display.FileDialogs.empty());
  EXPECT_TRUE(Display.AboutShown.empty());
  EXPECT_TRUE(Display.Opened.empty());
  EXPECT_EQ(Display.CloseRequests, 0);
  EXPECT_EQ(Verdict(), kSuccess + "DSP firmware updated to: D002.01.000");
  // The lines of the same run without them, and the refused close's.
  std::vector<std::string> expected = kDspRunLines;
  expected.insert(expected.begin() + 2,
                  "Please wait until the current operation has ended before closing");
  EXPECT_EQ(RunLines(), expected);
  EXPECT_TRUE(SentSinceClick(dcSwitchToBootloader).empty());
  EXPECT_EQ(SentSinceClick(dcResetDevice).size(), 1u);

  Settle();
  EXPECT_EQ(usable(), before);
  EXPECT_FALSE(Form->lblNotice.Visible());
  EXPECT_TRUE(Form->CloseQuery());
}

TEST_F(UpdateRunTest, ControllerOnAModuleInItsBootloaderNeedsNoSwitchAndNoInitialWait) {
  TOffer offer;
  offer.Controller = "C002.01.000";
  WriteDatabase(offer, SmallImages());
  Timing.PrepareUpdateMsec = 50;
  StartForUpdate();
  TSimModuleConfig config = Module();
  config.StartInBootloader = true;
  // Slow to come back after its restart: the bundle version waits for it.
  config.Timing.Reattach = TSimDuration{300};
  Plug(config);
  // The status report of the version load reaches the window through the queue.
  ASSERT_TRUE(PumpUntil([&] { return Form->BootloaderAttached(); }, 5000));
  Settle();
  Choose(true, false, false);
  RunUpdate();

  EXPECT_EQ(Verdict(), kSuccess + "Controller firmware updated to: C002.01.000");
  const std::vector<std::string> expected = {
      "Using local controller firmware \"DIGIN PIC C002.01.000.hex\"",
      "Bootable application firmware found",  // the status report that lets the run go on
      "Erase application...",
      "Erase complete (%d msec)",
      "Programming controller...",
      "Programming complete (%d msec)",
      "Verify ...",
      "Verify OK, signing application...",
      "Application written successfully, writing version info...",
      "Version update completed successfully",
      "Controller firmware updated to: C002.01.000",
      "Bundleversion update complete",
      "Update completed successfully",
  };
  EXPECT_EQ(RunLines(), expected);
  EXPECT_FALSE(Contains(StatusTexts, "prepare update..."));
  EXPECT_TRUE(SentSinceClick(dcSwitchToBootloader).empty());
  ASSERT_GT(Library->Sent.size(), SentAtClick);
  EXPECT_EQ(Library->Sent[SentAtClick].Code(), dcDeviceInfo);  // asked first, then erased
  EXPECT_EQ(SentSinceClick(dcDeviceInfo).size(), 2u);          // and by the final load
  EXPECT_TRUE(ModuleHolds(kController, SmallImages().Controller));
  EXPECT_FALSE(Sim().BootloaderRunning());  // restarted into the new application
  EXPECT_EQ(Record(kControllerRecordOffset), RecordBytes("C002.01.000", "DIGIN PIC"));
  EXPECT_TRUE(Contains(StatusTexts, "device reboot..."));
}

TEST_F(UpdateRunTest, ControllerIsWrittenOnlyWhenAStatusReportSaysTheBootloaderRuns) {
  struct TCase {
    const char* Name;
    std::optional<TArmedFault> Fault;
    bool ShowBootloaderWhileTheApplicationRuns;
    std::vector<std::string> Lines;
  };
  const std::vector<std::string> switching = {"Application active, switching to bootloader...",
                                              "Bootloader booting..."};
  const TCase cases[] = {
      {"the module does not come back after the switch",
       Silent(At(dcSwitchToBootloader)),
       false,
       {switching[0], switching[1], "Failed to start bootloader...", "Update failed"}},
      {"the module comes back but does not answer the device information",
       Silent(At(dcDeviceInfo)),
       false,
       {switching[0], switching[1], "Device restarted, fetching info...",
        "Failed to start bootloader...", "Update failed"}},
      {"the window took the module for its bootloader, but its application answers",
       std::nullopt,
       true,
       {"Failed to start bootloader...", "Update failed"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TearDown();
    SetUp();
    Timing.BootloaderAttachMsec = 200;
    Timing.Usb.SwitchToBootloaderWaitMsec = 200;
    Timing.Usb.DeviceInfoMsec = 200;
    WriteDatabase(NewOffer(), SmallImages());
    StartForUpdate();
    Plug();
    // The load's own status report first, so that it cannot overwrite the one below.
    ASSERT_TRUE(
        PumpUntil([&] { return Form->lblDeviceStatus.Text() == "application running"; }, 5000));
    if (c.ShowBootloaderWhileTheApplicationRuns) {
      TDeviceStatusReport report;
      report.Groups.back().Flag = 1;
      report.ApplicationPresent = 1;
      Form->DeviceDataReceived(dcDeviceInfo, &report);
      ASSERT_TRUE(Form->BootloaderAttached());
    }
    Choose(true, true, false);
    Library->Fault = c.Fault;
    RunUpdate();

    EXPECT_EQ(Verdict(), kFailure + "Controller firmare update FAILED: bootloader failure");
    const std::vector<std::string> lines = RunLines();
    ASSERT_GE(lines.size(), c.Lines.size());
    EXPECT_EQ(std::vector(lines.end() - c.Lines.size(), lines.end()), c.Lines);
    EXPECT_EQ(Form->Engine().FLastUpdateResult, ufBootloaderSwitch);
    EXPECT_TRUE(SentSinceClick(dcEraseApplication).empty());
    EXPECT_TRUE(SentSinceClick(dcWriteMemory).empty());
    EXPECT_TRUE(SentSinceClick(dcEraseFlashRegion).empty());
    // A module that is there is shown as there.
    EXPECT_TRUE(Form->DeviceAttached());
    EXPECT_EQ(Record(kControllerRecordOffset), RecordBytes("C001.00.000", "DIGIN PIC"));
  }
}

TEST_F(UpdateRunTest, AFailedControllerStillRestartsTheModuleAndSkipsTheRest) {
  Timing.Usb.EraseApplicationMsec = 200;
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  TSimModuleConfig config = Module();
  config.Faults.EraseApplicationFails = true;
  Plug(config);
  Choose(true, true, true, true, true);
  RunUpdate();

  EXPECT_EQ(Verdict(), kFailure + "Controller firmare update FAILED: erase failure");
  const std::vector<std::string> lines = RunLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"Erase application...",
                                      "Controller firmare update FAILED: erase failure",
                                      "Update failed"}));
  // The restart follows the failed erase; nothing is sent to the DSP, XMOS or the board.
  const auto erases = SentSinceClick(dcEraseApplication);
  ASSERT_EQ(erases.size(), 1u);
  EXPECT_EQ(Library->Sent.back().Code(), dcResetDevice);
  EXPECT_TRUE(SentSinceClick(dcEraseFlashRegion).empty());
  EXPECT_TRUE(SentSinceClick(dcPwmdacRelay).empty());
  EXPECT_EQ(Form->Engine().FLastUpdateResult, ufErase);
  EXPECT_FALSE(Sim().BootloaderRunning());
  EXPECT_EQ(Record(kDspRecordOffset), RecordBytes("D001.00.000", "DIGIN DSP"));
}

TEST_F(UpdateRunTest, ControllerAndDspEachAddTheirLineToTheDialog) {
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  Plug();
  Choose(true, true, false);
  RunUpdate();

  EXPECT_EQ(Verdict(), kSuccess +
                           "Controller firmware updated to: C002.01.000\r"
                           "DSP firmware updated to: D002.01.000");
  // Only the controller's line is logged.
  EXPECT_TRUE(RunLogged("Controller firmware updated to: C002.01.000"));
  EXPECT_FALSE(RunLogged("DSP firmware updated to: D002.01.000"));
  AwaitVersionLoad();
  EXPECT_EQ(Form->Engine().FDevicePicUpdateInfo.VersionStr(), "C002.01.000");
  EXPECT_EQ(Form->Engine().FDeviceDspUpdateInfo.VersionStr(), "D002.01.000");
  // The XMOS is older than the offered bundle's: the bundle stays as it was.
  EXPECT_EQ(Form->Engine().FDeviceDiginUpdateInfo.VersionStr(), "B001.00.000");
  EXPECT_EQ(Form->Engine().FDeviceXmosUpdateInfo.VersionStr(), "X001.00.000");
}

// A bundle names every processor's version: a super-user run of the controller alone leaves
// the module's bundle as it was while its DSP is older than the bundle's; the run that brings
// the last processor to the bundle's versions writes it.
TEST_F(UpdateRunTest, TheBundleIsWrittenOnlyOnceEveryProcessorHoldsItsVersions) {
  TOffer offer;
  offer.Bundle = "B001.02.000";
  offer.Controller = "C001.02.000";
  offer.Dsp = "D001.02.000";
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  Plug();
  struct TRunCase {
    bool Controller, Dsp;
    std::string Verdict;
    std::string BundleLine;
    std::string Bundle;  // the module's bundle afterwards
  };
  const TRunCase runs[] = {
      {true, false, kSuccess + "Controller firmware updated to: C001.02.000",
       std::string(kBundleHeldBackLine) + "the DSP holds D001.00.000, the database offers "
                                          "D001.02.000",
       "B001.00.000"},
      {false, true, kSuccess + "DSP firmware updated to: D001.02.000",
       "Bundleversion update complete", "B001.02.000"},
  };
  for (const TRunCase& run : runs) {
    SCOPED_TRACE(run.Verdict);
    Choose(run.Controller, run.Dsp, false);
    RunUpdate();
    EXPECT_EQ(Verdict(), run.Verdict);
    EXPECT_TRUE(Contains(RunLines(), run.BundleLine));
    AwaitVersionLoad();
    EXPECT_EQ(Form->Engine().FDeviceDiginUpdateInfo.VersionStr(), run.Bundle);
  }
}

TEST_F(UpdateRunTest, NothingChosenButANewerBundleWritesNothingAndSucceeds) {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  Plug();
  Choose(false, false, false);
  RunUpdate();

  EXPECT_EQ(Verdict(), kSuccess);
  EXPECT_EQ(RunLines(), std::vector<std::string>{"Update completed successfully"});
  EXPECT_TRUE(SentSinceClick(dcWriteMemory).empty());
  EXPECT_TRUE(SentSinceClick(dcResetDevice).empty());
  AwaitVersionLoad();
  EXPECT_EQ(Form->Engine().FDeviceDiginUpdateInfo.VersionStr(), "B001.00.000");
}

TEST_F(UpdateRunTest, APeltoTakesNoBoardChoicesWhateverItsBoxesShow) {
  WriteDatabase(NewOffer(), SmallImages(), "Pelto");
  StartForUpdate();
  Plug(Module("DGN10001"));
  ASSERT_EQ(Form->DeviceModel(), TSelvaronDevice::mdPelto);
  Choose(false, true, false);
  // Boxes that a Pelto never shows, forced visible and checked.
  for (TCheckBox* box : {&Form->cbPWMDACPicInstall, &Form->cbPWMDACDspInstall}) {
    box->OnChange = nullptr;
    box->SetVisible(true);
    box->SetIsChecked(true);
  }
  RunUpdate();

  EXPECT_EQ(Verdict(), kSuccess + "DSP firmware updated to: D002.01.000");
  for (const std::string& line : RunLines()) EXPECT_EQ(line.find("PWMDAC"), std::string::npos);
  EXPECT_TRUE(SentSinceClick(dcPwmdacRelay).empty());
}

// What happens during the run changes what the display shows, not what the run programs.
TEST_F(UpdateRunTest, TheChoicesOfTheClickHoldForTheWholeRun) {
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  Plug();
  Choose(false, true, true, true, false);
  bool changed = false;
  std::optional<TSelvaronDevice> databaseModel;
  PostToMainThread([&] {
    // At the run's first wait: another model attaches, and the operator unchecks boxes.
    Form->DeviceAttachDetach(saAttached, "Selvaron DIGIN", "DGN10001");
    changed = Form->cbXmosInstall.Press() && Form->cbPWMDACPicInstall.Press();
    databaseModel = Form->Database().SelvaronDevice();
  });
  RunUpdate();

  ASSERT_TRUE(changed);
  EXPECT_EQ(Verdict(), kSuccess +
                           "DSP firmware updated to: D002.01.000\r"
                           "XMOS firmware updated to: X002.01.000\r"
                           "PWMDAC controller firmware updated to: P002.01.000");
  // The countdowns of the attaches during the run loaded nothing: the final load alone.
  EXPECT_EQ(LoadsBeforeVerdict(), 1u);
  EXPECT_TRUE(ModuleHolds(kFlash, SmallImages().Xmos));
  EXPECT_TRUE(BoardHolds(kPwmdacSpaceController, SmallImages().PwmdacController));
  EXPECT_EQ(BoardVersion(kPwmdacControllerVersionAddress), "P002.01.000");
  // The database kept the run's model; the module's own re-attach made it a Rundamer again.
  EXPECT_EQ(databaseModel, TSelvaronDevice::mdRundamer);
  Settle();
  EXPECT_EQ(Form->Database().SelvaronDevice(), TSelvaronDevice::mdRundamer);
}

TEST_F(UpdateRunTest, AFullUpdateOfARundamerLeavesEveryMemoryAndRecordNew) {
  constexpr std::size_t kKiB = 1024;
  TRunImages images;
  images.Controller = {{0x1000, SignedPage(12 * kKiB, 0x31)}, {0x8000, Pattern(2 * kKiB, 0x5A)}};
  images.Dsp = {{0x10000, Pattern(448 * kKiB, 0x22)}};  // the DSP's whole range
  images.Xmos = {{0x0000, Pattern(32 * kKiB, 0x44)}};
  images.PwmdacController = {{0x0000, Pattern(kKiB, 0x11)}};
  images.PwmdacDsp = {{0x18000, Pattern(2 * kKiB, 0x66)}};
  const TOffer offer = NewOffer();
  WriteDatabase(offer, images);
  StartForUpdate();
  Plug();
  // The comparison chose all five: every version on the module is older.
  for (const TCheckBox* box : {&Form->cbPicInstall, &Form->cbDspInstall, &Form->cbXmosInstall,
                               &Form->cbPWMDACPicInstall, &Form->cbPWMDACDspInstall}) {
    EXPECT_TRUE(box->IsChecked());
  }
  RunUpdate();

  EXPECT_EQ(Verdict(), kSuccess +
                           "Controller firmware updated to: C002.01.000\r"
                           "DSP firmware updated to: D002.01.000\r"
                           "XMOS firmware updated to: X002.01.000\r"
                           "PWMDAC controller firmware updated to: P002.01.000\r"
                           "PWMDAC DSP firmware updated to: W002.01.000");
  std::vector<std::string> expected = {
      "Using local controller firmware \"DIGIN PIC C002.01.000.hex\"",
      "Using local DSP firmware \"DIGIN DSP D002.01.000.hex\"",
      "Using local Xmos firmware \"DIGIN XMOS X002.01.000.hex\"",
      "Using local PWMDAC controller firmware \"PWMDACPIC P002.01.000.hex\"",
      "Using local PWMDAC DSP firmware \"PWMDACDSP W002.01.000.hex\"",
      "Application active, switching to bootloader...",
      "Bootloader booting...",
      "Device restarted, fetching info...",
      "Bootable application firmware found",
      "Erase application...",
      "Erase complete (%d msec)",
      "Programming controller...",
      "Programming complete (%d msec)",
      "Verify ...",
      "Verify OK, signing application...",
      "Application written successfully, writing version info...",
      "Version update completed successfully",
      "Controller firmware updated to: C002.01.000",
      "Erase DSP firmware...",
      "DSP Erase complete (%d msec)",
      "Programming DSP...",
      "Programming complete (%d msec)",
      "Verify DSP firmware...",
      "DSP Verify OK, writing version info...",
      "DSP firware update complete with no errors",
      "Erase XMOS firmware...",
      "XMOS Erase complete (%d msec)",
      "Programming XMOS...",
      "Programming complete (%d msec)",
      "Verify XMOS firmware...",
      "XMOS Verify OK, writing version info...",
      "XMOS firware update complete with no errors",
      "Resetting device...",
      "Bundleversion update complete",
  };
  const std::vector<std::string> board = test::PwmdacUpdateLog();
  expected.insert(expected.end(), board.begin(), board.end());
  expected.push_back("Update completed successfully");
  EXPECT_EQ(RunLines(), expected);
  // No countdown loaded the versions during the run: the run's own device information and
  // the final load's only.
  EXPECT_EQ(LoadsSince(LinesAtClick), 1u);
  EXPECT_EQ(SentSinceClick(dcDeviceInfo).size(), 2u);

  // Every memory as its image has it, read in the simulator.
  EXPECT_TRUE(ModuleHolds(kController, images.Controller));
  EXPECT_TRUE(ModuleHolds(kFlash, images.Dsp));
  EXPECT_TRUE(ModuleHolds(kFlash, images.Xmos));
  EXPECT_TRUE(BoardHolds(kPwmdacSpaceController, images.PwmdacController));
  EXPECT_TRUE(BoardHolds(kPwmdacSpaceDsp, images.PwmdacDsp));
  EXPECT_TRUE(Sim().ApplicationPresent());
  EXPECT_FALSE(Sim().BootloaderRunning());
  // Every version record, in the simulator and as the window reads it afterwards.
  EXPECT_EQ(Record(kControllerRecordOffset), RecordBytes(offer.Controller, "DIGIN PIC"));
  EXPECT_EQ(Record(kDspRecordOffset), RecordBytes(offer.Dsp, "DIGIN DSP"));
  EXPECT_EQ(Record(kXmosRecordOffset), RecordBytes(offer.Xmos, "DIGIN XMOS"));
  EXPECT_EQ(BoardVersion(kPwmdacControllerVersionAddress), offer.PwmdacController);
  EXPECT_EQ(BoardVersion(kPwmdacDspVersionAddress), offer.PwmdacDsp);
  AwaitVersionLoad();
  const TEngineState& s = Form->Engine();
  EXPECT_EQ(s.FDeviceDiginUpdateInfo.VersionStr(), offer.Bundle);
  EXPECT_EQ(s.FDeviceDiginUpdateInfo.ShortVersion(), Form->FUseDiginUpdateInfo->ShortVersion());
  EXPECT_EQ(s.FDevicePicUpdateInfo.VersionStr(), offer.Controller);
  EXPECT_EQ(s.FDeviceDspUpdateInfo.VersionStr(), offer.Dsp);
  EXPECT_EQ(s.FDeviceXmosUpdateInfo.VersionStr(), offer.Xmos);
  EXPECT_EQ(s.FDevicePWMDACPicUpdateInfo.VersionStr(), offer.PwmdacController);
  EXPECT_EQ(s.FDevicePWMDACDSPUpdateInfo.VersionStr(), offer.PwmdacDsp);
  // Nothing is left to install.
  EXPECT_FALSE(Form->cbPicInstall.IsChecked() || Form->cbDspInstall.IsChecked() ||
               Form->cbXmosInstall.IsChecked() || Form->cbPWMDACPicInstall.IsChecked() ||
               Form->cbPWMDACDspInstall.IsChecked());
}

// A module with another serial number comes back after the controller's restart (a tray on a
// bench, a swapped cable): the run ends there, says so with both serial numbers, and not one
// command that changes a module reaches the other one.
TEST_F(UpdateRunTest, AnotherModuleAfterTheRestartEndsTheRunWithoutTouchingIt) {
  WriteDatabase(NewOffer(), SmallImages());
  StartForUpdate();
  Plug();
  Choose(true, true, true, true, true);
  TSimModuleConfig other = Module();
  other.SerialNumber = "DGN20009";
  // The first module goes at its restart and stays away; the other one is plugged in.
  Library->Fault = Unplugged(At(dcResetDevice));
  bool swapped = false;
  DuringRun = [&] {
    if (swapped || Library->FaultHit == 0 || Form->DeviceAttached()) return;
    swapped = true;
    Library->PlugAnother(other);
  };
  RunUpdate();
  DuringRun = nullptr;
  ASSERT_TRUE(swapped);

  const std::string what =
      "module DGN20009 came back in place of DGN20001, which the update began with";
  EXPECT_EQ(Verdict(),
            kFailure + "Controller firmware updated to: C002.01.000\rUpdate ended: " + what);
  const std::vector<std::string> lines = RunLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Another " + what + ": the update ends without touching it"),
            1);
  ASSERT_TRUE(Form->LastOutcome());
  const TUpdateOutcome& outcome = *Form->LastOutcome();
  EXPECT_EQ(outcome.Code, ufOtherModule);
  EXPECT_EQ(outcome.FailedStep, TUpdateStep::Restart);
  EXPECT_EQ(outcome.Serial, "DGN20001");
  EXPECT_EQ(outcome.OtherSerial, "DGN20009");
  EXPECT_EQ(outcome.Processor(TImageTarget::Controller).State, TProcessorState::Updated);
  for (const TImageTarget left : {TImageTarget::Dsp, TImageTarget::Xmos,
                                  TImageTarget::PwmdacController, TImageTarget::PwmdacDsp}) {
    EXPECT_EQ(outcome.Processor(left).State, TProcessorState::Chosen);
  }

  // Everything after the restart reached the other module (the first one is gone): only
  // questions, nothing that erases, writes, signs, restarts or programs its board.
  AwaitVersionLoad();
  ASSERT_GT(Library->Sent.size(), Library->FaultHit);
  for (std::size_t i = Library->FaultHit; i < Library->Sent.size(); ++i) {
    const TSentReport& report = Library->Sent[i];
    SCOPED_TRACE(i);
    const bool question =
        report.Code() == dcDeviceInfo || report.Code() == dcReadMemory ||
        (report.Code() == dcPwmdacRelay &&
         (report.SubCommand() == psQuery || report.SubCommand() == psFrontTransmission));
    EXPECT_TRUE(question) << "code " << int(report.Code()) << " sub " << int(report.SubCommand());
  }
  EXPECT_EQ(Library->Module(1)->CommandCount(), Library->Sent.size() - Library->FaultHit);
}

}  // namespace
}  // namespace digin::test
