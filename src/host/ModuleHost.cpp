// The host's start-up and shut-down, log lines, progress, the guard of long operations and the
// work that waited for them.
#include "host/ModuleHost.h"

#include <algorithm>

#include "driver/CommandFraming.h"
#include "driver/KorvelUSBDriver.h"
#include "host/ModuleAdvice.h"
#include "log/KrvLog.h"
#include "platform/DataFolder.h"
#include "platform/MainThread.h"
#include "platform/UserFolders.h"

namespace digin {

TModuleHost::TModuleHost(TModuleHostSetup setup)
    : FObservers(std::move(setup.Observers)),
      FLibrary(setup.Library),
      FAdviseWithoutModule(setup.AdviseWithoutModule),
      FTiming(setup.Timing),
      FStopRequested(std::move(setup.StopRequested)),
      FAlive(std::make_shared<TModuleHost*>(this)) {
  std::erase(FObservers, nullptr);
  FUpdateDatabasePath = setup.DocumentsFolder.empty() ? DocumentsFolder() : setup.DocumentsFolder;
  if (!FUpdateDatabasePath.empty() && FUpdateDatabasePath.back() != '/') FUpdateDatabasePath += '/';
  FUpdateDatabasePath += "Selvaron/";
  // A folder that others could write is refused: the host works on, writes nothing there,
  // and says so at the end of the start-up.
  FDataFolderRefusal = PrepareDataFolder(FUpdateDatabasePath).Text();
  // Lines the log loses (a full disk, a link planted in its place) are lost silently no more:
  // every front end hears when that begins and when the log is written again.
  GlobalKrvLog.SetWriteNotice(
      [alive = std::weak_ptr<TModuleHost*>(FAlive)](const std::string& text) {
        const auto tell = [alive, text] {
          if (const auto host = alive.lock())
            (*host)->Tell([&](THostObserver& o) { o.LogLine(text); });
        };
        if (IsMainThread())
          tell();
        else
          PostToMainThread(tell);
      });
  if (FDataFolderRefusal.empty()) GlobalKrvLog.OpenLog(FUpdateDatabasePath);
  SetUsbTimeouts(FTiming.Usb);
  FEngine.FLastUpdateResult = ufNoFailure;
  FCountdown.OnFinish = [this] { CountdownFinished(); };

  // A close request stops a transfer too, besides the program's own stop request.
  TDatabaseSettings database = std::move(setup.Database);
  FProgramStop = std::move(database.StopRequested);
  database.StopRequested = [this] { return TransferStopRequested(); };
  FUpdateFirwmareVersion = std::make_unique<TUpdateFirwmareVersion>(
      FUpdateDatabasePath, std::move(database), static_cast<TDatabaseEvents*>(this));

  FKorvelUSBDriver = std::make_unique<TKorvelUSBDriver>(FLibrary);
  FKorvelUSBDriver->SetAttachDetachEvent(
      [this](TSignalAttachedDetached signal, const std::string& name, const std::string& serial) {
        DeviceAttachDetach(signal, name, serial);
      });
  FKorvelUSBDriver->SetDataAvailableEvent(
      [this](TDeviceCommands type, const TDeviceStatusReport* report) {
        DeviceDataReceived(type, report);
      });
}

TModuleHost::~TModuleHost() {
  RequireNoPumpingWait("the module host");
  FCountdown.OnFinish = nullptr;
  FAlive.reset();
  GlobalKrvLog.SetWriteNotice(nullptr);
  FKorvelUSBDriver.reset();
  FUpdateFirwmareVersion.reset();
}

bool TModuleHost::EndBooting() {
  if (!FAppIsBooting) return false;
  FAppIsBooting = false;
  return true;
}

void TModuleHost::AfterBooting() {
  if (FAdviseWithoutModule && !FDeviceAttached &&
      !FLibrary.IsAvailable(kDiginVendorId, kDiginProductId)) {
    // No guess: a module that is there but cannot be opened is not "no module".
    const std::vector<std::string> unopenable = FLibrary.UnopenableDevices();
    if (unopenable.empty()) {
      for (const std::string& line : NoModuleAdviceLines()) AddLogLine(line);
    } else {
      AddLogLine(UnopenableModuleAdvice(unopenable));
    }
  }
  if (FShouldGetVersionInfo && FLongOperations == 0) {
    FShouldGetVersionInfo = false;
    CheckRemoteDatabase();
  }
}

void TModuleHost::AddLogLine(const std::string& Text) {
  GlobalKrvLog.WriteToLog(Text);
  Tell([&](THostObserver& o) { o.LogLine(Text); });
}

void TModuleHost::RemoveObserver(THostObserver& Observer) {
  std::erase(FObservers, &Observer);
}

bool TModuleHost::TransferStopRequested() const {
  return FCloseRequested || (FProgramStop && FProgramStop());
}

bool TModuleHost::EndAfterStoppedTransfer() {
  if (!FCloseRequested || FLongOperations > 0) return false;
  Tell([](THostObserver& o) { o.TransferStopped(); });
  return true;
}

// --- long operations ---

TModuleHost::TLongOperation::TLongOperation(TModuleHost& host, TLongOperationKind kind)
    : FHost(host),
      FKind(kind),
      FTransferOnly(kind == TLongOperationKind::Sync || kind == TLongOperationKind::RemoteCheck) {
  if (FTransferOnly) ++FHost.FTransferOperations;
  ++FHost.FLongOperations;
  FHost.Tell([this](THostObserver& o) { o.OperationBegan(FKind); });
}

TModuleHost::TLongOperation::~TLongOperation() {
  if (FTransferOnly) --FHost.FTransferOperations;
  --FHost.FLongOperations;
  const TUpdateOutcome* outcome =
      FKind == TLongOperationKind::UpdateRun && FHost.FLastOutcome ? &*FHost.FLastOutcome : nullptr;
  FHost.Tell([&](THostObserver& o) { o.OperationEnded(FKind, outcome); });
  if (FHost.FLongOperations > 0) return;
  // What waited runs from the queue, not from inside the operation's last frame.
  PostToMainThread([alive = std::weak_ptr<TModuleHost*>(FHost.FAlive)] {
    if (const auto host = alive.lock()) (*host)->RunDeferredWork();
  });
}

void TModuleHost::RunDeferredWork() {
  if (FLongOperations > 0) return;  // another began meanwhile; its end runs this again
  // A module that went away during the operations is free again once they have ended.
  if (!FDeviceAttached) FModuleClaim.Release();
  if (FCloseRequested) return;  // the front end is closing: nothing new starts
  if (FPendingModel) {
    const TSelvaronDevice model = *FPendingModel;
    FPendingModel.reset();
    FUpdateFirwmareVersion->SetSelvaronDevice(model);
  }
  if (FShouldGetVersionInfo && !FAppIsBooting) {
    FShouldGetVersionInfo = false;
    CheckRemoteDatabase();
  }
  if (FVersionLoadPending && FLongOperations == 0) {
    FVersionLoadPending = false;
    LoadDeviceFirmwareVersions();
  }
}

void TModuleHost::RunLongOperation(TLongOperationKind Kind,
                                   const std::function<void(TUpdateContext&)>& Work) {
  const TLongOperation operation(*this, Kind);
  TUpdateContext context = EngineContext();
  Work(context);
}

TUpdateContext TModuleHost::EngineContext() {
  TUpdateJob job;
  job.Model = FUpdateFirwmareVersion->SelvaronDevice();
  job.DatabaseFolder = FUpdateFirwmareVersion->LocalDatabasePath();
  return TUpdateContext(FEngine, *this, FTiming, std::move(job));
}

// --- the engine's operator ---

void TModuleHost::PlaceProgress(TProgressRow Row) {
  FProgress.Processor = Row;
  TellProgress();
}

void TModuleHost::SetProgressRange(std::int64_t Min, std::int64_t Max) {
  FProgress.Min = Min;
  FProgress.Max = Max;
  TellProgress();
}

void TModuleHost::SetProgressValue(std::int64_t Value) {
  FProgress.Value = Value;
  TellProgress();
}

void TModuleHost::StepProgress(const TProgressStep& Step) {
  FProgress.Step = Step;
  TellProgress();
}

void TModuleHost::DownloadProgress(const std::string& Name, long long Received, long long Total) {
  THostProgress download;
  download.Shown = true;
  download.Max = std::max<std::int64_t>(Total, 0);
  download.Value = std::clamp<std::int64_t>(Received, 0, download.Max);
  download.Step = TProgressStep{TImageTarget::Controller,
                                TProgressPhase::Download,
                                TProgressUnit::Bytes,
                                download.Value,
                                download.Max,
                                0,
                                0,
                                {}};
  download.File = Name;
  Tell([&download](THostObserver& o) { o.Progress(download); });
}

void TModuleHost::ShowProgress(bool Visible) {
  FProgress.Shown = Visible;
  if (!Visible) FProgress.Step.reset();
  TellProgress();
}

}  // namespace digin
