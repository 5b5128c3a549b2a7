// The backup that "Update!" makes before its first erase, and the restore of a backup with
// the run's own steps: both on the attached module, from the window's state.
#include "ui/model/MainForm.h"
#include "update/ModuleRestore.h"
#include "update/PwmdacSequence.h"

namespace digin {

bool TfrmMain::BackUpBeforeUpdate(TUpdateContext& Context) {
  TEngineState& s = FEngine;
  const TUpdateJob& job = Context.Job;
  FLastBackupFolder.clear();
  // The PWM DAC board cannot be read back: a run that rewrites only the board has no backup.
  if (!FBackup.Enabled ||
      !(job.FUpdatePicChecked || job.FUpdateDspChecked || job.FUpdateXmosChecked)) {
    return true;
  }
  TBackupRequest request;
  request.DataFolder = FUpdateDatabasePath;
  request.Serial = FAttachedSerial;
  request.Model = ModelName(job.Model);
  request.Controller = job.FUpdatePicChecked;
  request.Dsp = job.FUpdateDspChecked;
  request.Xmos = job.FUpdateXmosChecked;
  request.Settings = FBackup;
  AddLogLine("Backing up the module before the update...");
  std::string error;
  if (BackupModule(Context, request, FLastBackupFolder, error)) return true;
  FLastBackupFolder.clear();
  // A stop is the operator's choice, not a fault of the module.
  const bool stopped = Context.StopRequested();
  AddLogLine(stopped ? "Backup stopped by the operator, nothing was erased"
                     : "Backup FAILED, nothing was erased: " + error);
  s.FLastUpdateResult = ufBackup;
  s.FUpdateActive = false;
  s.ResultText.clear();
  Context.AppendResultText(stopped ? "Backup before the update stopped by the operator"
                                   : "Backup before the update FAILED: " + error);
  return false;
}

bool TfrmMain::RestoreBackup(const std::string& Folder, std::string& Error) {
  const TLongOperation operation(*this, TLongOperationKind::UpdateRun);
  const TUpdateRunEnd runEnd(*this);

  TEngineState& s = FEngine;
  s.ResultText.clear();
  s.FLastUpdateResult = ufNoFailure;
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
  if (manifest.Serial != FAttachedSerial) {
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
  TUpdateContext context(
      FEngine, *this, FTiming,
      RestoreJob(folder, manifest, images, FUpdateFirwmareVersion->SelvaronDevice()));
  RunUpdateSteps(context);
  if (s.FUpdateActive) {
    AddLogLine("Writing the version area back...");
    if (WriteVersionAreaBack(context, folder, manifest)) {
      context.AppendResultText("Version area restored");
    } else {
      s.FUpdateActive = false;
      s.FLastUpdateResult = ufWriteVersion;
      context.AppendResultText("Version area restore FAILED: " + UpdateResultText(ufWriteVersion));
    }
  }
  const bool restored = s.FUpdateActive;
  AddLogLine(restored ? "Restore completed successfully" : "Restore failed");
  if (!restored) Error = "the restore failed: " + UpdateResultText(s.FLastUpdateResult);
  // As after a run's verdict: the countdown loads the versions the module now holds.
  faPosition.Stop();
  FUpdateRunBeforeVerdict = false;
  s.FUpdateActive = false;
  ShowUpdateState(FTiming.CollectDataMsec);
  return restored;
}

}  // namespace digin
