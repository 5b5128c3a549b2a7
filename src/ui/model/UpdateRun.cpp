// The update run behind "Update!": gathering, the controller in its bootloader, then DSP and
// XMOS, the bundle version, the PWM DAC board, and the verdict in the log and a dialog. One
// set of choices, taken at the click, drives the whole run; it is a long operation, so
// nothing closes the window or pulls the database away meanwhile.
#include <algorithm>

#include "driver/DeviceCommands.h"
#include "driver/KorvelUSBDriver.h"
#include "platform/MainThread.h"
#include "ui/model/MainForm.h"
#include "update/ModuleSequences.h"
#include "update/PwmdacSequence.h"
#include "update/VersionAreaAccess.h"

namespace digin {

namespace {
constexpr char kCarriageReturn = '\r';
constexpr const char* kControllerFailed = "Controller firmare update FAILED: ";
}  // namespace

TfrmMain::TUpdateRunEnd::~TUpdateRunEnd() {
  FForm.FUpdateRunBeforeVerdict = false;
  FForm.FEngine.FUpdateActive = false;
  FForm.FUpdateStarted = false;
  FForm.RefreshUpdateButton();
}

void TfrmMain::bUpdateClick() {
  const TLongOperation operation(*this, TLongOperationKind::UpdateRun);
  const TUpdateRunEnd runEnd(*this);

  TEngineState& s = FEngine;
  s.FUpdateActive = true;
  FUpdateStarted = true;
  FUpdateRunBeforeVerdict = true;
  RefreshUpdateButton();
  s.ResultText.clear();
  s.FLastUpdateResult = ufNoFailure;
  FUpdateJob = TakeUpdateChoices();

  bool ready = FDeviceAttached;
  if (!ready) AddLogLine("No module attached");
  // Every image is in place, read and sound before anything on the module is erased; the
  // run programs the images as they were read here.
  TUpdateResult failure = ufDownload;
  ready = ready && GatherUpdateFirmware() && ReadUpdateImages(failure);
  if (ready) {
    TUpdateContext context(FEngine, *this, FTiming, FUpdateJob);
    // What the run will rewrite is kept first; without it nothing is erased.
    if (BackUpBeforeUpdate(context)) RunUpdateSteps(context);
  } else {
    s.FLastUpdateResult = failure;
    s.FUpdateActive = false;
    s.ResultText = UpdateResultText(failure);
  }
  FUpdateJob.Images = {};
  ShowUpdateVerdict();
}

void TfrmMain::RunUpdateSteps(TUpdateContext& Context) {
  TEngineState& s = FEngine;
  const TUpdateJob& job = Context.Job;
  if (!FBootloaderAttached) {
    WaitForDevice(usInitUpdate, false, FTiming.PrepareUpdateMsec);
  }

  // The attaches counted before the restart that follows the controller: the reboot wait
  // below ends on the next one only.
  std::optional<std::uint64_t> attachesBeforeRestart;
  if (job.FUpdatePicChecked && StartControllerBootloader(Context)) {
    s.FUpdateActive = UpdateController(Context);
    attachesBeforeRestart = FAttachCount;
    SwitchToApplication();
    s.ResultText.clear();
    if (s.FUpdateActive) {
      Context.AppendResultText("Controller firmware updated to: " +
                               job.FUsePicUpdateInfo.VersionStr());
      FApplicationPresent = true;
    } else {
      Context.AppendResultText(kControllerFailed + UpdateResultText(s.FLastUpdateResult));
      FApplicationPresent = false;
    }
    AddLogLine(s.ResultText);
  }

  cbDspInstall.SetIsChecked(job.FUpdateDspChecked);
  cbXmosInstall.SetIsChecked(job.FUpdateXmosChecked);

  const bool processorChosen =
      job.FUpdatePicChecked || job.FUpdateDspChecked || job.FUpdateXmosChecked;
  const bool bundleWrite = processorChosen && job.FUseDiginUpdateInfo.ValidVersion();
  if (job.FUpdatePicChecked && s.FUpdateActive) {
    if (job.FUpdateDspChecked || job.FUpdateXmosChecked) {
      WaitForDevice(usDeviceBoot, FTiming.WaitsEndOnReattach, FTiming.DeviceRebootMsec,
                    attachesBeforeRestart);
    } else {
      // What follows (the bundle version, the board, a restore's version area) needs the
      // module back in its application: a module slow to come back must not fail it.
      WaitForDevice(usDeviceBoot, true, FTiming.DeviceRebootMsec, attachesBeforeRestart);
    }
  }

  if (s.FUpdateActive && job.FUpdateDspChecked) {
    s.FUpdateActive = UpdateDsp(Context);
    Context.AppendResultText(
        s.FUpdateActive ? "DSP firmware updated to: " + job.FUseDspUpdateInfo.VersionStr()
                        : "DSP firmware update FAILED: " + UpdateResultText(s.FLastUpdateResult));
  }
  if (s.FUpdateActive && job.FUpdateXmosChecked) {
    s.FUpdateActive = UpdateXmos(Context);
    Context.AppendResultText(
        s.FUpdateActive ? "XMOS firmware updated to: " + job.FUseXmosUpdateInfo.VersionStr()
                        : "XMOS firmware update FAILED: " + UpdateResultText(s.FLastUpdateResult));
  }

  if (s.FUpdateActive && bundleWrite) {
    if (WriteBundleVersion(Context, job.FUseDiginUpdateInfo, false)) {
      if (job.FUpdateDspChecked || job.FUpdateXmosChecked) {
        AddLogLine("Resetting device...");
        const std::uint64_t attaches = FAttachCount;
        SwitchToApplication();
        WaitForDevice(usDeviceBoot, true, FTiming.DeviceRebootMsec, attaches);
      }
      AddLogLine("Bundleversion update complete");
    } else {
      // A module whose processors are new but whose bundle version is not has not been
      // updated: the comparison would offer the same bundle again.
      AddLogLine("Failed to write update bundle version");
      s.FLastUpdateResult = ufWriteVersion;
      s.FUpdateActive = false;
      Context.AppendResultText("Update bundle version write FAILED: " +
                               UpdateResultText(ufWriteVersion));
    }
  }

  UpdatePwmdac(Context);
}

bool TfrmMain::StartControllerBootloader(TUpdateContext& Context) {
  TEngineState& s = FEngine;
  bool running = false;
  bool answered = false;
  if (FBootloaderAttached) {
    running = BootloaderReported(answered);
  } else {
    FDeviceAttached = false;
    SwitchToBootloader();
    AddLogLine("Bootloader booting...");
    const std::uint32_t step = std::max<std::uint32_t>(FTiming.AttachPollMsec, 1);
    for (std::uint32_t waited = 0; !FDeviceAttached && waited <= FTiming.BootloaderAttachMsec;
         waited += step) {
      PumpUntil([this] { return FDeviceAttached; }, step);
    }
    if (FDeviceAttached) {
      AddLogLine("Device restarted, fetching info...");
      running = BootloaderReported(answered);
      FDeviceAttached = answered;
    }
  }
  if (running) return true;

  s.FUpdateActive = false;
  AddLogLine("Failed to start bootloader...");
  s.FLastUpdateResult = ufBootloaderSwitch;
  // A module that is there is not shown as gone because the switch failed.
  FDeviceAttached = FKorvelUSBDriver->DeviceAttached();
  s.ResultText.clear();
  Context.AppendResultText(kControllerFailed + UpdateResultText(ufBootloaderSwitch));
  return false;
}

bool TfrmMain::BootloaderReported(bool& Answered) {
  const std::uint64_t reportsBefore = FDeviceInfoReports;
  std::string resultStr;
  Answered = UsbDeviceInfo(resultStr);
  if (!Answered) return false;
  // The answer reaches the window as a status report through the main thread's queue.
  const bool reported =
      PumpUntil([&] { return FDeviceInfoReports != reportsBefore; }, FTiming.Usb.DeviceInfoMsec);
  return reported && FBootloaderAttached;
}

void TfrmMain::ShowUpdateVerdict() {
  TEngineState& s = FEngine;
  // A countdown the run left running ends loading nothing; the verdict's own loads the
  // module's versions.
  faPosition.Stop();
  FUpdateRunBeforeVerdict = false;
  const std::string title = "Firmware update";
  if (s.FUpdateActive) {
    s.FUpdateActive = false;
    ShowUpdateState(FTiming.CollectDataMsec);
    AddLogLine("Update completed successfully");
    ShowMessageBox(
        FDisplay, "Information", title,
        "The update completed successfully" + std::string(1, kCarriageReturn) + s.ResultText);
  } else {
    AddLogLine("Update failed");
    ShowUpdateState(FTiming.CollectDataMsec);
    ShowMessageBox(
        FDisplay, "Information", title,
        "The update FAILED. Check log!" + std::string(1, kCarriageReturn) + s.ResultText);
  }
}

}  // namespace digin
