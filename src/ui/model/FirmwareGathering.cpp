// The choices of an update run, taken once at its click, and the gathering of their images:
// each chosen image into the local database folder, downloaded when its record is the remote
// database's own, then read once into the run's job and checked before anything on the
// module is touched.
#include "ui/model/MainForm.h"
#include "update/PreflightCheck.h"

namespace digin {

namespace {

// One target of the run, in the order of gathering, with its log texts.
struct TGatherTarget {
  const TVersionInfo TUpdateJob::*Record;
  bool TUpdateJob::*Checked;
  bool TUpdateJob::*FromRemote;
  TImageTarget Image;
  const char* Name;
  const char* Local;
  const char* Downloaded;
  const char* DownloadFailed;
};

const TGatherTarget kGatherTargets[] = {
    {&TUpdateJob::FUsePicUpdateInfo, &TUpdateJob::FUpdatePicChecked, &TUpdateJob::FPicFromRemote,
     TImageTarget::Controller, "controller", "Using local controller firmware ",
     "Controller firmware ", "Failed download controller firmware "},
    {&TUpdateJob::FUseDspUpdateInfo, &TUpdateJob::FUpdateDspChecked, &TUpdateJob::FDspFromRemote,
     TImageTarget::Dsp, "DSP", "Using local DSP firmware ", "DSP firmware ",
     "Failed download DSP firmware "},
    {&TUpdateJob::FUseXmosUpdateInfo, &TUpdateJob::FUpdateXmosChecked, &TUpdateJob::FXmosFromRemote,
     TImageTarget::Xmos, "XMOS", "Using local Xmos firmware ", "Xmos firmware ",
     "Failed download Xmos firmware "},
    {&TUpdateJob::FUsePWMDACPicUpdateInfo, &TUpdateJob::FUpdatePWMDACPicChecked,
     &TUpdateJob::FPWMDACPicFromRemote, TImageTarget::PwmdacController, "PWMDAC controller",
     "Using local PWMDAC controller firmware ", "PWMDAC controller firmware ",
     "Failed download PWMDAC controller firmware "},
    {&TUpdateJob::FUsePWMDACDSPUpdateInfo, &TUpdateJob::FUpdatePWMDACDspChecked,
     &TUpdateJob::FPWMDACDspFromRemote, TImageTarget::PwmdacDsp, "PWMDAC DSP",
     "Using local PWMDAC DSP firmware ", "PWMDAC DSP firmware ",
     "Failed download PWMDAC DSP firmware "},
};

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

}  // namespace

TUpdateJob TfrmMain::TakeUpdateChoices() const {
  const TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
  TUpdateJob job;
  job.Model = db.SelvaronDevice();
  job.DatabaseFolder = db.LocalDatabasePath();
  const bool rundamer = job.Model == TSelvaronDevice::mdRundamer;
  const auto taken = [](const TCheckBox& box) { return box.Visible() && box.IsChecked(); };
  job.FUpdatePicChecked = cbPicInstall.IsChecked();
  job.FUpdateDspChecked = taken(cbDspInstall);
  job.FUpdateXmosChecked = taken(cbXmosInstall);
  job.FUpdatePWMDACPicChecked = rundamer && taken(cbPWMDACPicInstall);
  job.FUpdatePWMDACDspChecked = rundamer && taken(cbPWMDACDspInstall);

  // A copy of each chosen record (none leaves the default, which has no valid version), and
  // whether it is the remote database's own record.
  const auto take = [](const TVersionInfo* chosen, const TVersionInfo& web, TVersionInfo& record,
                       bool& fromRemote) {
    if (chosen) record = *chosen;
    fromRemote = chosen == &web;
  };
  bool bundleFromRemote = false;
  take(FUseDiginUpdateInfo, db.WebDiginUpdateInfo(), job.FUseDiginUpdateInfo, bundleFromRemote);
  take(FUsePicUpdateInfo, db.WebPicUpdateInfo(), job.FUsePicUpdateInfo, job.FPicFromRemote);
  take(FUseDspUpdateInfo, db.WebDspUpdateInfo(), job.FUseDspUpdateInfo, job.FDspFromRemote);
  take(FUseXmosUpdateInfo, db.WebXmosUpdateInfo(), job.FUseXmosUpdateInfo, job.FXmosFromRemote);
  take(FUsePWMDACPicUpdateInfo, db.WebPWMDACPicUpdateInfo(), job.FUsePWMDACPicUpdateInfo,
       job.FPWMDACPicFromRemote);
  take(FUsePWMDACDSPUpdateInfo, db.WebPWMDACDspUpdateInfo(), job.FUsePWMDACDSPUpdateInfo,
       job.FPWMDACDspFromRemote);
  return job;
}

bool TfrmMain::GatherUpdateFirmware(TUpdateOutcome& Outcome) {
  const TUpdateJob& job = FUpdateJob;
  bool result = true;
  for (const TGatherTarget& target : kGatherTargets) {
    if (!(job.*target.Checked)) continue;
    const TVersionInfo& record = job.*target.Record;
    TFailureDetail detail;
    if (!record.ValidVersion()) {
      AddLogLine(std::string("No ") + target.Name + " firmware available to install");
      detail.Reason = std::string("no ") + target.Name + " firmware available";
      FailProcessor(Outcome, target.Image, ufDownload, TUpdateStep::Gathering, detail);
      result = false;
      continue;
    }
    const std::string file = Quoted(record.FullFilename());
    if (!(job.*target.FromRemote)) {
      AddLogLine(target.Local + file);
    } else if (FUpdateFirwmareVersion->GetUpdate(record)) {
      AddLogLine(target.Downloaded + file + " downloaded");
    } else {
      AddLogLine(target.DownloadFailed + file);
      detail.File = record.FullFilename();
      detail.Reason = "the download failed";
      FailProcessor(Outcome, target.Image, ufDownload, TUpdateStep::Gathering, detail);
      result = false;
    }
  }
  return result;
}

bool TfrmMain::ReadUpdateImages(TUpdateOutcome& Outcome) {
  TUpdateJob& job = FUpdateJob;
  job.Images = {};
  bool refused = false;
  bool missing = false;
  for (const TGatherTarget& target : kGatherTargets) {
    if (!(job.*target.Checked)) continue;
    auto image = std::make_shared<TFirmwareImage>();
    const std::string file = (job.*target.Record).FullFilename();
    const TPreflightResult check = ReadCheckedImage(job.DatabaseFolder, file, target.Image, *image);
    if (check.Ok) {
      job.Images[IndexOf(target.Image)] = std::move(image);
      continue;
    }
    AddLogLine(std::string("The ") + target.Name + " firmware cannot be used: " + check.Reason);
    TFailureDetail detail;
    detail.File = file;
    detail.Line = check.Line;
    detail.Reason = check.Reason;
    // An image that is there but cannot be programmed is refused; a missing one is a gap in
    // the database, as a failed download is.
    FailProcessor(Outcome, target.Image, check.Missing ? ufDownload : ufImageCheck,
                  check.Missing ? TUpdateStep::Gathering : TUpdateStep::ImageCheck, detail);
    (check.Missing ? missing : refused) = true;
  }
  if (!refused && !missing) return true;
  // A refused image says more than a missing one: the run's failure is the refusal.
  const TUpdateResult code = refused ? ufImageCheck : ufDownload;
  for (const TProcessorOutcome& p : Outcome.Processors) {
    if (p.State == TProcessorState::Failed && p.Code == code) {
      Outcome.Code = code;
      Outcome.FailedStep = p.Step;
      Outcome.Detail = p.Detail;
      break;
    }
  }
  job.Images = {};
  return false;
}

}  // namespace digin
