// "Update!": the choices of a run, taken once at its click, handed to the host's update
// service, and the verdict in a dialog made from the run's outcome.
#include "ui/model/MainForm.h"
#include "ui/model/VerdictView.h"

namespace digin {

void TfrmMain::bUpdateClick() {
  TellFollowedModule();
  UpdateModule(TakeUpdateChoices(), [this](const TUpdateOutcome& outcome) {
    const TVerdictView verdict = MakeVerdictView(outcome, !DeviceAttached(), OperationLogPath());
    if (verdict.Kind == TMessageKind::Error) {
      ShowErrorBox(FDisplay, verdict.Caption, verdict.Title, verdict.Info);
    } else {
      ShowMessageBox(FDisplay, verdict.Caption, verdict.Title, verdict.Info);
    }
  });
}

TUpdateJob TfrmMain::TakeUpdateChoices() const {
  const TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
  TUpdateJob job;
  job.Model = db.SelvaronDevice();
  job.DatabaseFolder = db.LocalDatabasePath();
  const bool rundamer = job.Model == TSelvaronDevice::mdRundamer;
  const auto taken = [](const TCheckBox& box) { return box.Visible() && box.IsChecked(); };
  job.Choose(TImageTarget::Controller, cbPicInstall.IsChecked());
  job.Choose(TImageTarget::Dsp, taken(cbDspInstall));
  job.Choose(TImageTarget::Xmos, taken(cbXmosInstall));
  job.Choose(TImageTarget::PwmdacController, rundamer && taken(cbPWMDACPicInstall));
  job.Choose(TImageTarget::PwmdacDsp, rundamer && taken(cbPWMDACDspInstall));

  // A copy of each chosen record (none leaves the default, which has no valid version), and
  // whether it is the remote database's own record.
  // The last copy of the server's index offers only images that are here: none is fetched.
  const bool online = db.RemoteDatabaseAvailable();
  const auto take = [online](const TVersionInfo* chosen, const TVersionInfo& web,
                             TVersionInfo& record, bool& fromRemote) {
    if (chosen) record = *chosen;
    fromRemote = online && chosen == &web;
  };
  bool bundleFromRemote = false;
  take(FUseDiginUpdateInfo, db.WebDiginUpdateInfo(), job.FUseDiginUpdateInfo, bundleFromRemote);
  const TVersionInfo* chosen[] = {FUsePicUpdateInfo, FUseDspUpdateInfo, FUseXmosUpdateInfo,
                                  FUsePWMDACPicUpdateInfo, FUsePWMDACDSPUpdateInfo};
  const TVersionInfo* web[] = {&db.WebPicUpdateInfo(), &db.WebDspUpdateInfo(),
                               &db.WebXmosUpdateInfo(), &db.WebPWMDACPicUpdateInfo(),
                               &db.WebPWMDACDspUpdateInfo()};
  for (const TImageTarget target : kImageTargets) {
    TJobProcessor& p = job[target];
    take(chosen[IndexOf(target)], *web[IndexOf(target)], p.Record, p.FromRemote);
  }
  return job;
}

}  // namespace digin
