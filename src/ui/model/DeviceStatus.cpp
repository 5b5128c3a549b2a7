// The window follows the module: attach and detach, status reports, the status line with its
// countdown, the wait for the module and the load of its versions.
#include <cstdio>

#include "database/RedactedAddress.h"
#include "driver/DeviceCommands.h"
#include "driver/KorvelUSBDriver.h"
#include "host/ModuleIdentity.h"
#include "platform/MainThread.h"
#include "platform/Text.h"
#include "ui/model/MainForm.h"
#include "update/VersionAreaAccess.h"

namespace digin {

namespace {

std::string DisplayName(const std::string& productName, const std::string& serialNumber) {
  return serialNumber.empty() ? productName : productName + " [" + serialNumber + "]";
}

constexpr std::string_view kBrand = "selvaron";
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

void TfrmMain::HandModelToDatabase(TSelvaronDevice model) {
  FSelvaronDevice = model;
  if (FLongOperations > 0) {
    FPendingModel = model;
    return;
  }
  FPendingModel.reset();
  FUpdateFirwmareVersion->SetSelvaronDevice(model);
}

void TfrmMain::CheckRemoteDatabase() {
  TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
  {
    // The window pumps while the server is asked: nothing else may start on the database
    // meanwhile, and what an attach asks for waits until the check has ended.
    const TLongOperation operation(*this, TLongOperationKind::RemoteCheck);
    const std::string source = LblOriginFirmwareUpdate.Text();
    LblOriginFirmwareUpdate.SetText(kCheckingText);
    db.CheckLatestSoftwareVersion(false);
    // The source shows again, unless the window chose it anew meanwhile (a detach); the
    // version load after the check shows what the check found.
    if (LblOriginFirmwareUpdate.Text() == kCheckingText) LblOriginFirmwareUpdate.SetText(source);
  }
  if (CloseAfterTransfer()) return;
  miForceLocalDatabase.SetEnabled(db.RemoteDatabaseAvailable() || db.RemoteIndexFromCopy());
  if (!db.SignatureRefusal().empty()) {
    AddLogLine("Remote database refused: signature refused: " + db.SignatureRefusal());
  } else if (!db.SignaturesRequired() && !TransferStopRequested()) {
    // Never silently: without a trusted key nothing the database holds is checked.
    AddLogLine(kUnsignedDatabaseLine);
  }
  // Without this line the operator would see only that nothing needs an update. A check the
  // operator stopped says nothing of the server.
  if (const std::string why = NoFirmwareReason(); !why.empty() && !TransferStopRequested())
    AddLogLine(why);
  NotifyNewProgrammerVersion();
}

std::string TfrmMain::NoFirmwareReason() const {
  const TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
  if (db.RemoteDatabaseAvailable() || db.RemoteIndexFromCopy() || db.LocalDatabaseOffersFirmware())
    return {};
  // Nothing was asked of the server then: the folder is why, not the server.
  if (!FDataFolderRefusal.empty()) return "No firmware to offer: " + FDataFolderRefusal;
  const std::string why = db.RemoteUnavailableReason();
  return "The update server " + RedactedAddress(db.GetRemoteDatabaseURL()) + " is not reachable" +
         (why.empty() ? std::string() : " (" + why + ")") +
         " and the local firmware database is empty: no firmware to offer";
}

void TfrmMain::DeviceAttachDetach(TSignalAttachedDetached AttachOrDetach,
                                  const std::string& ProductName,
                                  const std::string& ProductSerialNumber) {
  std::string name = DisplayName(ProductName, ProductSerialNumber);

  if (AttachOrDetach == saAttached) {
    // Another process's module: not a word to it, or the two would mix their commands.
    FModuleBusyReason = FModuleClaim.Take(ProductSerialNumber);
    if (!FModuleBusyReason.empty()) {
      AddLogLine(FModuleBusyReason);
      return;
    }
    // The model first: a countdown that ends at once loads versions, and the load must speak
    // to this module, not the one before.
    const TSelvaronDevice model = ModelOfSerialNumber(ProductSerialNumber);
    HandModelToDatabase(model);
    FConnectedBootloaderName = ProductName;
    FAttachedSerial = ProductSerialNumber;

    FDeviceAttached = true;
    ++FAttachCount;
    ShowUpdateState(FTiming.CollectDataMsec);

    SetPwmdacLabelsVisible(model == TSelvaronDevice::mdRundamer);
    if (model == TSelvaronDevice::mdPelto &&
        LowerCaseAscii(name.substr(0, kBrand.size())) == kBrand) {
      name.insert(kBrand.size(), " Pelto");
    }
    AddLogLine(name + " connected");
    Tell([&](THostObserver& o) { o.Attached(ProductName, ProductSerialNumber); });

    if (const auto at = LowerCaseAscii(name).find(kBootloaderWord); at != std::string::npos) {
      name.erase(at, kBootloaderWord.size());
    } else {
      // A running application is an application, whatever the model. A bootloader's report
      // from before the restart no longer holds: the detach between the two may have been
      // overtaken by this attach, as the driver delivers only its latest signal.
      FApplicationPresent = true;
      FBootloaderAttached = false;
      bSwitchToApplication.SetVisible(false);
    }
    gbLog.SetText("Update " + name);

    if (FAppIsBooting || FLongOperations > 0) {
      FShouldGetVersionInfo = true;
    } else {
      FShouldGetVersionInfo = false;
      CheckRemoteDatabase();
    }
    SetExportItemsEnabled(true);
    return;
  }

  if (AttachOrDetach == saDetached) {
    // A run keeps its module through the restarts in between; otherwise it is free again.
    if (FLongOperations == 0) FModuleClaim.Release();
    lblDeviceStatus.SetText("no device attached");
    // A module left to another process was never connected here.
    if (!ProductName.empty() && FModuleBusyReason.empty()) AddLogLine(name + " disconnected");
    gbLog.SetText("Update");
    const bool wasAttached = FDeviceAttached;
    FDeviceAttached = false;
    // No later step may trust a status report of a module that has gone.
    FBootloaderAttached = false;
    FVersionLoadPending = false;
    SetExportItemsEnabled(false);
    FApplicationPresent = false;
    bSwitchToApplication.SetVisible(false);
    RefreshInstallChoice();
    ClearAvailableVersions();
    FWouldRun = false;
    bUpdate.SetEnabled(false);
    if (wasAttached) Tell([](THostObserver& o) { o.Detached(); });
  }
}

void TfrmMain::DeviceDataReceived(TDeviceCommands ResponseType,
                                  const TDeviceStatusReport* DataPointer) {
  if (ResponseType != dcDeviceInfo || DataPointer == nullptr) return;
  const TDeviceStatusReport& report = *DataPointer;
  ++FDeviceInfoReports;
  FBootloaderAttached = report.Groups.back().Flag != 0;
  if (FBootloaderAttached) {
    char text[64];
    std::snprintf(text, sizeof text, "bootloader running (v%d.%d)", report.BootloaderVersion >> 8,
                  report.BootloaderVersion & 0xFF);
    lblDeviceStatus.SetText(text);
    bSwitchToApplication.SetVisible(report.ApplicationPresent != 0);
    if (bSwitchToApplication.Visible()) {
      AddLogLine("Bootable application firmware found");
      FApplicationPresent = true;
    } else {
      AddLogLine("No application firmware found");
      FApplicationPresent = false;
    }
    gbAttachedDevice.SetText(FConnectedBootloaderName + " firmware versions");
  } else {
    lblDeviceStatus.SetText("application running");
    bSwitchToApplication.SetVisible(false);
    gbAttachedDevice.SetText("Attached device firmware versions");
  }
}

void TfrmMain::ShowUpdateState(double DurationMsec) {
  switch (FUpdateState) {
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
      if (FEngine.FUpdateActive) {
        lblDeviceStatus.SetText("update in progress...");
        return;
      }
      lblDeviceStatus.SetText("collecting data...");
      break;
  }
  // The running countdown ends first, with its finish (which hides the bar and may load the
  // versions); then the new one shows its text and bar for its whole length.
  if (faPosition.Running()) {
    faPosition.Stop();
    ShowUpdateState(DurationMsec);
    return;
  }
  pbCollectData.SetVisible(true);
  faPosition.Duration = DurationMsec / 1000;
  faPosition.StartValue = pbCollectData.Max();
  faPosition.StopValue = 0;
  faPosition.Start();
}

void TfrmMain::faPositionFinish() {
  pbCollectData.SetVisible(false);
  if (FUpdateRunBeforeVerdict) return;  // the run alone speaks to the module until its verdict
  if (FUpdateState != usDeviceBoot) LoadDeviceFirmwareVersions();
}

void TfrmMain::WaitForDevice(TUpdateState State, bool EndOnAttach, std::uint32_t WaitMsec,
                             std::optional<std::uint64_t> AttachesBefore) {
  const std::uint64_t before = AttachesBefore.value_or(FAttachCount);
  FUpdateState = State;
  ShowUpdateState(WaitMsec);
  Tell([&](THostObserver& o) { o.Waiting(State, WaitMsec); });
  if (EndOnAttach) {
    WaitForAttach(before, WaitMsec);
  } else {
    PumpFor(WaitMsec);
  }
  // Inside an update run the countdown ends with the wait, and its end loads nothing.
  if (FUpdateRunBeforeVerdict) faPosition.Stop();
  FUpdateState = usUpdateActive;
  ShowUpdateState(0);
  Tell([&](THostObserver& o) { o.Waiting(State, 0); });
}

void TfrmMain::LoadDeviceFirmwareVersions() {
  // One operation on the module at a time: a load asked for meanwhile runs afterwards.
  if (FLongOperations > 0) {
    FVersionLoadPending = true;
    return;
  }
  const TLongOperation operation(*this, TLongOperationKind::VersionLoad);
  LoadVersionsNow();
}

TVersionReads TfrmMain::LoadVersionsNow() {
  std::string resultStr;
  UsbDeviceInfo(resultStr);

  TUpdateContext context = EngineContext();
  TVersionReads reads;
  if (context.Job.Model != TSelvaronDevice::mdRundamer) {
    // The board reader leaves a module without a board alone: the versions of a board seen
    // on an earlier module must not show as this one's.
    FEngine.FDevicePWMDACPicUpdateInfo.DefaultVersion();
    FEngine.FDevicePWMDACDSPUpdateInfo.DefaultVersion();
  }
  const bool pwmdacRead = ReadPWMDACVersions(context, &reads);
  const bool deviceRead = ReadDeviceVersions(context, &reads);
  if (pwmdacRead && deviceRead) {
    AddLogLine("Firmware versions loaded:");
    const auto line = [this](const char* label, const TVersionInfo& record) {
      AddLogLine(std::string(label) + (record.ValidVersion() ? record.VersionStr() : "not found"));
    };
    line("- Bundle version: ", FEngine.FDeviceDiginUpdateInfo);
    line("- Controller version: ", FEngine.FDevicePicUpdateInfo);
    line("- DSP version: ", FEngine.FDeviceDspUpdateInfo);
    line("- XMOS version: ", FEngine.FDeviceXmosUpdateInfo);
    line("- PWMDAC Controller version: ", FEngine.FDevicePWMDACPicUpdateInfo);
    line("- PWMDAC DSP version: ", FEngine.FDevicePWMDACDSPUpdateInfo);
  } else {
    AddLogLine("failed to read firmware versions");
  }
  const bool read = pwmdacRead && deviceRead;
  Tell([read](THostObserver& o) { o.VersionsLoaded(read); });
  RefreshInstallChoice();
  RefreshUpdateButton();
  return reads;
}

}  // namespace digin
