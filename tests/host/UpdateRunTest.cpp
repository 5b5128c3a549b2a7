// The update run of the module host against the simulated module, without a window: what each
// kind of run logs, waits for, sends and leaves on the module, and its verdict's exact text.
#include <gtest/gtest.h>

#include <algorithm>

#include "HostRunFixture.h"
#include "support/ExpectedLogs.h"
#include "update/UpdateOutcome.h"
#include "update/WrittenVersions.h"

namespace digin::test {
namespace {

const std::string kSuccess = "The update completed successfully\r";
const std::string kFailure = "The update FAILED. Check log!\r";

TEST_F(HostRunTest, ControllerIsWrittenOnlyWhenAStatusReportSaysTheBootloaderRuns) {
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
      {"the host took the module for its bootloader, but its application answers",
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
    Start();
    Plug();
    // The load's own status report first, so that it cannot overwrite the one below.
    ASSERT_TRUE(PumpUntil(
        [&] {
          const auto& e = Recorder.Events;
          return std::find(e.begin(), e.end(), "application") != e.end();
        },
        5000));
    if (c.ShowBootloaderWhileTheApplicationRuns) {
      TDeviceStatusReport report;
      report.Groups.back().Flag = 1;
      report.ApplicationPresent = 1;
      Host->DeviceDataReceived(dcDeviceInfo, &report);
      ASSERT_TRUE(Host->BootloaderAttached());
    }
    Library->Fault = c.Fault;
    const TUpdateOutcome outcome = RunUpdate(Job({TImageTarget::Controller, TImageTarget::Dsp}));

    EXPECT_EQ(VerdictText(outcome),
              kFailure + "Controller firmare update FAILED: bootloader failure");
    const std::vector<std::string> lines = RunLines();
    ASSERT_GE(lines.size(), c.Lines.size());
    EXPECT_EQ(std::vector(lines.end() - c.Lines.size(), lines.end()), c.Lines);
    EXPECT_EQ(Host->Engine().FLastUpdateResult, ufBootloaderSwitch);
    EXPECT_TRUE(SentSinceClick(dcEraseApplication).empty());
    EXPECT_TRUE(SentSinceClick(dcWriteMemory).empty());
    EXPECT_TRUE(SentSinceClick(dcEraseFlashRegion).empty());
    // A module that is there is shown as there.
    EXPECT_TRUE(Host->DeviceAttached());
    EXPECT_EQ(Record(kControllerRecordOffset), RecordBytes("C001.00.000", "DIGIN PIC"));
  }
}

TEST_F(HostRunTest, AFailedControllerStillRestartsTheModuleAndSkipsTheRest) {
  Timing.Usb.EraseApplicationMsec = 200;
  WriteDatabase(NewOffer(), SmallImages());
  Start();
  TSimModuleConfig config = Module();
  config.Faults.EraseApplicationFails = true;
  Plug(config);
  const TUpdateOutcome outcome = RunUpdate(AllProcessors());

  EXPECT_EQ(VerdictText(outcome), kFailure + "Controller firmare update FAILED: erase failure");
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
  EXPECT_EQ(Host->Engine().FLastUpdateResult, ufErase);
  EXPECT_FALSE(Sim().BootloaderRunning());
  EXPECT_EQ(Record(kDspRecordOffset), RecordBytes("D001.00.000", "DIGIN DSP"));
}

TEST_F(HostRunTest, ControllerAndDspEachAddTheirLineToTheDialog) {
  WriteDatabase(NewOffer(), SmallImages());
  Start();
  Plug();
  const TUpdateOutcome outcome = RunUpdate(Job({TImageTarget::Controller, TImageTarget::Dsp}));

  EXPECT_EQ(VerdictText(outcome), kSuccess +
                                      "Controller firmware updated to: C002.01.000\r"
                                      "DSP firmware updated to: D002.01.000");
  // Only the controller's line is logged.
  EXPECT_TRUE(RunLogged("Controller firmware updated to: C002.01.000"));
  EXPECT_FALSE(RunLogged("DSP firmware updated to: D002.01.000"));
  AwaitVersionLoad();
  EXPECT_EQ(Host->Engine().FDevicePicUpdateInfo.VersionStr(), "C002.01.000");
  EXPECT_EQ(Host->Engine().FDeviceDspUpdateInfo.VersionStr(), "D002.01.000");
  // The XMOS is older than the offered bundle's: the bundle stays as it was.
  EXPECT_EQ(Host->Engine().FDeviceDiginUpdateInfo.VersionStr(), "B001.00.000");
  EXPECT_EQ(Host->Engine().FDeviceXmosUpdateInfo.VersionStr(), "X001.00.000");
}

// A bundle names every processor's version: a run of the controller alone leaves the module's
// bundle as it was while its DSP is older than the bundle's; the run that brings the last
// processor to the bundle's versions writes it.
TEST_F(HostRunTest, TheBundleIsWrittenOnlyOnceEveryProcessorHoldsItsVersions) {
  TOffer offer;
  offer.Bundle = "B001.02.000";
  offer.Controller = "C001.02.000";
  offer.Dsp = "D001.02.000";
  WriteDatabase(offer, SmallImages());
  Start();
  Plug();
  struct TRunCase {
    TImageTarget Chosen;
    std::string Verdict;
    std::string BundleLine;
    std::string Bundle;  // the module's bundle afterwards
  };
  const TRunCase runs[] = {
      {TImageTarget::Controller, kSuccess + "Controller firmware updated to: C001.02.000",
       std::string(kBundleHeldBackLine) + "the DSP holds D001.00.000, the database offers "
                                          "D001.02.000",
       "B001.00.000"},
      {TImageTarget::Dsp, kSuccess + "DSP firmware updated to: D001.02.000",
       "Bundleversion update complete", "B001.02.000"},
  };
  for (const TRunCase& run : runs) {
    SCOPED_TRACE(run.Verdict);
    const TUpdateOutcome outcome = RunUpdate(Job({run.Chosen}));
    EXPECT_EQ(VerdictText(outcome), run.Verdict);
    const std::vector<std::string> lines = RunLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), run.BundleLine), lines.end()) << run.BundleLine;
    AwaitVersionLoad();
    EXPECT_EQ(Host->Engine().FDeviceDiginUpdateInfo.VersionStr(), run.Bundle);
  }
}

TEST_F(HostRunTest, NothingChosenButANewerBundleWritesNothingAndSucceeds) {
  TOffer offer;
  offer.Bundle = "B002.01.000";
  WriteDatabase(offer, SmallImages());
  Start();
  Plug();
  const TUpdateOutcome outcome = RunUpdate(Job({}));

  EXPECT_EQ(VerdictText(outcome), kSuccess);
  EXPECT_EQ(RunLines(), std::vector<std::string>{"Update completed successfully"});
  EXPECT_TRUE(SentSinceClick(dcWriteMemory).empty());
  EXPECT_TRUE(SentSinceClick(dcResetDevice).empty());
  AwaitVersionLoad();
  EXPECT_EQ(Host->Engine().FDeviceDiginUpdateInfo.VersionStr(), "B001.00.000");
}

TEST_F(HostRunTest, AFullUpdateOfARundamerLeavesEveryMemoryAndRecordNew) {
  constexpr std::size_t kKiB = 1024;
  TRunImages images;
  images.Controller = {{0x1000, SignedPage(12 * kKiB, 0x31)}, {0x8000, Pattern(2 * kKiB, 0x5A)}};
  images.Dsp = {{0x10000, Pattern(448 * kKiB, 0x22)}};  // the DSP's whole range
  images.Xmos = {{0x0000, Pattern(32 * kKiB, 0x44)}};
  images.PwmdacController = {{0x0000, Pattern(kKiB, 0x11)}};
  images.PwmdacDsp = {{0x18000, Pattern(2 * kKiB, 0x66)}};
  const TOffer offer = NewOffer();
  WriteDatabase(offer, images);
  Start();
  Plug();
  const TUpdateOutcome outcome = RunUpdate(AllProcessors());

  EXPECT_EQ(VerdictText(outcome), kSuccess +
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
  const TEngineState& s = Host->Engine();
  EXPECT_EQ(s.FDeviceDiginUpdateInfo.VersionStr(), offer.Bundle);
  EXPECT_EQ(s.FDeviceDiginUpdateInfo.ShortVersion(),
            SelectOffer(Host->Database(), false).Bundle->ShortVersion());
  EXPECT_EQ(s.FDevicePicUpdateInfo.VersionStr(), offer.Controller);
  EXPECT_EQ(s.FDeviceDspUpdateInfo.VersionStr(), offer.Dsp);
  EXPECT_EQ(s.FDeviceXmosUpdateInfo.VersionStr(), offer.Xmos);
  EXPECT_EQ(s.FDevicePWMDACPicUpdateInfo.VersionStr(), offer.PwmdacController);
  EXPECT_EQ(s.FDevicePWMDACDSPUpdateInfo.VersionStr(), offer.PwmdacDsp);
}

// A module with another serial number comes back after the controller's restart (a tray on a
// bench, a swapped cable): the run ends there, says so with both serial numbers, and not one
// command that changes a module reaches the other one.
TEST_F(HostRunTest, AnotherModuleAfterTheRestartEndsTheRunWithoutTouchingIt) {
  WriteDatabase(NewOffer(), SmallImages());
  Start();
  Plug();
  TSimModuleConfig other = Module();
  other.SerialNumber = "DGN20009";
  // The first module goes at its restart and stays away; the other one is plugged in.
  Library->Fault = Unplugged(At(dcResetDevice));
  bool swapped = false;
  Recorder.OnEvent = [&] {
    if (swapped || Library->FaultHit == 0 || Host->DeviceAttached()) return;
    swapped = true;
    Library->PlugAnother(other);
  };
  const TUpdateOutcome outcome = RunUpdate(AllProcessors());
  Recorder.OnEvent = nullptr;
  ASSERT_TRUE(swapped);

  const std::string what =
      "module DGN20009 came back in place of DGN20001, which the update began with";
  EXPECT_EQ(VerdictText(outcome),
            kFailure + "Controller firmware updated to: C002.01.000\rUpdate ended: " + what);
  const std::vector<std::string> lines = RunLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "Another " + what + ": the update ends without touching it"),
            1);
  ASSERT_TRUE(Host->LastOutcome());
  EXPECT_EQ(Host->LastOutcome()->Code, ufOtherModule);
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
