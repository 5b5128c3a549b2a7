// The window renders the host's events: the log view, the status line with its countdown bar,
// the attached module's panel, the progress bar, the controls a long operation blocks.
#include <cstdio>

#include "host/ModuleIdentity.h"
#include "platform/Text.h"
#include "ui/model/MainForm.h"

namespace digin {

namespace {

constexpr const char* kCheckingText = "checking the update server...";

}  // namespace

void TfrmMain::SetPwmdacLabelsVisible(bool visible) {
  for (TLabel* label :
       {&LbAttachedPWMDACPIC, &LbAttachedPWMDACDSP, &LblAttachedPWMDACPIC, &LblAttachedPWMDACDSP,
        &LbRemotePWMDACPic, &LbRemotePWMDACdsp, &LblRemotePWMDACPic, &LblRemotePWMDACdsp}) {
    label->SetVisible(visible);
  }
}

void TfrmMain::SetExportItemsEnabled(bool enabled) {
  miExportControllerFirmware.SetEnabled(enabled);
  miExportDspFirmware.SetEnabled(enabled);
  miExportXmosFirmware.SetEnabled(enabled);
}

void TfrmMain::LogLine(const std::string& Text) {
  mmLog.Append(Text);
}

void TfrmMain::Attached(const std::string& ProductName, const std::string& SerialNumber) {
  const TSelvaronDevice model = DeviceModel();
  SetPwmdacLabelsVisible(model == TSelvaronDevice::mdRundamer);
  std::string name = ModuleDisplayName(ProductName, SerialNumber, model);
  if (const auto at = LowerCaseAscii(name).find(kBootloaderWord); at != std::string::npos) {
    name.erase(at, kBootloaderWord.size());
  } else {
    bSwitchToApplication.SetVisible(false);
  }
  gbLog.SetText("Update " + name);
  SetExportItemsEnabled(true);
}

void TfrmMain::Detached() {
  ShowDetached();
}

void TfrmMain::ShowDetached() {
  lblDeviceStatus.SetText("no device attached");
  gbLog.SetText("Update");
  SetExportItemsEnabled(false);
  bSwitchToApplication.SetVisible(false);
  RefreshInstallChoice();
  ClearAvailableVersions();
  FWouldRun = false;
  bUpdate.SetEnabled(false);
}

void TfrmMain::ModeReported(bool Bootloader, std::uint16_t BootloaderVersion,
                            bool ApplicationPresent) {
  if (Bootloader) {
    char text[64];
    std::snprintf(text, sizeof text, "bootloader running (v%d.%d)", BootloaderVersion >> 8,
                  BootloaderVersion & 0xFF);
    lblDeviceStatus.SetText(text);
    bSwitchToApplication.SetVisible(ApplicationPresent);
    gbAttachedDevice.SetText(FHost->ConnectedName() + " firmware versions");
  } else {
    lblDeviceStatus.SetText("application running");
    bSwitchToApplication.SetVisible(false);
    gbAttachedDevice.SetText("Attached device firmware versions");
  }
}

void TfrmMain::StatusShown(TUpdateState State, bool UpdateActive, std::uint32_t CountdownMsec) {
  switch (State) {
    case usDeviceBoot:
      lblDeviceStatus.SetText("device reboot...");
      break;
    case usInitUpdate:
      lblDeviceStatus.SetText("prepare update...");
      break;
    case usPwmDacCollect:
      lblDeviceStatus.SetText("collect PWMDAC data...");
      break;
    case usUpdateActive:
      if (UpdateActive) {
        lblDeviceStatus.SetText("update in progress...");
        return;
      }
      lblDeviceStatus.SetText("collecting data...");
      break;
  }
  // The bar empties over the host's countdown, whose end hides it.
  pbCollectData.SetVisible(true);
  faPosition.Duration = CountdownMsec / 1000.0;
  faPosition.StartValue = pbCollectData.Max();
  faPosition.StopValue = 0;
  faPosition.Start();
}

void TfrmMain::CountdownEnded() {
  faPosition.Stop();
  pbCollectData.SetVisible(false);
}

void TfrmMain::VersionsLoaded(bool) {
  RefreshInstallChoice();
  RefreshUpdateButton();
}

void TfrmMain::RemoteChecked() {
  miForceLocalDatabase.SetEnabled(Database().RemoteDatabaseAvailable() ||
                                  Database().RemoteIndexFromCopy());
  NotifyNewProgrammerVersion();
}

void TfrmMain::TransferStopped() {
  FDisplay.CloseWindow();
}

void TfrmMain::RunChanged() {
  RefreshUpdateButton();
}

void TfrmMain::RunChoices(const TUpdateJob& Job) {
  cbDspInstall.SetIsChecked(Job.FUpdateDspChecked());
  cbXmosInstall.SetIsChecked(Job.FUpdateXmosChecked());
}

void TfrmMain::Progress(const THostProgress& Progress) {
  // A download stands on no processor's row: the bar stays the engine's.
  if (!Progress.File.empty()) return;
  const TProgressRow row = Progress.Processor;
  pbUpdate.SetPosition(pbUpdate.X(), kRowY[static_cast<int>(row)]);
  // The bar names the processor it reports on, as a heading would: "Controller 42 %".
  std::string name = Facts(row).Name;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  pbUpdate.SetText(name);
  pbUpdate.SetRange(static_cast<double>(Progress.Min), static_cast<double>(Progress.Max));
  pbUpdate.SetValue(static_cast<double>(Progress.Value));
  pbUpdate.SetVisible(Progress.Shown);
}

void TfrmMain::OperationBegan(TLongOperationKind Kind) {
  const TModuleHost& host = *FHost;
  if (host.LongOperations() == 1) BlockDuringLongOperations(true);
  miExit.SetBlocked(host.LongOperations() > host.TransferOperations());
  if (Kind == TLongOperationKind::RemoteCheck) {
    FSourceBeforeCheck = LblOriginFirmwareUpdate.Text();
    LblOriginFirmwareUpdate.SetText(kCheckingText);
  }
}

void TfrmMain::OperationEnded(TLongOperationKind Kind, const TUpdateOutcome*) {
  const TModuleHost& host = *FHost;
  // The source shows again, unless the window chose it anew meanwhile (a detach); the
  // version load after the check shows what the check found.
  if (Kind == TLongOperationKind::RemoteCheck && LblOriginFirmwareUpdate.Text() == kCheckingText)
    LblOriginFirmwareUpdate.SetText(FSourceBeforeCheck);
  miExit.SetBlocked(host.LongOperations() > host.TransferOperations());
  if (host.LongOperations() > 0) return;
  BlockDuringLongOperations(false);
  lblNotice.SetVisible(false);
}

}  // namespace digin
