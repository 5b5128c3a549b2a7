// The host follows the module: attach and detach, status reports, the state with its
// countdown, the wait for the module and the load of its versions.
#include "database/RedactedAddress.h"
#include "driver/DeviceCommands.h"
#include "driver/KorvelUSBDriver.h"
#include "host/ModuleHost.h"
#include "host/ModuleIdentity.h"
#include "platform/MainThread.h"
#include "platform/Text.h"
#include "update/VersionAreaAccess.h"

namespace digin {

namespace {

constexpr std::string_view kBrand = "selvaron";

}  // namespace

std::string ModuleDisplayName(const std::string& ProductName, const std::string& SerialNumber,
                              TSelvaronDevice Model) {
  std::string name = SerialNumber.empty() ? ProductName : ProductName + " [" + SerialNumber + "]";
  if (Model == TSelvaronDevice::mdPelto &&
      LowerCaseAscii(name.substr(0, kBrand.size())) == kBrand) {
    name.insert(kBrand.size(), " Pelto");
  }
  return name;
}

void TModuleHost::HandModelToDatabase(TSelvaronDevice model) {
  FSelvaronDevice = model;
  if (FLongOperations > 0) {
    FPendingModel = model;
    return;
  }
  FPendingModel.reset();
  FUpdateFirwmareVersion->SetSelvaronDevice(model);
}

void TModuleHost::CheckRemoteDatabase() {
  TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
  {
    // The host pumps while the server is asked: nothing else may start on the database
    // meanwhile, and what an attach asks for waits until the check has ended.
    const TLongOperation operation(*this, TLongOperationKind::RemoteCheck);
    db.CheckLatestSoftwareVersion(false);
  }
  if (EndAfterStoppedTransfer()) return;
  if (!db.SignatureRefusal().empty()) {
    AddLogLine("Remote database refused: signature refused: " + db.SignatureRefusal());
  } else if (!db.SignaturesRequired() && !TransferStopRequested()) {
    // Never silently: without a trusted key nothing the database holds is checked.
    AddLogLine(kUnsignedDatabaseLine);
  }
  // Without this line the operator would see only that nothing needs an update. A check the
  // operator stopped says nothing of the server.
  if (const std::string why = NoFirmwareReason(); !why.empty() && !TransferStopRequested()) {
    AddLogLine(why);
  } else if (!db.RemoteDatabaseAvailable() && !db.RemoteUnavailableReason().empty() &&
             !TransferStopRequested()) {
    // Offline with something to offer: the operator still learns why the server was not used.
    AddLogLine("The update server " + RedactedAddress(db.GetRemoteDatabaseURL()) +
               " is not reachable (" + db.RemoteUnavailableReason() + "): " +
               (db.RemoteIndexFromCopy() ? "offering the last copy of its index"
                                         : "working from the local database"));
  }
  Tell([](THostObserver& o) { o.RemoteChecked(); });
}

std::string TModuleHost::NoFirmwareReason() const {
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

void TModuleHost::DeviceAttachDetach(TSignalAttachedDetached AttachOrDetach,
                                     const std::string& ProductName,
                                     const std::string& ProductSerialNumber) {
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
    FRestartExpected = false;
    ++FAttachCount;
    ShowUpdateState(FTiming.CollectDataMsec);

    const std::string name = ModuleDisplayName(ProductName, ProductSerialNumber, model);
    AddLogLine(name + " connected");
    if (LowerCaseAscii(name).find(kBootloaderWord) == std::string::npos) {
      // A running application is an application, whatever the model. A bootloader's report
      // from before the restart no longer holds: the detach between the two may have been
      // overtaken by this attach, as the driver delivers only its latest signal.
      FApplicationPresent = true;
      FBootloaderAttached = false;
    }
    Tell([&](THostObserver& o) { o.Attached(ProductName, ProductSerialNumber); });

    if (FAppIsBooting || FLongOperations > 0) {
      FShouldGetVersionInfo = true;
    } else {
      FShouldGetVersionInfo = false;
      CheckRemoteDatabase();
    }
    return;
  }

  if (AttachOrDetach == saDetached) {
    // A run keeps its module through the restarts in between; otherwise it is free again.
    if (FLongOperations == 0) FModuleClaim.Release();
    // A module left to another process was never connected here.
    if (!ProductName.empty() && FModuleBusyReason.empty())
      AddLogLine(ModuleDisplayName(ProductName, ProductSerialNumber, TSelvaronDevice::mdUnknown) +
                 " disconnected");
    const bool wasAttached = FDeviceAttached;
    FDeviceAttached = false;
    // No later step may trust a status report of a module that has gone.
    FBootloaderAttached = false;
    FVersionLoadPending = false;
    FApplicationPresent = false;
    if (wasAttached) Tell([](THostObserver& o) { o.Detached(); });
  }
}

void TModuleHost::DeviceDataReceived(TDeviceCommands ResponseType,
                                     const TDeviceStatusReport* DataPointer) {
  if (ResponseType != dcDeviceInfo || DataPointer == nullptr) return;
  const TDeviceStatusReport& report = *DataPointer;
  ++FDeviceInfoReports;
  FBootloaderAttached = report.Groups.back().Flag != 0;
  const bool applicationFound = FBootloaderAttached && report.ApplicationPresent != 0;
  Tell([&](THostObserver& o) {
    o.ModeReported(FBootloaderAttached, report.BootloaderVersion, applicationFound);
  });
  if (!FBootloaderAttached) return;
  if (applicationFound) {
    AddLogLine("Bootable application firmware found");
    FApplicationPresent = true;
  } else {
    AddLogLine("No application firmware found");
    FApplicationPresent = false;
  }
}

void TModuleHost::ShowUpdateState(double DurationMsec) {
  if (FUpdateState == usUpdateActive && FEngine.FUpdateActive) {
    Tell([&](THostObserver& o) { o.StatusShown(FUpdateState, true, 0); });
    return;
  }
  // The running countdown ends first, with its finish (which may load the versions); then
  // the new one shows for its whole length.
  if (FCountdown.Running()) {
    FCountdown.Stop();
    ShowUpdateState(DurationMsec);
    return;
  }
  const auto msec = static_cast<std::uint32_t>(DurationMsec > 0 ? DurationMsec : 0);
  Tell([&](THostObserver& o) { o.StatusShown(FUpdateState, false, msec); });
  FCountdown.Start(msec);
}

void TModuleHost::CountdownFinished() {
  Tell([](THostObserver& o) { o.CountdownEnded(); });
  if (FUpdateRunBeforeVerdict) return;  // the run alone speaks to the module until its verdict
  if (FUpdateState != usDeviceBoot) LoadDeviceFirmwareVersions();
}

void TModuleHost::WaitForDevice(TUpdateState State, bool EndOnAttach, std::uint32_t WaitMsec,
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
  if (FUpdateRunBeforeVerdict) FCountdown.Stop();
  FUpdateState = usUpdateActive;
  ShowUpdateState(0);
  Tell([&](THostObserver& o) { o.Waiting(State, 0); });
}

void TModuleHost::LoadDeviceFirmwareVersions() {
  // One operation on the module at a time: a load asked for meanwhile runs afterwards.
  if (FLongOperations > 0) {
    FVersionLoadPending = true;
    return;
  }
  const TLongOperation operation(*this, TLongOperationKind::VersionLoad);
  LoadVersionsNow();
}

TVersionReads TModuleHost::LoadVersionsNow() {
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
  return reads;
}

// --- the mode switches and the run's waits ---

bool TModuleHost::SwitchToBootloader() {
  if (FBootloaderAttached) return true;
  AddLogLine("Application active, switching to bootloader...");
  std::string resultStr;
  // Its detach may come while the command's answer is awaited.
  FRestartExpected = true;
  const bool switched = UsbSwitchToBootloader(resultStr);
  if (!switched) {
    FEngine.FLastUpdateResult = ufBootloaderSwitch;
    FRestartExpected = false;
  }
  return switched;
}

void TModuleHost::SwitchToApplication() {
  const std::uint64_t attaches = FAttachCount;
  std::string resultStr;
  FRestartExpected = true;
  UsbResetDevice(true, resultStr);
  // About a second for the application to come up; on the simulated module it ends as soon
  // as the module is back.
  const std::uint32_t wait =
      FTiming.SwitchToApplicationRounds * FTiming.SwitchToApplicationPauseMsec;
  if (FTiming.WaitsEndOnReattach) {
    WaitForAttach(attaches, wait);
  } else {
    PumpFor(wait);
  }
}

bool TModuleHost::WaitForAttach(std::uint64_t AttachesBefore, std::uint32_t WaitMsec) {
  return PumpUntil([&] { return FAttachCount > AttachesBefore && FDeviceAttached; }, WaitMsec);
}

bool TModuleHost::BootloaderReported(bool& Answered) {
  const std::uint64_t reportsBefore = FDeviceInfoReports;
  std::string resultStr;
  Answered = UsbDeviceInfo(resultStr);
  if (!Answered) return false;
  // The answer reaches the host as a status report through the main thread's queue.
  const bool reported =
      PumpUntil([&] { return FDeviceInfoReports != reportsBefore; }, FTiming.Usb.DeviceInfoMsec);
  return reported && FBootloaderAttached;
}

void TModuleHost::ShowRunChoices(const TUpdateJob& Job) {
  Tell([&](THostObserver& o) { o.RunChoices(Job); });
}

}  // namespace digin
