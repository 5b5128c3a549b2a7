// The window's side of the update run behind "Update!" and of a restore: the choices taken at
// the click, gathering, the run (src/update) on the attached module with the window as its
// host, and the verdict in the log and a dialog, both made from the run's outcome. A run is a
// long operation: nothing closes the window or pulls the database away meanwhile.
#include <algorithm>

#include "driver/DeviceCommands.h"
#include "driver/KorvelUSBDriver.h"
#include "platform/MainThread.h"
#include "ui/model/MainForm.h"
#include "update/ModuleRestore.h"
#include "update/UpdateHistory.h"

namespace digin {

TfrmMain::TUpdateRunEnd::~TUpdateRunEnd() {
  FForm.FUpdateRunBeforeVerdict = false;
  FForm.FEngine.FUpdateActive = false;
  FForm.FUpdateStarted = false;
  FForm.RefreshUpdateButton();
}

void TfrmMain::bUpdateClick() {
  UpdateModule(TakeUpdateChoices(), [this](const TUpdateOutcome& outcome) {
    ShowMessageBox(FDisplay, "Information", "Firmware update", VerdictText(outcome));
  });
}

TUpdateOutcome TfrmMain::UpdateModule(TUpdateJob Job,
                                      const std::function<void(const TUpdateOutcome&)>& Verdict) {
  const TLongOperation operation(*this, TLongOperationKind::UpdateRun);
  const TUpdateRunEnd runEnd(*this);

  TEngineState& s = FEngine;
  s.FUpdateActive = true;
  FUpdateStarted = true;
  FUpdateRunBeforeVerdict = true;
  RefreshUpdateButton();
  s.ResultText.clear();
  s.FLastUpdateResult = ufNoFailure;
  FUpdateJob = std::move(Job);
  FLastBackupFolder.clear();
  const THistoryStart history = StartHistory(FEngine);

  TUpdateOutcome outcome;
  if (!FDeviceAttached) {
    AddLogLine("No module attached");
    TFailureDetail detail;
    detail.Reason = "no module attached";
    outcome = OutcomeBeforeRun(FUpdateJob, {}, ufDownload, TUpdateStep::Gathering, detail);
  } else {
    outcome = ChosenOutcome(FUpdateJob, FAttachedSerial);
  }
  // Every image is in place, read and sound before anything on the module is erased; the
  // run programs the images as they were read here.
  if (FDeviceAttached && GatherUpdateFirmware(outcome) && ReadUpdateImages(outcome)) {
    TUpdateRun run(*this, FEngine, FTiming);
    outcome = run.Update(FUpdateJob, {FUpdateDatabasePath, FBackup});
    FLastBackupFolder = outcome.BackupFolder;
  } else {
    s.FLastUpdateResult = outcome.Code;
    s.FUpdateActive = false;
    s.ResultText = UpdateResultText(outcome.Code);
    outcome.Succeeded = false;
    outcome.ResultText = s.ResultText;
  }
  FUpdateJob.ReleaseImages();
  outcome.SignaturesChecked = FUpdateFirwmareVersion->SignaturesRequired();
  FLastOutcome = outcome;
  EndUpdateRun(outcome);
  if (!outcome.Serial.empty())
    AppendHistory(FUpdateDatabasePath,
                  HistoryRecordOf(outcome, THistoryKind::Update, FSelvaronDevice, history), *this);
  if (Verdict) Verdict(outcome);
  return outcome;
}

void TfrmMain::EndUpdateRun(const TUpdateOutcome& Outcome) {
  TEngineState& s = FEngine;
  // A countdown the run left running ends loading nothing; the verdict's own loads the
  // module's versions.
  faPosition.Stop();
  FUpdateRunBeforeVerdict = false;
  if (Outcome.Succeeded) {
    s.FUpdateActive = false;
    ShowUpdateState(FTiming.CollectDataMsec);
    AddLogLine("Update completed successfully");
  } else {
    s.FUpdateActive = false;
    AddLogLine("Update failed");
    ShowUpdateState(FTiming.CollectDataMsec);
  }
}

bool TfrmMain::RestoreBackup(const std::string& Folder, std::string& Error) {
  const TLongOperation operation(*this, TLongOperationKind::UpdateRun);
  const TUpdateRunEnd runEnd(*this);

  TEngineState& s = FEngine;
  s.ResultText.clear();
  s.FLastUpdateResult = ufNoFailure;
  FLastOutcome.reset();
  const std::string folder = Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
  if (!FDeviceAttached) {
    Error = "no module attached";
    return false;
  }
  TBackupManifest manifest;
  TImageSet images;
  if (!OpenBackup(folder, manifest, images, Error)) {
    AddLogLine("Restore refused: " + Error);
    return false;
  }
  if (manifest.Serial != ManifestSerial(FAttachedSerial)) {
    Error =
        "the backup is of module " + manifest.Serial + ", not of the attached " + FAttachedSerial;
    AddLogLine("Restore refused: " + Error);
    return false;
  }

  AddLogLine("Restoring the backup " + folder + "...");
  s.FUpdateActive = true;
  FUpdateStarted = true;
  FUpdateRunBeforeVerdict = true;
  RefreshUpdateButton();
  const THistoryStart history = StartHistory(FEngine);
  TUpdateRun run(*this, FEngine, FTiming);
  FLastOutcome =
      run.Restore(RestoreJob(folder, manifest, images, FUpdateFirwmareVersion->SelvaronDevice()),
                  folder, manifest);
  const bool restored = FLastOutcome->Succeeded;
  AddLogLine(restored ? "Restore completed successfully" : "Restore failed");
  AppendHistory(FUpdateDatabasePath,
                HistoryRecordOf(*FLastOutcome, THistoryKind::Restore, FSelvaronDevice, history),
                *this);
  if (!restored) Error = "the restore failed: " + UpdateResultText(s.FLastUpdateResult);
  // As after a run's verdict: the countdown loads the versions the module now holds.
  faPosition.Stop();
  FUpdateRunBeforeVerdict = false;
  s.FUpdateActive = false;
  ShowUpdateState(FTiming.CollectDataMsec);
  return restored;
}

// --- the run's host ---

bool TfrmMain::WaitForAttach(std::uint64_t AttachesBefore, std::uint32_t WaitMsec) {
  return PumpUntil([&] { return FAttachCount > AttachesBefore && FDeviceAttached; }, WaitMsec);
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

void TfrmMain::ShowRunChoices(const TUpdateJob& Job) {
  cbDspInstall.SetIsChecked(Job.FUpdateDspChecked());
  cbXmosInstall.SetIsChecked(Job.FUpdateXmosChecked());
}

}  // namespace digin
