// The module's host, shared by every front end (the window, digin-cli, tests): it owns the
// driver, the firmware database and the engine state; follows attach, detach and status
// reports; shows its state with a countdown that loads the module's versions; does the waits
// and mode switches; guards long operations and runs what had to wait for them; and is the
// update service: "Update!" and the restore of a backup, with gathering, the image check and
// the history. It tells what happens as typed events (HostEvents.h). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/UpdateDatabase.h"
#include "driver/USBDriverTypes.h"
#include "host/HostCountdown.h"
#include "host/HostEvents.h"
#include "host/InstallPlan.h"
#include "host/ModuleClaim.h"
#include "platform/HidLibrary.h"
#include "update/EngineState.h"
#include "update/ModuleBackup.h"
#include "update/TimingProfile.h"
#include "update/UpdateContext.h"
#include "update/UpdateOutcome.h"
#include "update/UpdateRun.h"
#include "update/UpdateState.h"
#include "update/VersionAreaAccess.h"

namespace digin {

class TKorvelUSBDriver;

// The log line of a remote check while no key is trusted.
inline constexpr const char* kUnsignedDatabaseLine =
    "The firmware database is unsigned: no key is trusted, signatures are not checked";

struct TModuleHostSetup {
  THidLibrary& Library;
  // The user's documents folder when empty; the data folder "Selvaron" goes below it.
  std::string DocumentsFolder;
  TDatabaseSettings Database = DefaultDatabaseSettings();
  TTimingProfile Timing;
  // The front end's stop request (digin-cli's Ctrl-C): the engine's StopRequested.
  std::function<bool()> StopRequested;
  // At the end of the start-up with no module present, the log says what to check.
  bool AdviseWithoutModule = false;
  // Hear the host's events from the start, in this order.
  std::vector<THostObserver*> Observers;
};

// "Selvaron DIGIN [DGN20001]", with " Pelto" after the brand for a Pelto module.
std::string ModuleDisplayName(const std::string& ProductName, const std::string& SerialNumber,
                              TSelvaronDevice Model);

// What an export says of itself: "The DSP firmware is exported to:", a line break (CR) and
// File; or that it failed.
std::string ExportMessage(TImageTarget Target, bool Exported, const std::string& File);

class TModuleHost : public TUpdateHost, private TDatabaseEvents {
 public:
  // Prepares the data folder, opens the log there, makes the database and the driver. Needs
  // a running driver unit.
  explicit TModuleHost(TModuleHostSetup setup);
  // Never from inside a pumping wait.
  ~TModuleHost() override;
  TModuleHost(const TModuleHost&) = delete;
  TModuleHost& operator=(const TModuleHost&) = delete;

  // Marks a long operation for its lifetime: what an event asks for meanwhile (the model for
  // the database, the remote check, a version load) waits and runs from the queue once the
  // last one has ended.
  class TLongOperation {
   public:
    TLongOperation(TModuleHost& host, TLongOperationKind kind);
    ~TLongOperation();
    TLongOperation(const TLongOperation&) = delete;
    TLongOperation& operator=(const TLongOperation&) = delete;

   private:
    TModuleHost& FHost;
    const TLongOperationKind FKind;
    const bool FTransferOnly;
  };

  void AddObserver(THostObserver& Observer) { FObservers.push_back(&Observer); }
  void RemoveObserver(THostObserver& Observer);
  const THostProgress& Progress() const { return FProgress; }
  // The model goes to the database, unless a long operation runs: then when it has ended
  // (an attach, or the operator's answer for an import or a sync without a module).
  void HandModelToDatabase(TSelvaronDevice model);

  // --- start-up ---
  bool AppIsBooting() const { return FAppIsBooting; }
  // The first idle moment: false when the start-up had ended already.
  bool EndBooting();
  // After the front end's own idle work: the advice without a module, the deferred check.
  void AfterBooting();

  // --- following the module ---
  void AddLogLine(const std::string& Text) override;
  void DeviceAttachDetach(TSignalAttachedDetached AttachOrDetach, const std::string& ProductName,
                          const std::string& ProductSerialNumber);
  void DeviceDataReceived(TDeviceCommands ResponseType, const TDeviceStatusReport* DataPointer);
  // The state with a countdown of DurationMsec; a running countdown ends first (its end may
  // load the versions).
  void ShowUpdateState(double DurationMsec);
  void WaitForDevice(TUpdateState State, bool EndOnAttach, std::uint32_t WaitMsec,
                     std::optional<std::uint64_t> AttachesBefore = std::nullopt) override;
  bool WaitForAttach(std::uint64_t AttachesBefore, std::uint32_t WaitMsec) override;
  void LoadDeviceFirmwareVersions();
  // The load itself, logged, inside an operation already running; what of it was read.
  TVersionReads LoadVersionsNow();
  // The remote check without download, as a long operation, and what it found in the log.
  void CheckRemoteDatabase();
  bool SwitchToBootloader() override;
  void SwitchToApplication() override;
  // A context for one engine operation on the attached module.
  TUpdateContext EngineContext();
  // An engine operation of a front end's own (digin-cli's verify), as a long operation.
  void RunLongOperation(TLongOperationKind Kind, const std::function<void(TUpdateContext&)>& Work);

  // --- what the window's menus and boxes do, for every front end (ModuleCommands.cpp) ---
  // Whether "force local" can be chosen: the update server's index (or its last copy) is here.
  bool ForceLocalAvailable() const;
  // What the database offers now: the local database's records with ForceLocal.
  TFirmwareOffer Offer(bool ForceLocal) const { return SelectOffer(Database(), ForceLocal); }
  // The plan's inputs: the module as last read and the host's modes, against this offer.
  TPlanInputs PlanInputs(const TFirmwareOffer& Offer) const;
  // The run's choices: the Chosen processors with copies of the offer's records and the
  // database folder, as "Update!" takes them.
  TUpdateJob ChoiceJob(const TFirmwareOffer& Offer, const TProcessorChoice& Chosen) const;
  // One processor's image read back from the module into File, as a long operation.
  bool ExportFirmware(TImageTarget Target, const std::string& File);
  // Restarts the module into its bootloader or its application, as a long operation; nothing
  // when it runs that already.
  void SwitchMode(bool ToBootloader);
  // How a typed word is checked against the build's access word.
  void SetAccessWordCheck(std::function<bool(const std::string&)> Matches) {
    FAccessWordMatches = std::move(Matches);
  }
  // Toggles super-user mode when Word is the access word; whether it was.
  bool CheckSuperUserWord(const std::string& Word);
  // The version of the programs the update server offers when it is newer than this build's;
  // else 0.
  double NewerToolVersion() const;

  // --- the close request of a front end ---
  // Stops the update server's transfers from now on (the database's stop request holds).
  void StopTransfers() { FCloseRequested = true; }
  bool TransfersStopped() const { return FCloseRequested; }
  // After a transfer's step: true (and TransferStopped told) when a stop request ended it and
  // nothing runs any more.
  bool EndAfterStoppedTransfer();

  // --- the update service ---
  void SetBackupSettings(const TBackupSettings& Settings) { FBackup = Settings; }
  // The run of "Update!" with these choices, as a long operation: gathering, the image check,
  // the run on the attached module, the verdict's log line, the history. Verdict, when
  // given, presents the outcome before the run's end frees the front end.
  TUpdateOutcome UpdateModule(TUpdateJob Job,
                              const std::function<void(const TUpdateOutcome&)>& Verdict = {});
  // A backup's images and version area back into the attached module, as a long operation;
  // false with the reason in Error when refused (nothing touched) or failed.
  bool RestoreBackup(const std::string& Folder, std::string& Error);
  const std::optional<TUpdateOutcome>& LastOutcome() const { return FLastOutcome; }
  const std::string& LastBackupFolder() const { return FLastBackupFolder; }
  const TBackupSettings& BackupSettings() const { return FBackup; }
  bool UpdateStarted() const { return FUpdateStarted; }

  // --- state ---
  bool DeviceAttached() const override { return FDeviceAttached; }
  bool BootloaderAttached() const override { return FBootloaderAttached; }
  bool ApplicationPresent() const { return FApplicationPresent; }
  std::uint64_t AttachCount() const override { return FAttachCount; }
  const std::string& AttachedSerial() const override { return FAttachedSerial; }
  // The product name the module last attached with.
  const std::string& ConnectedName() const { return FConnectedBootloaderName; }
  const std::string& ModuleBusyReason() const { return FModuleBusyReason; }
  TSelvaronDevice DeviceModel() const { return FSelvaronDevice; }
  TUpdateState UpdateState() const { return FUpdateState; }
  bool SuperUserMode() const { return FSuperUserMode; }
  void SetSuperUserMode(bool On) { FSuperUserMode = On; }
  // The host restarted the module (into its bootloader or its application) and waits for it:
  // its detach is no loss.
  bool RestartExpected() const { return FRestartExpected; }
  // The serial number of the module this host has taken (its lock); empty when none.
  const std::string& ClaimedSerial() const { return FModuleClaim.Serial(); }
  bool LongOperationRunning() const { return FLongOperations > 0; }
  bool CountdownRunning() const { return FCountdown.Running(); }
  int LongOperations() const { return FLongOperations; }
  int TransferOperations() const { return FTransferOperations; }
  const std::string& DataFolder() const { return FUpdateDatabasePath; }
  const std::string& DataFolderRefusal() const { return FDataFolderRefusal; }
  const TTimingProfile& Timing() const { return FTiming; }
  THidLibrary& Library() { return FLibrary; }
  TUpdateFirwmareVersion& Database() { return *FUpdateFirwmareVersion; }
  const TUpdateFirwmareVersion& Database() const { return *FUpdateFirwmareVersion; }
  TEngineState& Engine() { return FEngine; }
  const TEngineState& Engine() const { return FEngine; }
  std::string NoFirmwareReason() const;

  // --- the update engine's operator ---
  void PlaceProgress(TProgressRow Row) override;
  void SetProgressRange(std::int64_t Min, std::int64_t Max) override;
  void SetProgressValue(std::int64_t Value) override;
  void ShowProgress(bool Visible) override;
  void StepProgress(const TProgressStep& Step) override;
  void ProcessorUpdated(TImageTarget Target, const std::string& Version) override {
    Tell([&](THostObserver& o) { o.ProcessorUpdated(Target, Version); });
  }
  bool StopRequested() override { return FStopRequested && FStopRequested(); }
  // --- the update run's host ---
  bool BootloaderReported(bool& Answered) override;
  void ApplicationProgrammed(bool Present) override { FApplicationPresent = Present; }
  void ShowRunChoices(const TUpdateJob& Job) override;

 private:
  // Ends a run or restore however it is left, so that "Update!" can start the next one.
  class TUpdateRunEnd {
   public:
    explicit TUpdateRunEnd(TModuleHost& host) : FHost(host) {}
    ~TUpdateRunEnd();
    TUpdateRunEnd(const TUpdateRunEnd&) = delete;
    TUpdateRunEnd& operator=(const TUpdateRunEnd&) = delete;

   private:
    TModuleHost& FHost;
  };

  void RunDeferredWork();
  bool TransferStopRequested() const;
  void CountdownFinished();
  // Every chosen image of the run into the local database folder; true when all are there,
  // else the processors that are not are failed in Outcome (ufDownload).
  bool GatherUpdateFirmware(TUpdateOutcome& Outcome);
  // Every chosen image read once into the run's job and checked; true when all pass, else
  // the failed processors in Outcome: ufImageCheck when an image is refused, ufDownload when
  // one is missing.
  bool ReadUpdateImages(TUpdateOutcome& Outcome);
  // One image that fails the run before it begins: its log line, its processor failed with
  // Code at Step and Detail.
  void FailImage(TUpdateOutcome& Outcome, TImageTarget Target, const std::string& LogLine,
                 TUpdateResult Code, TUpdateStep Step, const TFailureDetail& Detail);
  // A run that never reached the module: the engine's result and the outcome's result line
  // from its failure code.
  void FailBeforeRun(TUpdateOutcome& Outcome);
  // A restore refused before it began: the reason in Error and the log.
  bool RefuseRestore(std::string& Error, std::string Reason);
  // After the run, before its verdict: the status line's countdown, then the versions the
  // module now holds, against which the outcome claims only what they show.
  void FinalVersionLoad(TUpdateOutcome& Outcome);
  // The verdict's log line; without the final load (a run that never reached the module)
  // the countdown that loads the versions the module holds.
  void EndUpdateRun(const TUpdateOutcome& Outcome, bool Loaded);

  template <typename Event>
  void Tell(const Event& event) {
    for (THostObserver* observer : FObservers) event(*observer);
  }
  void TellProgress() {
    Tell([this](THostObserver& o) { o.Progress(FProgress); });
  }
  // The database's downloads, as progress of their own.
  void DownloadProgress(const std::string& Name, long long Received, long long Total) override;
  void DownloadEnded(const std::string&) override { TellProgress(); }

  std::vector<THostObserver*> FObservers;
  THostProgress FProgress;
  THidLibrary& FLibrary;
  TModuleClaim FModuleClaim{FLibrary};
  std::string FModuleBusyReason;
  const bool FAdviseWithoutModule;
  const TTimingProfile FTiming;
  std::function<bool()> FStopRequested;
  std::function<bool()> FProgramStop;  // the program's stop request for the database
  std::function<bool(const std::string&)> FAccessWordMatches;

  std::string FUpdateDatabasePath;
  std::string FDataFolderRefusal;
  std::unique_ptr<TUpdateFirwmareVersion> FUpdateFirwmareVersion;
  std::unique_ptr<TKorvelUSBDriver> FKorvelUSBDriver;
  TEngineState FEngine;  // the six device records, the first page, the result
  THostCountdown FCountdown;

  std::string FConnectedBootloaderName;
  bool FAppIsBooting = true;
  bool FShouldGetVersionInfo = false;
  bool FApplicationPresent = false;
  bool FBootloaderAttached = false;
  bool FDeviceAttached = false;
  bool FSuperUserMode = false;
  bool FUpdateStarted = false;
  bool FRestartExpected = false;  // from a restart's command until the module attaches again
  TUpdateState FUpdateState = usUpdateActive;
  // The run's choices, taken at its click.
  TUpdateJob FUpdateJob;
  // From the click of "Update!" to its verdict: a countdown that ends meanwhile loads nothing,
  // for only the run speaks to the module then.
  bool FUpdateRunBeforeVerdict = false;
  // Device status reports handled: tells a report that answers a command from an older one.
  std::uint64_t FDeviceInfoReports = 0;

  // The model of the last attached module (the database gets it when nothing runs).
  TSelvaronDevice FSelvaronDevice = TSelvaronDevice::mdUnknown;
  std::optional<TSelvaronDevice> FPendingModel;
  bool FVersionLoadPending = false;
  std::uint64_t FAttachCount = 0;
  std::string FAttachedSerial;
  TBackupSettings FBackup;
  std::string FLastBackupFolder;
  std::optional<TUpdateOutcome> FLastOutcome;
  int FLongOperations = 0;
  int FTransferOperations = 0;  // of them, the ones that only transfer (Sync, RemoteCheck)
  // A close request while only transfers ran: the database's stop request holds.
  bool FCloseRequested = false;
  // Tasks posted to the main thread look at it, so none runs after the host has gone.
  std::shared_ptr<TModuleHost*> FAlive;
};

}  // namespace digin
