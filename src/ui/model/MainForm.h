// The main window's logic without a GUI toolkit: a model of every control of the window and
// the window's state, with the operations that follow the module (attach, detach, status
// reports, the countdown, the version load), compare its versions with the firmware database,
// preset the Install boxes, answer the menus, buttons and keys, and run the update behind
// "Update!" (gathering the firmware, programming the processors, the verdict). A view (Qt,
// digin-cli, tests) renders the controls, forwards the operator's input and implements
// TOperatorDisplay. Everything runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/UpdateDatabase.h"
#include "driver/USBDriverTypes.h"
#include "driver/UsbTimeouts.h"
#include "host/HostEvents.h"
#include "host/InstallPlan.h"
#include "platform/HidLibrary.h"
#include "ui/model/CommandLine.h"
#include "ui/model/Controls.h"
#include "ui/model/FloatAnimation.h"
#include "ui/model/ModuleClaim.h"
#include "ui/model/OperatorDisplay.h"
#include "ui/model/UiSettings.h"
#include "update/EngineState.h"
#include "update/ModuleBackup.h"
#include "update/TimingProfile.h"
#include "update/UpdateContext.h"
#include "update/UpdateOperator.h"
#include "update/UpdateOutcome.h"
#include "update/UpdateRun.h"
#include "update/UpdateState.h"
#include "update/VersionAreaAccess.h"

namespace digin {

class TKorvelUSBDriver;

// What the window is built with.
struct TMainFormSetup {
  THidLibrary& Library;
  TOperatorDisplay& Display;
  // The arguments that no option of the program consumed: the window's own words.
  TArguments Arguments;
  // The user's documents folder when empty; the data folder "Selvaron" goes below it.
  std::string DocumentsFolder;
  TDatabaseSettings Database = DefaultDatabaseSettings();
  TTimingProfile Timing;
  TUiSettings Ui = DefaultUiSettings();
  // At the first idle moment with no module present, the log says what to check. Off where
  // the caller plugs its modules later and says so itself (digin-cli).
  bool AdviseWithoutModule = false;
  // Hears the host's events from the start (digin-cli's display); more with AddObserver.
  THostObserver* Observer = nullptr;
};

// The rows of the version panels, top to bottom; the progress bar moves to the row of the
// processor it reports on.
inline constexpr int kRowY[] = {67, 83, 99, 115, 131};
// The log line of a remote check while no key is trusted.
inline constexpr const char* kUnsignedDatabaseLine =
    "The firmware database is unsigned: no key is trusted, signatures are not checked";
// The window's notice of a close request that has to wait for a long operation.
inline constexpr const char* kCloseWaitsNotice =
    "The window can be closed when the current operation has ended";
// The text of "Where is the log?" before the log's path; a line break and the path follow.
inline constexpr const char* kLogLocationText = "The operation log is written to:";
// Its text when no log is written.
inline constexpr const char* kNoLogText =
    "No operation log is written: the data folder was refused (see the log view).";
// The question of an import or a sync while the database has no model yet.
inline constexpr const char* kWhichModelQuestion =
    "No module has been attached yet. Which model is the firmware for?";
// The log line of an import that succeeded; the file's name follows.
inline constexpr const char* kImportedLine = "Firmware imported into the local database: ";
// The log line of an import that failed; why follows.
inline constexpr const char* kNotImportedLine = "Firmware not imported: ";
// The log line's end after a successful import.
inline constexpr const char* kForceLocalTicked = "\"Force use local firmware\" is ticked";
// The start of the import's message and log line when the file's signature is refused.
inline constexpr const char* kImportSignatureRefused = "Firmware not imported: signature refused: ";

class TfrmMain : public TUpdateHost {
 public:
  // Builds the system (the start-up order of the window). Needs a running driver unit.
  explicit TfrmMain(TMainFormSetup setup);
  // Releases what the window owns; never from inside a pumping wait.
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // --- controls ---
  std::string Caption = "Selvaron DIGIN module";
  TMenuItem miFile{"File", 0, 0};
  TMenuItem miImport{"Import firmware", 0, 0};
  TMenuItem miSaveLog{"Save log as", 0, 0};
  TMenuItem miExit{"Exit", 0, 0};
  TMenuItem miFirmware{"Firmware", 0, 0};
  TMenuItem miForceLocalDatabase{"Force use local firmware", 0, 0};
  TMenuItem miSync{"Sync local with web", 0, 0};
  TMenuItem miExportControllerFirmware{"Export controller firmware", 0, 0};
  TMenuItem miExportDspFirmware{"Export DSP firmware", 0, 0};
  TMenuItem miExportXmosFirmware{"Export XMOS firmware", 0, 0};
  TMenuItem miTools{"Tools", 0, 0};
  TMenuItem miSwitchToBootloader{"Switch to Bootloader", 0, 0};
  TMenuItem miSwitchToApplication{"Switch to Application", 0, 0};
  TMenuItem miUseDelay{"Use USB Delay", 0, 0};
  TMenuItem miHelpAndAbout{"Help", 0, 0};
  TMenuItem miHelp{"Help", 0, 0};
  TMenuItem miLogLocation{"Where is the log?", 0, 0};
  TMenuItem miAbout{"About Selvaron Digin programmer", 0, 0};

  TPanel gbAttachedDevice{"Attached device firmware versions", 8, 32};
  TLabel lblDeviceStatus{"...", 104, 24};
  TProgressBar pbCollectData{216, 24};
  TFloatAnimation faPosition{pbCollectData};
  TButton bSwitchToApplication{"Switch to  app", 312, 22};
  TLabel LblAttachedBundleVersion{"...", 148, 40};
  TLabel LbAttachedPWMDACPIC{"PWMDAC ctrl", 16, kRowY[3]};
  TLabel LbAttachedPWMDACDSP{"PWMDAC dsp", 16, kRowY[4]};
  TLabel LblAttachedController{"...", 96, kRowY[0]};
  TLabel LblAttachedDSP{"...", 96, kRowY[1]};
  TLabel LblAttachedXMOS{"...", 96, kRowY[2]};
  TLabel LblAttachedPWMDACPIC{"...", 96, kRowY[3]};
  TLabel LblAttachedPWMDACDSP{"...", 96, kRowY[4]};
  TCheckBox cbPicInstall{"Install", 213, kRowY[0] - 2};
  TCheckBox cbDspInstall{"Install", 213, kRowY[1] - 2};
  TCheckBox cbXmosInstall{"Install", 213, kRowY[2] - 2};
  TCheckBox cbPWMDACPicInstall{"Install", 212, kRowY[3] - 2};
  TCheckBox cbPWMDACDspInstall{"Install", 212, kRowY[4] - 2};

  TPanel gbVersionDatabase{"Available firmware versions", 8, 196};
  TLabel LblOriginFirmwareUpdate{"...", 152, 24};
  TLabel LblRemoteBundleVersion{"...", 148, 40};
  TButton bInfoUpdate{"Info", 352, 42};
  TLabel LbRemotePWMDACPic{"PWMDAC ctrl", 16, kRowY[3]};
  TLabel LbRemotePWMDACdsp{"PWMDAC dsp", 16, kRowY[4]};
  TLabel LblRemoteDbController{"...", 96, kRowY[0]};
  TLabel LblRemoteDbDSP{"...", 96, kRowY[1]};
  TLabel LblRemoteDbXMOS{"...", 96, kRowY[2]};
  TLabel LblRemotePWMDACPic{"...", 96, kRowY[3]};
  TLabel LblRemotePWMDACdsp{"...", 96, kRowY[4]};
  TProgressBar pbUpdate{200, kRowY[0]};

  TPanel gbLog{"Update", 424, 32};
  TButton bUpdate{"Update!", 16, 24};
  // Beside "Log:": what the window says of a request it cannot follow now (hidden otherwise).
  TLabel lblNotice{"", 48, 64};
  TMemo mmLog{"", 16, 80};

  // --- the host's events ---
  void AddObserver(THostObserver& Observer) { FObservers.push_back(&Observer); }
  void RemoveObserver(THostObserver& Observer);
  // The progress as the last event told it.
  const THostProgress& Progress() const { return FProgress; }

  // --- what the view forwards ---
  // The window's close box; false while a long operation runs, with a log line and a notice
  // (lblNotice) that stays until the last one has ended. While only a remote check or a sync
  // runs, it stops their transfer, and the window is closed (TOperatorDisplay::CloseWindow)
  // once their step has returned.
  bool CloseQuery();
  // A key event: a character (KeyChar not 0), or Enter (13) or Backspace (8).
  void FormKeyDown(std::uint16_t Key, char32_t KeyChar);
  // Characters typed since the last Enter: the next Enter ends a word, not a button's press.
  bool KeysTyped() const { return !FKeyString.empty(); }
  // The application's idle handler (the first idle moment is the end of start-up).
  void ApplicationIdle();

  // --- operations (start-up, device status, comparison, menus) ---
  void AddLogLine(const std::string& Text) override;
  void DeviceAttachDetach(TSignalAttachedDetached AttachOrDetach, const std::string& ProductName,
                          const std::string& ProductSerialNumber);
  void DeviceDataReceived(TDeviceCommands ResponseType, const TDeviceStatusReport* DataPointer);
  void ShowUpdateState(double DurationMsec);
  // Shows the state with a countdown and waits up to WaitMsec, pumping. With EndOnAttach the
  // wait ends once the module has attached again after AttachesBefore attaches (by default
  // the count when the wait begins): read the count before a restart, so an attach that
  // has not been seen to go is not taken for the restarted module.
  void WaitForDevice(TUpdateState State, bool EndOnAttach, std::uint32_t WaitMsec,
                     std::optional<std::uint64_t> AttachesBefore = std::nullopt) override;
  bool WaitForAttach(std::uint64_t AttachesBefore, std::uint32_t WaitMsec) override;
  void LoadDeviceFirmwareVersions();
  // The load itself, logged, inside an operation already running; what of it was read.
  TVersionReads LoadVersionsNow();
  void SelectFirmwareSource();
  void ClearAvailableVersions();
  void RefreshInfoButton();
  void RefreshInstallChoice();
  void ShowDeviceVersionInfo();
  void RefreshUpdateButton();
  bool SwitchToBootloader() override;
  void SwitchToApplication() override;
  void CheckSuperUserWord(const std::string& Text);
  void NotifyNewProgrammerVersion();
  // Whether (and how) "Update!" backs up what it will rewrite first; off unless a program
  // turns it on (digin-cli by default, digin-programmer with --backup).
  void SetBackupSettings(const TBackupSettings& Settings) { FBackup = Settings; }
  // Programs a backup's images back into the attached module with the update's sequences and
  // writes its version area back, as a long operation; false with the reason in Error when
  // the backup is refused (nothing touched) or the restore failed (FLastUpdateResult says
  // where). Refused when the backup is not of the attached module.
  bool RestoreBackup(const std::string& Folder, std::string& Error);
  // The Install choices, the chosen records and the database folder as they are now.
  TUpdateJob TakeUpdateChoices() const;
  // The install plan as it is now, and what it is made of.
  TPlanInputs PlanInputs() const;
  TPlan InstallPlan() const;
  // The offered records and where they come from.
  const TFirmwareOffer& Offer() const { return FOffer; }
  // Whether "Update!" may be pressed now (its own state, whether or not a run blocks it).
  bool UpdateWouldRun() const { return FWouldRun; }
  // The update run of "Update!" with these choices, as a long operation: gathering, the
  // image check, the run on the attached module, the verdict's log line. Verdict, when
  // given, presents the outcome before the run's end frees the window (the dialog).
  TUpdateOutcome UpdateModule(TUpdateJob Job,
                              const std::function<void(const TUpdateOutcome&)>& Verdict = {});
  // What the last update run or restore did; none when the last restore was refused before
  // it began.
  const std::optional<TUpdateOutcome>& LastOutcome() const { return FLastOutcome; }
  // An engine operation of the view's own (digin-cli's verify) on the attached module, with
  // the window's engine state, as a long operation: nothing else speaks to the module
  // meanwhile.
  void RunLongOperation(TLongOperationKind Kind, const std::function<void(TUpdateContext&)>& Work);

  // --- state, read by views and tests ---
  bool DeviceAttached() const override { return FDeviceAttached; }
  bool BootloaderAttached() const override { return FBootloaderAttached; }
  bool ApplicationPresent() const { return FApplicationPresent; }
  bool SuperUserMode() const { return FSuperUserMode; }
  bool UpdateStarted() const { return FUpdateStarted; }
  bool AppIsBooting() const { return FAppIsBooting; }
  std::uint32_t UsbDelay() const { return FUsbDelay; }
  std::uint64_t AttachCount() const override { return FAttachCount; }
  // The serial number of the module last attached.
  const std::string& AttachedSerial() const override { return FAttachedSerial; }
  // Why the module last attached was left alone (another process has it); empty when the
  // window took it.
  const std::string& ModuleBusyReason() const { return FModuleBusyReason; }
  const TBackupSettings& BackupSettings() const { return FBackup; }
  // The folder of the backup the last run made; empty when it made none.
  const std::string& LastBackupFolder() const { return FLastBackupFolder; }
  TSelvaronDevice DeviceModel() const { return FSelvaronDevice; }
  TUpdateState UpdateState() const { return FUpdateState; }
  bool UpdateActive() const { return FEngine.FUpdateActive; }
  bool LongOperationRunning() const { return FLongOperations > 0; }
  const std::string& DataFolder() const { return FUpdateDatabasePath; }
  // The operation log's file; empty when none is written (the data folder was refused).
  std::string OperationLogPath() const;
  // Why the data folder was refused at start-up (nothing is written there), or empty.
  const std::string& DataFolderRefusal() const { return FDataFolderRefusal; }
  const TTimingProfile& Timing() const { return FTiming; }
  const TUiSettings& UiSettings() const { return FUi; }
  TOperatorDisplay& Display() { return FDisplay; }
  TUpdateFirwmareVersion& Database() { return *FUpdateFirwmareVersion; }
  // Why no database offers any firmware: the server not reachable (and why) with an empty
  // local database; empty while a database offers some.
  std::string NoFirmwareReason() const;
  const TEngineState& Engine() const { return FEngine; }
  // The offered records (none when no database offers firmware).
  const TVersionInfo* FUseDiginUpdateInfo = nullptr;
  const TVersionInfo* FUsePicUpdateInfo = nullptr;
  const TVersionInfo* FUseDspUpdateInfo = nullptr;
  const TVersionInfo* FUseXmosUpdateInfo = nullptr;
  const TVersionInfo* FUsePWMDACPicUpdateInfo = nullptr;
  const TVersionInfo* FUsePWMDACDSPUpdateInfo = nullptr;

  // --- the update engine's operator ---
  void PlaceProgress(TProgressRow Row) override;
  void SetProgressRange(std::int64_t Min, std::int64_t Max) override;
  void SetProgressValue(std::int64_t Value) override;
  void ShowProgress(bool Visible) override;
  // The display's stop request (digin-cli's Ctrl-C).
  bool StopRequested() override { return FDisplay.StopRequested(); }
  // --- the update run's host ---
  bool BootloaderReported(bool& Answered) override;
  void ApplicationProgrammed(bool Present) override { FApplicationPresent = Present; }
  void ShowRunChoices(const TUpdateJob& Job) override;

 private:
  // Marks a long operation for its lifetime: the controls that could disturb it are blocked,
  // and what had to wait for it runs once the last one has ended.
  class TLongOperation {
   public:
    TLongOperation(TfrmMain& form, TLongOperationKind kind);
    ~TLongOperation();
    TLongOperation(const TLongOperation&) = delete;
    TLongOperation& operator=(const TLongOperation&) = delete;

   private:
    TfrmMain& FForm;
    const TLongOperationKind FKind;
    const bool FTransferOnly;
  };
  // Ends an update run (or a restore, which runs the same sequences) however its handler is
  // left, so that the button can start the next run.
  class TUpdateRunEnd {
   public:
    explicit TUpdateRunEnd(TfrmMain& form) : FForm(form) {}
    ~TUpdateRunEnd();
    TUpdateRunEnd(const TUpdateRunEnd&) = delete;
    TUpdateRunEnd& operator=(const TUpdateRunEnd&) = delete;

   private:
    TfrmMain& FForm;
  };

  void FormCreate(TMainFormSetup& setup);
  void FormDestroy();
  void WireControls();
  void BlockDuringLongOperations(bool blocked);
  void RunDeferredWork();
  // The model goes to the database, unless a long operation runs: then when it has ended.
  void HandModelToDatabase(TSelvaronDevice model);
  // The remote check without download (a long operation), the "Force use local firmware" item
  // and the notice.
  void CheckRemoteDatabase();
  // After a transfer's step: closes the window when a close request stopped the transfer.
  bool CloseAfterTransfer();
  // The database's stop request: the window's close request or the program's own.
  bool TransferStopRequested() const;
  void faPositionFinish();
  void cbInstallMouseDown(TCheckBox& Sender);
  void cbInstallChange(TCheckBox& Sender);
  void SetPwmdacLabelsVisible(bool visible);
  // The offer names no processor's version (an empty local database, nothing else).
  bool NoFirmwareOffered() const;
  void SetExportItemsEnabled(bool enabled);
  // A context for one engine operation on the attached module.
  TUpdateContext EngineContext();
  bool Rundamer() const { return FSelvaronDevice == TSelvaronDevice::mdRundamer; }

  // The model whose database an import or a sync works on: the last attached module's, else
  // the operator's answer (none on Cancel), whose local database is then read.
  std::optional<TSelvaronDevice> ModelForDatabase(const std::string& Title);
  // Menu and button handlers.
  void miImportClick();
  void miSaveLogClick();
  void miExitClick();
  void miForceLocalDatabaseClick();
  void miSyncClick();
  void ExportFirmware(char kind);
  void miSwitchToBootloaderClick();
  void miSwitchToApplicationClick();
  void miUseDelayClick();
  void miHelpClick();
  void miAboutClick();
  void miLogLocationClick();
  void bInfoUpdateClick();

  // The update run behind "Update!" (UpdateRun.cpp, FirmwareGathering.cpp).
  void bUpdateClick();
  // Every chosen image of the run into the local database folder; true when all are there,
  // else the processors that are not are failed in Outcome (ufDownload).
  bool GatherUpdateFirmware(TUpdateOutcome& Outcome);
  // Every chosen image read once into the run's job and checked; true when all pass, else
  // the failed processors in Outcome: ufImageCheck when an image is refused, ufDownload when
  // one is missing.
  bool ReadUpdateImages(TUpdateOutcome& Outcome);
  // After the run, before its verdict: the status line's countdown, then the versions the
  // module now holds, against which the outcome claims only what they show.
  void FinalVersionLoad(TUpdateOutcome& Outcome);
  // The verdict's log line; without the final load (a run that never reached the module)
  // the countdown that loads the versions the module holds.
  void EndUpdateRun(const TUpdateOutcome& Outcome, bool Loaded);

  // Tells every observer.
  template <typename Event>
  void Tell(const Event& event) {
    for (THostObserver* observer : FObservers) event(*observer);
  }
  void TellProgress() {
    Tell([this](THostObserver& o) { o.Progress(FProgress); });
  }

  TOperatorDisplay& FDisplay;
  std::vector<THostObserver*> FObservers;
  THostProgress FProgress;
  THidLibrary& FLibrary;
  TModuleClaim FModuleClaim{FLibrary};
  std::string FModuleBusyReason;
  bool FAdviseWithoutModule = false;
  const TTimingProfile FTiming;
  const TUiSettings FUi;
  TChangeSignal FChangeSignal;

  bool FShowedNewApplicationVersion = false;
  std::string FConnectedBootloaderName;
  bool FAppIsBooting = true;
  bool FShouldGetVersionInfo = false;
  bool FApplicationPresent = false;
  bool FDisableIsCheckedOnce = false;
  std::unique_ptr<TKorvelUSBDriver> FKorvelUSBDriver;
  std::string FUpdateDatabasePath;
  std::string FDataFolderRefusal;
  std::unique_ptr<TUpdateFirwmareVersion> FUpdateFirwmareVersion;
  bool FBootloaderAttached = false;
  bool FDeviceAttached = false;
  TEngineState FEngine;  // the six device records, the first page, the result
  std::string FKeyString;
  bool FSuperUserMode = false;
  bool FUpdateStarted = false;
  TUpdateState FUpdateState = usUpdateActive;
  std::uint32_t FUsbDelay = kDefaultUsbDelayMsec;
  bool FInShowDeviceVersionInfo = false;
  TFirmwareOffer FOffer;
  bool FWouldRun = false;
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
  // The close box asked while only transfers ran: the database's stop request holds.
  bool FCloseRequested = false;
  std::function<bool()> FProgramStop;  // the program's stop request for the database
  // Tasks posted to the main thread look at it, so none runs after the window has gone.
  std::shared_ptr<TfrmMain*> FAlive;
};

}  // namespace digin
