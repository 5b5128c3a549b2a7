// The update run behind "Update!" as the window shows it: the status line's texts during the
// run, no dialog while it runs, the Install boxes that a run takes at its click and leaves
// afterwards, and the verdict dialog's exact text. The run itself is the host's
// (tests/host/UpdateRunTest).
#include <gtest/gtest.h>

#include "UpdateRunFixture.h"

namespace digin::test {
namespace {

const std::string kSuccess = "Information | Firmware update | The update completed successfully\r";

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

// The comparison chooses all five when every version on the module is older; after the run
// nothing is left to install.
TEST_F(UpdateRunTest, AFullUpdateTakesTheBoxesTheComparisonCheckedAndLeavesNoneChecked) {
  const TOffer offer = NewOffer();
  WriteDatabase(offer, SmallImages());
  StartForUpdate();
  Plug();
  for (const TCheckBox* box : Boxes()) EXPECT_TRUE(box->IsChecked());
  RunUpdate();

  EXPECT_EQ(Verdict(), kSuccess +
                           "Controller firmware updated to: C002.01.000\r"
                           "DSP firmware updated to: D002.01.000\r"
                           "XMOS firmware updated to: X002.01.000\r"
                           "PWMDAC controller firmware updated to: P002.01.000\r"
                           "PWMDAC DSP firmware updated to: W002.01.000");
  AwaitVersionLoad();
  EXPECT_EQ(Form->Engine().FDeviceDiginUpdateInfo.ShortVersion(),
            Form->FUseDiginUpdateInfo->ShortVersion());
  for (const TCheckBox* box : Boxes()) EXPECT_FALSE(box->IsChecked());
}

}  // namespace
}  // namespace digin::test
