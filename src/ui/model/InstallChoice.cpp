// Which firmware is offered, how the module's versions compare with it, the Install boxes and
// when "Update!" may be pressed.
#include "ui/model/MainForm.h"
#include "ui/model/VersionComparison.h"

namespace digin {

namespace {

TAlphaColor RowColor(bool outOfDate) {
  return outOfDate ? kColorOrange : kColorLimeGreen;
}

std::string UpdateWith(const TVersionInfo* offered) {
  return "Update with: " + (offered ? offered->VersionStr() : std::string());
}

// No database offers a version for the row: nothing can be installed, nor is the module
// known to be current.
bool NothingOffered(const TVersionInfo* offered) {
  return !offered || !offered->ValidVersion();
}

constexpr const char* kNoFirmware = "No firmware available";

std::string BoxText(bool checked, const TVersionInfo* offered, bool outOfDate) {
  if (NothingOffered(offered)) return kNoFirmware;
  if (checked) return UpdateWith(offered);
  return outOfDate ? "Firmware out of date" : "No update needed";
}

// The box's colour once its text is set: grey for a row without firmware.
void PaintNothingOffered(TCheckBox& box, const TVersionInfo* offered) {
  if (NothingOffered(offered)) box.SetColor(kColorGray);
}

}  // namespace

void TfrmMain::SelectFirmwareSource() {
  const TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
  const auto useLocal = [&] {
    FUseDiginUpdateInfo = &db.LocalDiginUpdateInfo();
    FUsePicUpdateInfo = &db.LocalPicUpdateInfo();
    FUseDspUpdateInfo = &db.LocalDspUpdateInfo();
    FUseXmosUpdateInfo = &db.LocalXmosUpdateInfo();
    FUsePWMDACPicUpdateInfo = &db.LocalPWMDACPicUpdateInfo();
    FUsePWMDACDSPUpdateInfo = &db.LocalPWMDACDspUpdateInfo();
  };
  // Offline, the last index the server sent that passed stands in for it.
  if (db.RemoteDatabaseAvailable() || db.RemoteIndexFromCopy()) {
    if (miForceLocalDatabase.Checked()) {
      useLocal();
      LblOriginFirmwareUpdate.SetText("local database (forced working offline)");
    } else {
      FUseDiginUpdateInfo = &db.WebDiginUpdateInfo();
      FUsePicUpdateInfo = &db.WebPicUpdateInfo();
      FUseDspUpdateInfo = &db.WebDspUpdateInfo();
      FUseXmosUpdateInfo = &db.WebXmosUpdateInfo();
      FUsePWMDACPicUpdateInfo = &db.WebPWMDACPicUpdateInfo();
      FUsePWMDACDSPUpdateInfo = &db.WebPWMDACDspUpdateInfo();
      LblOriginFirmwareUpdate.SetText(db.RemoteDatabaseAvailable()
                                          ? std::string("remote Korvel database (working online)")
                                          : "last copy of the update server's index, fetched " +
                                                db.RemoteIndexFetchedText() + " (working offline)");
    }
  } else if (db.LocalDatabaseAvailable()) {
    LblOriginFirmwareUpdate.SetText("local database (working offline)");
    useLocal();
  } else {
    ClearAvailableVersions();
    FUseDiginUpdateInfo = FUsePicUpdateInfo = FUseDspUpdateInfo = FUseXmosUpdateInfo = nullptr;
    FUsePWMDACPicUpdateInfo = FUsePWMDACDSPUpdateInfo = nullptr;
  }
  RefreshInfoButton();
  if (FUsePicUpdateInfo) {
    LblRemoteBundleVersion.SetText(FUseDiginUpdateInfo->VersionStr());
    LblRemoteDbController.SetText(FUsePicUpdateInfo->VersionStr());
    LblRemoteDbDSP.SetText(FUseDspUpdateInfo->VersionStr());
    LblRemoteDbXMOS.SetText(FUseXmosUpdateInfo->VersionStr());
    LblRemotePWMDACPic.SetText(FUsePWMDACPicUpdateInfo->VersionStr());
    LblRemotePWMDACdsp.SetText(FUsePWMDACDSPUpdateInfo->VersionStr());
  }
}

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
  const bool updateActive = FEngine.FUpdateActive;
  if (FDeviceAttached) {
    cbPicInstall.SetVisible(true);
    cbDspInstall.SetVisible(true);
    cbXmosInstall.SetVisible(true);
    cbPWMDACPicInstall.SetVisible(Rundamer());
    cbPWMDACDspInstall.SetVisible(Rundamer());
    if (!FUsePicUpdateInfo || updateActive) return;

    const TEngineState& s = FEngine;
    // A row that no database offers a version for cannot be installed.
    const bool needed[] = {
        !NothingOffered(FUsePicUpdateInfo) &&
            (OutOfDate(s.FDevicePicUpdateInfo, FUsePicUpdateInfo) || !FApplicationPresent),
        OutOfDate(s.FDeviceDspUpdateInfo, FUseDspUpdateInfo),
        OutOfDate(s.FDeviceXmosUpdateInfo, FUseXmosUpdateInfo),
        Rundamer() && OutOfDate(s.FDevicePWMDACPicUpdateInfo, FUsePWMDACPicUpdateInfo),
        Rundamer() && OutOfDate(s.FDevicePWMDACDSPUpdateInfo, FUsePWMDACDSPUpdateInfo),
    };
    TCheckBox* boxes[] = {&cbPicInstall, &cbDspInstall, &cbXmosInstall, &cbPWMDACPicInstall,
                          &cbPWMDACDspInstall};
    for (int i = 0; i < 5; ++i) {
      boxes[i]->Tag = needed[i] ? 1 : 0;
      // Twice, so that the change event runs, and runs with the final state.
      boxes[i]->SetIsChecked(!needed[i]);
      boxes[i]->SetIsChecked(needed[i]);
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

bool TfrmMain::InstallShown(TImageTarget Row) const {
  return FDeviceAttached && (MemoryOf(Row) != TPassMemory::Board || Rundamer());
}

bool TfrmMain::InstallChangeable(TImageTarget Row) const {
  if (!InstallShown(Row) || !FSuperUserMode || !FUsePicUpdateInfo || FEngine.FUpdateActive) {
    return false;
  }
  // A bootloader with a current bundle updates the DSP and XMOS only through the firmware.
  const TVersionInfo& bundle = FEngine.FDeviceDiginUpdateInfo;
  const bool bundleCurrent = bundle.ValidVersion() && !BundleOutOfDate(bundle, FUseDiginUpdateInfo);
  const bool viaFirmware = Row == TImageTarget::Dsp || Row == TImageTarget::Xmos;
  return !(viaFirmware && FBootloaderAttached && bundleCurrent);
}

void TfrmMain::cbInstallMouseDown(TCheckBox&) {
  FDisableIsCheckedOnce = true;
}

void TfrmMain::cbInstallChange(TCheckBox& Sender) {
  Sender.SetColor(Sender.IsChecked() || Sender.Tag == 0 ? kColorLimeGreen : kColorOrange);
  if (FDeviceAttached && !FInShowDeviceVersionInfo) ShowDeviceVersionInfo();
}

void TfrmMain::ShowDeviceVersionInfo() {
  struct TGuard {
    bool& Flag;
    explicit TGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TGuard() { Flag = false; }
  } guard(FInShowDeviceVersionInfo);
  if (FEngine.FUpdateActive) return;

  const TEngineState& s = FEngine;
  const auto version = [](const TVersionInfo& record) {
    return record.ValidVersion() ? record.VersionStr() : std::string("Not found");
  };
  LblAttachedBundleVersion.SetText(version(s.FDeviceDiginUpdateInfo));
  LblAttachedController.SetText(FApplicationPresent ? version(s.FDevicePicUpdateInfo)
                                                    : std::string("Not found"));
  LblAttachedDSP.SetText(version(s.FDeviceDspUpdateInfo));
  LblAttachedXMOS.SetText(version(s.FDeviceXmosUpdateInfo));
  LblAttachedPWMDACPIC.SetText(version(s.FDevicePWMDACPicUpdateInfo));
  LblAttachedPWMDACDSP.SetText(version(s.FDevicePWMDACDSPUpdateInfo));

  if (FUsePicUpdateInfo) {
    const bool bundleOutOfDate = BundleOutOfDate(s.FDeviceDiginUpdateInfo, FUseDiginUpdateInfo);
    LblAttachedBundleVersion.SetColor(RowColor(bundleOutOfDate));

    const bool picOutOfDate = OutOfDate(s.FDevicePicUpdateInfo, FUsePicUpdateInfo);
    LblAttachedController.SetColor(RowColor(picOutOfDate || !FApplicationPresent));
    cbPicInstall.SetEnabled(InstallChangeable(TImageTarget::Controller));
    cbPicInstall.SetText((cbPicInstall.IsChecked() || !FApplicationPresent) &&
                                 !NothingOffered(FUsePicUpdateInfo)
                             ? UpdateWith(FUsePicUpdateInfo)
                             : BoxText(false, FUsePicUpdateInfo, picOutOfDate));
    PaintNothingOffered(cbPicInstall, FUsePicUpdateInfo);

    const bool bundleCurrent = s.FDeviceDiginUpdateInfo.ValidVersion() && !bundleOutOfDate;
    const auto processorRow = [&](TImageTarget row, const TVersionInfo& device,
                                  const TVersionInfo* offered, TLabel& label, TCheckBox& box) {
      const bool outOfDate = OutOfDate(device, offered);
      label.SetColor(RowColor(outOfDate));
      box.SetEnabled(InstallChangeable(row));
      if (FBootloaderAttached && bundleCurrent) {
        if (!FDisableIsCheckedOnce) box.SetIsChecked(false);
        box.SetText("update via firmware");
      } else {
        if (!FDisableIsCheckedOnce && !bundleCurrent && !NothingOffered(offered))
          box.SetIsChecked(true);
        box.SetText(BoxText(box.IsChecked(), offered, outOfDate));
        PaintNothingOffered(box, offered);
      }
    };
    processorRow(TImageTarget::Dsp, s.FDeviceDspUpdateInfo, FUseDspUpdateInfo, LblAttachedDSP,
                 cbDspInstall);
    processorRow(TImageTarget::Xmos, s.FDeviceXmosUpdateInfo, FUseXmosUpdateInfo, LblAttachedXMOS,
                 cbXmosInstall);

    if (Rundamer()) {
      const auto pwmdacRow = [&](TImageTarget row, const TVersionInfo& device,
                                 const TVersionInfo* offered, TLabel& label, TCheckBox& box) {
        const bool outOfDate = OutOfDate(device, offered);
        label.SetColor(RowColor(outOfDate));
        box.SetEnabled(InstallChangeable(row));
        box.SetText(BoxText(box.IsChecked(), offered, outOfDate));
        PaintNothingOffered(box, offered);
      };
      pwmdacRow(TImageTarget::PwmdacController, s.FDevicePWMDACPicUpdateInfo,
                FUsePWMDACPicUpdateInfo, LblAttachedPWMDACPIC, cbPWMDACPicInstall);
      pwmdacRow(TImageTarget::PwmdacDsp, s.FDevicePWMDACDSPUpdateInfo, FUsePWMDACDSPUpdateInfo,
                LblAttachedPWMDACDSP, cbPWMDACDspInstall);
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
  const TEngineState& s = FEngine;
  const bool boxChecked =
      cbDspInstall.IsChecked() || cbXmosInstall.IsChecked() || cbPicInstall.IsChecked() ||
      (Rundamer() && (cbPWMDACPicInstall.IsChecked() || cbPWMDACDspInstall.IsChecked()));
  const bool newerBundle = FUseDiginUpdateInfo && FUseDiginUpdateInfo->ValidVersion() &&
                           s.FDeviceDiginUpdateInfo.ValidVersion() &&
                           BundleOutOfDate(s.FDeviceDiginUpdateInfo, FUseDiginUpdateInfo);
  // Super-user mode lets any run start, but never one without a module.
  bUpdate.SetEnabled(FDeviceAttached && !FUpdateStarted &&
                     (FSuperUserMode || boxChecked || newerBundle));
}

}  // namespace digin
