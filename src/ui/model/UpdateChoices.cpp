// "Update!": the choices of a run, taken once at its click, handed to the host's update
// service, and the verdict in a dialog made from the run's outcome.
#include "ui/model/MainForm.h"
#include "ui/model/VerdictView.h"

namespace digin {

void TfrmMain::bUpdateClick() {
  TellFollowedModule();
  UpdateModule(TakeUpdateChoices(), [this](const TUpdateOutcome& outcome) {
    const TVerdictView verdict = MakeVerdictView(
        // A module still re-enumerating after the run's restart is not lost.
        outcome, !DeviceAttached() && !FHost->RestartExpected(), OperationLogPath());
    if (verdict.Kind == TMessageKind::Error) {
      ShowErrorBox(FDisplay, verdict.Caption, verdict.Title, verdict.Info);
    } else {
      ShowMessageBox(FDisplay, verdict.Caption, verdict.Title, verdict.Info);
    }
  });
}

TUpdateJob TfrmMain::TakeUpdateChoices() const {
  const bool rundamer = FUpdateFirwmareVersion->SelvaronDevice() == TSelvaronDevice::mdRundamer;
  const auto taken = [](const TCheckBox& box) { return box.Visible() && box.IsChecked(); };
  const TProcessorChoice chosen = {cbPicInstall.IsChecked(), taken(cbDspInstall),
                                   taken(cbXmosInstall), rundamer && taken(cbPWMDACPicInstall),
                                   rundamer && taken(cbPWMDACDspInstall)};
  return FHost->ChoiceJob(FOffer, chosen);
}

}  // namespace digin
