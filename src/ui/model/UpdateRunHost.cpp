// The window's side of the update run behind "Update!" and of a restore: the choices taken at
// the click, gathering, the run (src/update) on the attached module with the window as its
// host, and the verdict in the log and a dialog, both made from the run's outcome. A run is a
// long operation: nothing closes the window or pulls the database away meanwhile.
#include <algorithm>

#include "driver/DeviceCommands.h"
#include "driver/KorvelUSBDriver.h"
#include "platform/DataFolderLock.h"
#include "platform/MainThread.h"
#include "platform/Text.h"
#include "ui/model/MainForm.h"
#include "update/BackupChoice.h"
#include "update/ModuleRestore.h"
#include "update/UpdateHistory.h"
#include "update/WrittenVersions.h"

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
  bool loaded = false;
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
    // A failure needs no confirming; a success is claimed only for what the module shows.
    if (outcome.Succeeded) {
      FinalVersionLoad(outcome);
      loaded = true;
    }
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
  EndUpdateRun(outcome, loaded);
  if (!outcome.Serial.empty())
    AppendHistory(FUpdateDatabasePath,
                  HistoryRecordOf(outcome, THistoryKind::Update, FSelvaronDevice, history), *this);
  if (Verdict) Verdict(outcome);
  return outcome;
}

void TfrmMain::FinalVersionLoad(TUpdateOutcome& Outcome) {
  TEngineState& s = FEngine;
  // A countdown the run left running ends loading nothing; this one gives the module its
  // time after the run's last restart, as before any version load.
  faPosition.Stop();
  s.FUpdateActive = false;
  FUpdateState = usUpdateActive;
  ShowUpdateState(FTiming.CollectDataMsec);
  PumpFor(FTiming.CollectDataMsec);
  faPosition.Stop();
  const TVersionReads reads = LoadVersionsNow();
  ConfirmWrittenVersions(Outcome, FUpdateJob, s, reads);
  s.ResultText = Outcome.ResultText;
  if (Outcome.FailedStep == TUpdateStep::FinalLoad) s.FLastUpdateResult = Outcome.Code;
}

void TfrmMain::EndUpdateRun(const TUpdateOutcome& Outcome, bool Loaded) {
  TEngineState& s = FEngine;
  faPosition.Stop();
  FUpdateRunBeforeVerdict = false;
  s.FUpdateActive = false;
  AddLogLine(Outcome.Succeeded ? "Update completed successfully" : "Update failed");
  // The final load has shown what the module holds; a run that never reached it loads them
  // once the countdown has ended.
  if (!Loaded) ShowUpdateState(FTiming.CollectDataMsec);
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
  // Another folder's images and version area are whatever its owner put there: only the
  // super-user puts such a backup into the module.
  if (!FSuperUserMode && !IsOwnBackupFolder(FUpdateDatabasePath, FAttachedSerial, folder)) {
    Error = "the folder " + PrintableText(folder) + " is not one of the module's own backups in " +
            PrintableText(ModuleBackupsFolder(FUpdateDatabasePath, FAttachedSerial)) +
            ": restoring from elsewhere needs super-user mode";
    AddLogLine("Restore refused: " + Error);
    return false;
  }
  // The whole restore holds the data folder: another process's pruning must not remove the
  // backup between its check and its last image.
  TDataFolderWait wait;
  wait.StopRequested = [this] { return StopRequested(); };
  wait.Say = [this](const std::string& text) { AddLogLine(text); };
  const TDataFolderLock folderLock(FUpdateDatabasePath, wait);
  if (!folderLock.Held()) {
    Error = folderLock.Error();
    AddLogLine("Restore refused: " + Error);
    return false;
  }
  TBackupManifest manifest;
  TImageSet images;
  std::string versionArea;
  if (!OpenBackup(folder, manifest, images, versionArea, Error)) {
    AddLogLine("Restore refused: " + Error);
    return false;
  }
  if (manifest.Serial != ManifestSerial(FAttachedSerial)) {
    Error = "the backup is of module " + PrintableText(manifest.Serial) + ", not of the attached " +
            FAttachedSerial;
    AddLogLine("Restore refused: " + Error);
    return false;
  }

  AddLogLine("Restoring the backup " + PrintableText(folder) + "...");
  s.FUpdateActive = true;
  FUpdateStarted = true;
  FUpdateRunBeforeVerdict = true;
  RefreshUpdateButton();
  const THistoryStart history = StartHistory(FEngine);
  TUpdateRun run(*this, FEngine, FTiming);
  FLastOutcome =
      run.Restore(RestoreJob(folder, manifest, images, FUpdateFirwmareVersion->SelvaronDevice()),
                  manifest, versionArea);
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
