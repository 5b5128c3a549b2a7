// Which firmware is offered, how the module's versions compare with it, the Install boxes and
// when "Update!" may be pressed.
#include "host/InstallPlan.h"
#include "ui/model/MainForm.h"

namespace digin {

namespace {

// The bundle's offered place when no database offers any firmware: which ones are empty.
constexpr const char* kEmptyDatabasesText = "local database empty, server not reached";

TAlphaColor RowColor(bool outOfDate) {
  return outOfDate ? kColorOrange : kColorLimeGreen;
}

// The box's colour once its text is set: grey for a row without firmware.
void PaintNothingOffered(TCheckBox& box, const TPlannedRow& row) {
  if (row.NothingOffered) box.SetColor(kColorGray);
}

}  // namespace

TPlanInputs TfrmMain::PlanInputs() const {
  return FHost->PlanInputs(FOffer);
}

TPlan TfrmMain::InstallPlan() const {
  return MakePlan(PlanInputs());
}

void TfrmMain::SelectFirmwareSource() {
  FOffer = FHost->Offer(miForceLocalDatabase.Checked());
  FUseDiginUpdateInfo = FOffer.Bundle;
  FUsePicUpdateInfo = FOffer.Of(TImageTarget::Controller);
  FUseDspUpdateInfo = FOffer.Of(TImageTarget::Dsp);
  FUseXmosUpdateInfo = FOffer.Of(TImageTarget::Xmos);
  FUsePWMDACPicUpdateInfo = FOffer.Of(TImageTarget::PwmdacController);
  FUsePWMDACDSPUpdateInfo = FOffer.Of(TImageTarget::PwmdacDsp);
  if (FOffer.Source.empty())
    ClearAvailableVersions();
  else
    LblOriginFirmwareUpdate.SetText(FOffer.Source);
  RefreshInfoButton();
  if (FUsePicUpdateInfo) {
    // A record the offer lacks says which database lacks it, never an empty version.
    const auto offered = [&](const TVersionInfo* record) {
      return record->ValidVersion() ? record->VersionStr() : FOffer.Missing;
    };
    LblRemoteBundleVersion.SetText(FUseDiginUpdateInfo->ValidVersion() || !NoFirmwareOffered()
                                       ? offered(FUseDiginUpdateInfo)
                                       : std::string(kEmptyDatabasesText));
    LblRemoteDbController.SetText(offered(FUsePicUpdateInfo));
    LblRemoteDbDSP.SetText(offered(FUseDspUpdateInfo));
    LblRemoteDbXMOS.SetText(offered(FUseXmosUpdateInfo));
    LblRemotePWMDACPic.SetText(offered(FUsePWMDACPicUpdateInfo));
    LblRemotePWMDACdsp.SetText(offered(FUsePWMDACDSPUpdateInfo));
  }
}

bool TfrmMain::NoFirmwareOffered() const {
  for (const TVersionInfo* record : FOffer.Processors)
    if (record && record->ValidVersion()) return false;
  return true;
}

// Resets the labels only and leaves the FUse pointers alone. On a detach it must run after
// RefreshInstallChoice, whose source selection would fill the labels again.
void TfrmMain::ClearAvailableVersions() {
  LblOriginFirmwareUpdate.SetText("No firmware versions available");
  for (TLabel* label : {&LblRemoteBundleVersion, &LblRemoteDbController, &LblRemoteDbDSP,
                        &LblRemoteDbXMOS, &LblRemotePWMDACPic, &LblRemotePWMDACdsp}) {
    label->SetText("...");
  }
}

void TfrmMain::RefreshInfoButton() {
  bInfoUpdate.SetEnabled(FUseDiginUpdateInfo && (!FUseDiginUpdateInfo->Info().empty() ||
                                                 !FUseDiginUpdateInfo->InfoTitle().empty()));
}

void TfrmMain::RefreshInstallChoice() {
  SelectFirmwareSource();
  const bool updateActive = Engine().FUpdateActive;
  if (DeviceAttached()) {
    cbPicInstall.SetVisible(true);
    cbDspInstall.SetVisible(true);
    cbXmosInstall.SetVisible(true);
    cbPWMDACPicInstall.SetVisible(Rundamer());
    cbPWMDACDspInstall.SetVisible(Rundamer());
    if (!FUsePicUpdateInfo || updateActive) return;

    const TPlan plan = InstallPlan();
    TCheckBox* boxes[] = {&cbPicInstall, &cbDspInstall, &cbXmosInstall, &cbPWMDACPicInstall,
                          &cbPWMDACDspInstall};
    for (TImageTarget target : kImageTargets) {
      const bool needed = plan.Row(target).Needed;
      TCheckBox& box = *boxes[IndexOf(target)];
      box.Tag = needed ? 1 : 0;
      // Twice, so that the change event runs, and runs with the final state.
      box.SetIsChecked(!needed);
      box.SetIsChecked(needed);
    }
  } else if (!updateActive) {
    for (TLabel* label : {&LblAttachedBundleVersion, &LblAttachedController, &LblAttachedDSP,
                          &LblAttachedXMOS, &LblAttachedPWMDACPIC, &LblAttachedPWMDACDSP}) {
      label->SetText("...");
      label->SetColor(kColorWhite);
    }
    for (TCheckBox* box :
         {&cbPicInstall, &cbDspInstall, &cbXmosInstall, &cbPWMDACPicInstall, &cbPWMDACDspInstall}) {
      box->SetVisible(false);
    }
  }
}

// Press calls this before it flips the mark, so the flag is already up when the change reaches
// ShowDeviceVersionInfo. Without it, unticking DSP under an outdated bundle would be undone at
// once by the automatic tick.
void TfrmMain::cbInstallMouseDown(TCheckBox&) {
  FDisableIsCheckedOnce = true;
}

void TfrmMain::cbInstallChange(TCheckBox& Sender) {
  Sender.SetColor(Sender.IsChecked() || Sender.Tag == 0 ? kColorLimeGreen : kColorOrange);
  if (DeviceAttached() && !FInShowDeviceVersionInfo) ShowDeviceVersionInfo();
}

void TfrmMain::ShowDeviceVersionInfo() {
  struct TGuard {
    bool& Flag;
    explicit TGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TGuard() { Flag = false; }
  } guard(FInShowDeviceVersionInfo);
  if (Engine().FUpdateActive) return;

  const TEngineState& s = Engine();
  const auto version = [](const TVersionInfo& record) {
    return record.ValidVersion() ? record.VersionStr() : std::string("Not found");
  };
  LblAttachedBundleVersion.SetText(version(s.FDeviceDiginUpdateInfo));
  LblAttachedController.SetText(ApplicationPresent() ? version(s.FDevicePicUpdateInfo)
                                                     : std::string("Not found"));
  LblAttachedDSP.SetText(version(s.FDeviceDspUpdateInfo));
  LblAttachedXMOS.SetText(version(s.FDeviceXmosUpdateInfo));
  LblAttachedPWMDACPIC.SetText(version(s.FDevicePWMDACPicUpdateInfo));
  LblAttachedPWMDACDSP.SetText(version(s.FDevicePWMDACDSPUpdateInfo));

  if (!FUsePicUpdateInfo) {
    // Nothing to compare with: no colour says "current" or "out of date".
    for (TLabel* label : {&LblAttachedBundleVersion, &LblAttachedController, &LblAttachedDSP,
                          &LblAttachedXMOS, &LblAttachedPWMDACPIC, &LblAttachedPWMDACDSP})
      label->SetColor(kColorWhite);
  } else {
    const TPlanInputs inputs = PlanInputs();
    const TPlan plan = MakePlan(inputs);
    LblAttachedBundleVersion.SetColor(
        FUseDiginUpdateInfo->ValidVersion() ? RowColor(plan.BundleOutOfDate) : kColorWhite);
    // The rows in the order their change events have always come: the controller, the DSP
    // and XMOS, then the PWM DAC board.
    const auto showRow = [&](TImageTarget target, TLabel& label, TCheckBox& box) {
      const TPlannedRow& row = plan.Row(target);
      const bool controller = target == TImageTarget::Controller;
      label.SetColor(row.NothingOffered
                         ? kColorWhite
                         : RowColor(row.OutOfDate || (controller && !ApplicationPresent())));
      box.SetEnabled(row.Changeable());
      if (row.Forced && !FDisableIsCheckedOnce) box.SetIsChecked(*row.Forced);
      box.SetText(InstallBoxText(plan, inputs, target, box.IsChecked()));
      if (!row.ViaFirmware) PaintNothingOffered(box, row);
    };
    showRow(TImageTarget::Controller, LblAttachedController, cbPicInstall);
    showRow(TImageTarget::Dsp, LblAttachedDSP, cbDspInstall);
    showRow(TImageTarget::Xmos, LblAttachedXMOS, cbXmosInstall);
    if (Rundamer()) {
      showRow(TImageTarget::PwmdacController, LblAttachedPWMDACPIC, cbPWMDACPicInstall);
      showRow(TImageTarget::PwmdacDsp, LblAttachedPWMDACDSP, cbPWMDACDspInstall);
    } else {
      for (TCheckBox* box : {&cbPWMDACPicInstall, &cbPWMDACDspInstall}) {
        box->SetVisible(false);
        box->SetIsChecked(false);
      }
    }
    FDisableIsCheckedOnce = false;
  }
  RefreshUpdateButton();
}

void TfrmMain::RefreshUpdateButton() {
  const bool boxChecked =
      cbDspInstall.IsChecked() || cbXmosInstall.IsChecked() || cbPicInstall.IsChecked() ||
      (Rundamer() && (cbPWMDACPicInstall.IsChecked() || cbPWMDACDspInstall.IsChecked()));
  FWouldRun = WouldRun(InstallPlan(), PlanInputs(), boxChecked, UpdateStarted());
  bUpdate.SetEnabled(FWouldRun);
}

}  // namespace digin
