// The window renders the host's events: the log view, the status line with its countdown bar,
// the attached module's panel, the progress bar, the controls a long operation blocks.
#include <cstdio>

#include "host/ModuleIdentity.h"
#include "platform/Text.h"
#include "ui/model/MainForm.h"

namespace digin {

namespace {

constexpr const char* kCheckingText = "checking the update server...";
constexpr const char* kUpdateInProgress = "update in progress...";
constexpr const char* kApplicationPanel = "Attached device firmware versions";

}  // namespace

std::string StepStatusText(const TProgressStep& Step) {
  std::string text =
      "update in progress: step " + std::to_string(Step.Step) + " of " + std::to_string(Step.Steps);
  if (!Step.MsecLeft) return text;
  const std::int64_t seconds = (*Step.MsecLeft + 999) / 1000;
  char left[48];
  if (seconds < 60) {
    std::snprintf(left, sizeof left, ", %lld s left", static_cast<long long>(seconds));
  } else {
    std::snprintf(left, sizeof left, ", %lld min %02lld s left",
                  static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  }
  return text + left;
}

namespace {}  // namespace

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
  FModuleLost = false;
  const TSelvaronDevice model = DeviceModel();
  SetPwmdacLabelsVisible(model == TSelvaronDevice::mdRundamer);
  std::string name = ModuleDisplayName(ProductName, SerialNumber, model);
  if (const auto at = LowerCaseAscii(name).find(kBootloaderWord); at != std::string::npos) {
    name.erase(at, kBootloaderWord.size());
  } else {
    bSwitchToApplication.SetVisible(false);
    // The application came back (a run's restart): its panel's title, before any report.
    gbAttachedDevice.SetText(kApplicationPanel);
  }
  gbLog.SetText("Update " + name);
  SetExportItemsEnabled(true);
  TellFollowedModule();
}

void TfrmMain::TellFollowedModule() {
  const std::size_t present = FHost->Library().ListDevices(kDiginVendorId, kDiginProductId).size();
  // Said once for each new count: with two modules on the desk the operator must know which
  // one "Update!" speaks to.
  if (present == FModulesTold) return;
  FModulesTold = present;
  if (present < 2 || !DeviceAttached()) return;
  AddLogLine(std::to_string(present) + " modules are attached: the window follows " +
             ModuleDisplayName(FHost->ConnectedName(), AttachedSerial(), DeviceModel()));
}

void TfrmMain::Detached() {
  if (!UpdateStarted()) {
    ShowDetached();
    return;
  }
  // A run's restarts detach the module: the panels keep the run's versions in view. A detach
  // the run did not ask for is a loss, said at once.
  FModuleLost = !FHost->RestartExpected();
  if (FModuleLost) lblDeviceStatus.SetText(kModuleLostStatus);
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
    gbAttachedDevice.SetText(kApplicationPanel);
  }
}

void TfrmMain::StatusShown(TUpdateState State, bool UpdateActive, std::uint32_t CountdownMsec) {
  // What the run waits or works for does not matter while its module is gone.
  if (FModuleLost && !DeviceAttached()) {
    lblDeviceStatus.SetText(kModuleLostStatus);
    return;
  }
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
        const std::optional<TProgressStep>& step = FHost->Progress().Step;
        lblDeviceStatus.SetText(step ? StepStatusText(*step) : kUpdateInProgress);
        return;
      }
      // Nothing to collect from a module that is not there (a run's verdict after a loss).
      if (!DeviceAttached()) {
        lblDeviceStatus.SetText("no device attached");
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
  TellFollowedModule();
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
  // The bar names the processor it reports on, as a heading would, and the phase under way:
  // "Controller 42 %", "DSP program 42 %".
  std::string name = UpperFirstAscii(Facts(row).Name);
  if (Progress.Step && Progress.Step->Processor == row)
    name += std::string(" ") + PhaseName(Progress.Step->Phase);
  pbUpdate.SetText(name);
  pbUpdate.SetRange(static_cast<double>(Progress.Min), static_cast<double>(Progress.Max));
  pbUpdate.SetValue(static_cast<double>(Progress.Value));
  pbUpdate.SetVisible(Progress.Shown);
  // The run's step n of N and its time left, in the status line while the run works.
  if (UpdateActive() && FHost->UpdateState() == usUpdateActive && DeviceAttached()) {
    lblDeviceStatus.SetText(Progress.Step ? StepStatusText(*Progress.Step) : kUpdateInProgress);
  }
}

void TfrmMain::ProcessorUpdated(TImageTarget Target, const std::string& Version) {
  TLabel* const labels[] = {&LblAttachedController, &LblAttachedDSP, &LblAttachedXMOS,
                            &LblAttachedPWMDACPIC, &LblAttachedPWMDACDSP};
  TLabel& label = *labels[IndexOf(Target)];
  label.SetText(Version);
  // It holds what was offered now: current.
  label.SetColor(kColorLimeGreen);
}

void TfrmMain::OperationBegan(TLongOperationKind Kind) {
  const TModuleHost& host = *FHost;
  if (host.LongOperations() == 1) BlockDuringLongOperations(true);
  miExit.SetBlocked(host.LongOperations() > host.TransferOperations());
  // A transfer says that it works while it lasts.
  if (Kind == TLongOperationKind::RemoteCheck || Kind == TLongOperationKind::Sync) {
    FSourceBeforeCheck = LblOriginFirmwareUpdate.Text();
    LblOriginFirmwareUpdate.SetText(Kind == TLongOperationKind::Sync ? kSyncingText
                                                                     : kCheckingText);
  }
}

void TfrmMain::OperationEnded(TLongOperationKind Kind, const TUpdateOutcome*) {
  const TModuleHost& host = *FHost;
  // The source shows again, unless the window chose it anew meanwhile (a detach); the
  // version load after the check shows what the check found.
  const std::string& source = LblOriginFirmwareUpdate.Text();
  if ((Kind == TLongOperationKind::RemoteCheck && source == kCheckingText) ||
      (Kind == TLongOperationKind::Sync && source == kSyncingText))
    LblOriginFirmwareUpdate.SetText(FSourceBeforeCheck);
  miExit.SetBlocked(host.LongOperations() > host.TransferOperations());
  if (Kind == TLongOperationKind::UpdateRun && !DeviceAttached()) {
    ShowDetached();
    if (FModuleLost) lblDeviceStatus.SetText(kModuleLostStatus);
  }
  if (host.LongOperations() > 0) return;
  BlockDuringLongOperations(false);
  lblNotice.SetVisible(false);
  bStopAndClose.SetVisible(false);
  if (FCloseAfterStop) FDisplay.CloseWindow();
}

}  // namespace digin
