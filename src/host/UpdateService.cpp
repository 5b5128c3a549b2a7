// The update service: the run behind "Update!" and the restore of a backup, on the attached
// module with the host as the run's host, the verdict's log line and the history, both made
// from the run's outcome. A run is a long operation: nothing pulls the module or the database
// away meanwhile.
#include <algorithm>

#include "driver/DeviceCommands.h"
#include "driver/KorvelUSBDriver.h"
#include "host/ModuleHost.h"
#include "platform/DataFolderLock.h"
#include "platform/MainThread.h"
#include "platform/Text.h"
#include "update/BackupChoice.h"
#include "update/ModuleRestore.h"
#include "update/UpdateHistory.h"
#include "update/WrittenVersions.h"

namespace digin {

TModuleHost::TUpdateRunEnd::~TUpdateRunEnd() {
  FHost.FUpdateRunBeforeVerdict = false;
  FHost.FEngine.FUpdateActive = false;
  FHost.FUpdateStarted = false;
  FHost.FRestartExpected = false;
  FHost.Tell([](THostObserver& o) { o.RunChanged(); });
}

void TModuleHost::FailBeforeRun(TUpdateOutcome& Outcome) {
  TEngineState& s = FEngine;
  s.FLastUpdateResult = Outcome.Code;
  s.FUpdateActive = false;
  s.ResultText = UpdateResultText(Outcome.Code);
  Outcome.Succeeded = false;
  Outcome.ResultText = s.ResultText;
}

TUpdateOutcome TModuleHost::UpdateModule(
    TUpdateJob Job, const std::function<void(const TUpdateOutcome&)>& Verdict) {
  const TLongOperation operation(*this, TLongOperationKind::UpdateRun);
  const TUpdateRunEnd runEnd(*this);

  TEngineState& s = FEngine;
  s.FUpdateActive = true;
  FUpdateStarted = true;
  FUpdateRunBeforeVerdict = true;
  Tell([](THostObserver& o) { o.RunChanged(); });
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
    FailBeforeRun(outcome);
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

void TModuleHost::FinalVersionLoad(TUpdateOutcome& Outcome) {
  TEngineState& s = FEngine;
  // A countdown the run left running ends loading nothing; this one gives the module its
  // time after the run's last restart, as before any version load.
  FCountdown.Stop();
  s.FUpdateActive = false;
  FUpdateState = usUpdateActive;
  ShowUpdateState(FTiming.CollectDataMsec);
  PumpFor(FTiming.CollectDataMsec);
  FCountdown.Stop();
  const TVersionReads reads = LoadVersionsNow();
  ConfirmWrittenVersions(Outcome, FUpdateJob, s, reads);
  s.ResultText = Outcome.ResultText;
  if (Outcome.FailedStep == TUpdateStep::FinalLoad) s.FLastUpdateResult = Outcome.Code;
}

void TModuleHost::EndUpdateRun(const TUpdateOutcome& Outcome, bool Loaded) {
  TEngineState& s = FEngine;
  FCountdown.Stop();
  FUpdateRunBeforeVerdict = false;
  s.FUpdateActive = false;
  AddLogLine(Outcome.Succeeded ? "Update completed successfully" : "Update failed");
  // The final load has shown what the module holds; a run that never reached it loads them
  // once the countdown has ended.
  if (!Loaded) ShowUpdateState(FTiming.CollectDataMsec);
}

bool TModuleHost::RefuseRestore(std::string& Error, std::string Reason) {
  Error = std::move(Reason);
  AddLogLine("Restore refused: " + Error);
  return false;
}

bool TModuleHost::RestoreBackup(const std::string& Folder, std::string& Error) {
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
    return RefuseRestore(
        Error, "the folder " + PrintableText(folder) +
                   " is not one of the module's own backups in " +
                   PrintableText(ModuleBackupsFolder(FUpdateDatabasePath, FAttachedSerial)) +
                   ": restoring from elsewhere needs super-user mode");
  }
  // The whole restore holds the data folder: another process's pruning must not remove the
  // backup between its check and its last image.
  TDataFolderWait wait;
  wait.StopRequested = [this] { return StopRequested(); };
  wait.Say = [this](const std::string& text) { AddLogLine(text); };
  const TDataFolderLock folderLock(FUpdateDatabasePath, wait);
  if (!folderLock.Held()) return RefuseRestore(Error, folderLock.Error());
  TBackupManifest manifest;
  TImageSet images;
  std::string versionArea;
  std::string openError;
  if (!OpenBackup(folder, manifest, images, versionArea, openError))
    return RefuseRestore(Error, openError);
  if (manifest.Serial != ManifestSerial(FAttachedSerial)) {
    return RefuseRestore(Error, "the backup is of module " + PrintableText(manifest.Serial) +
                                    ", not of the attached " + FAttachedSerial);
  }

  AddLogLine("Restoring the backup " + PrintableText(folder) + "...");
  s.FUpdateActive = true;
  FUpdateStarted = true;
  FUpdateRunBeforeVerdict = true;
  Tell([](THostObserver& o) { o.RunChanged(); });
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
  FCountdown.Stop();
  FUpdateRunBeforeVerdict = false;
  s.FUpdateActive = false;
  ShowUpdateState(FTiming.CollectDataMsec);
  return restored;
}

}  // namespace digin
