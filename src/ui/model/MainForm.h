// The main window's logic without a GUI toolkit: a model of every control of the window over
// the module's host (host/ModuleHost.h), whose events it renders: it compares the module's
// versions with the firmware database, presets the Install boxes, answers the menus, buttons
// and keys, and hands "Update!" to the host's update service with its verdict in a dialog. A
// view (Qt, digin-cli, tests) renders the controls, forwards the operator's input and
// implements TOperatorDisplay. Everything runs on the main thread.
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
#include "host/ModuleHost.h"
#include "platform/HidLibrary.h"
#include "ui/model/CommandLine.h"
#include "ui/model/Controls.h"
#include "ui/model/FloatAnimation.h"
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
// The window's notice of a close request that has to wait for a long operation.
inline constexpr const char* kCloseWaitsNotice =
    "The window can be closed when the current operation has ended";
// The log line of a sync that failed; ": " and why follow when the database knows it.
inline constexpr const char* kSyncFailedLine = "Failed to sync local update database";
// The source label while a sync transfers.
inline constexpr const char* kSyncingText = "syncing with the update server...";
// The status line when the module went away during a run, unasked.
inline constexpr const char* kModuleLostStatus = "module lost: reconnect it";
// The log line of "Stop and close".
inline constexpr const char* kStopAndCloseLine =
    "Stopping the update between two commands: the window closes once it has ended";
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

// The status line during a run's step: "update in progress: step 3 of 9, 12 s left".
std::string StepStatusText(const TProgressStep& Step);

class TfrmMain : private THostObserver {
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
  // Beside the notice of a close refused during a run: stop it between two commands, then
  // close the window.
  TButton bStopAndClose{"Stop and close", 392, 58};
  TMemo mmLog{"", 16, 80};

  // --- the host's events ---
  void AddObserver(THostObserver& Observer) { FHost->AddObserver(Observer); }
  void RemoveObserver(THostObserver& Observer) { FHost->RemoveObserver(Observer); }
  // The progress as the last event told it.
  const THostProgress& Progress() const { return FHost->Progress(); }
  // The module's host under the window.
  TModuleHost& Host() { return *FHost; }
  const TModuleHost& Host() const { return *FHost; }
  // What the last "Sync" and "Save log as" did: the database synced, the log saved.
  bool LastSyncSucceeded() const { return FLastSyncSucceeded; }
  bool LastLogSaved() const { return FLastLogSaved; }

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
  // The host's, forwarded (the window renders what they tell).
  void AddLogLine(const std::string& Text) { FHost->AddLogLine(Text); }
  void DeviceAttachDetach(TSignalAttachedDetached AttachOrDetach, const std::string& ProductName,
                          const std::string& ProductSerialNumber) {
    FHost->DeviceAttachDetach(AttachOrDetach, ProductName, ProductSerialNumber);
  }
  void DeviceDataReceived(TDeviceCommands ResponseType, const TDeviceStatusReport* DataPointer) {
    FHost->DeviceDataReceived(ResponseType, DataPointer);
  }
  void ShowUpdateState(double DurationMsec) { FHost->ShowUpdateState(DurationMsec); }
  // Shows the state with a countdown and waits up to WaitMsec, pumping. With EndOnAttach the
  // wait ends once the module has attached again after AttachesBefore attaches (by default
  // the count when the wait begins): read the count before a restart, so an attach that
  // has not been seen to go is not taken for the restarted module.
  void WaitForDevice(TUpdateState State, bool EndOnAttach, std::uint32_t WaitMsec,
                     std::optional<std::uint64_t> AttachesBefore = std::nullopt) {
    FHost->WaitForDevice(State, EndOnAttach, WaitMsec, AttachesBefore);
  }
  bool WaitForAttach(std::uint64_t AttachesBefore, std::uint32_t WaitMsec) {
    return FHost->WaitForAttach(AttachesBefore, WaitMsec);
  }
  void LoadDeviceFirmwareVersions() { FHost->LoadDeviceFirmwareVersions(); }
  // The load itself, logged, inside an operation already running; what of it was read.
  TVersionReads LoadVersionsNow() { return FHost->LoadVersionsNow(); }
  void SelectFirmwareSource();
  void ClearAvailableVersions();
  void RefreshInfoButton();
  void RefreshInstallChoice();
  void ShowDeviceVersionInfo();
  void RefreshUpdateButton();
  bool SwitchToBootloader() { return FHost->SwitchToBootloader(); }
  void SwitchToApplication() { FHost->SwitchToApplication(); }
  void CheckSuperUserWord(const std::string& Text);
  void NotifyNewProgrammerVersion();
  // Whether (and how) "Update!" backs up what it will rewrite first; off unless a program
  // turns it on (digin-cli by default, digin-programmer with --backup).
  void SetBackupSettings(const TBackupSettings& Settings) { FHost->SetBackupSettings(Settings); }
  // Programs a backup's images back into the attached module with the update's sequences and
  // writes its version area back, as a long operation; false with the reason in Error when
  // the backup is refused (nothing touched) or the restore failed (FLastUpdateResult says
  // where). Refused when the backup is not of the attached module.
  bool RestoreBackup(const std::string& Folder, std::string& Error) {
    return FHost->RestoreBackup(Folder, Error);
  }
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
                              const std::function<void(const TUpdateOutcome&)>& Verdict = {}) {
    return FHost->UpdateModule(std::move(Job), Verdict);
  }
  // What the last update run or restore did; none when the last restore was refused before
  // it began.
  const std::optional<TUpdateOutcome>& LastOutcome() const { return FHost->LastOutcome(); }
  // An engine operation of the view's own (digin-cli's verify) on the attached module, with
  // the window's engine state, as a long operation: nothing else speaks to the module
  // meanwhile.
  void RunLongOperation(TLongOperationKind Kind, const std::function<void(TUpdateContext&)>& Work) {
    FHost->RunLongOperation(Kind, Work);
  }

  // --- state, read by views and tests ---
  bool DeviceAttached() const { return FHost->DeviceAttached(); }
  bool BootloaderAttached() const { return FHost->BootloaderAttached(); }
  bool ApplicationPresent() const { return FHost->ApplicationPresent(); }
  bool SuperUserMode() const { return FHost->SuperUserMode(); }
  bool UpdateStarted() const { return FHost->UpdateStarted(); }
  bool AppIsBooting() const { return FHost->AppIsBooting(); }
  std::uint32_t UsbDelay() const { return FUsbDelay; }
  std::uint64_t AttachCount() const { return FHost->AttachCount(); }
  // The serial number of the module last attached.
  const std::string& AttachedSerial() const { return FHost->AttachedSerial(); }
  // Why the module last attached was left alone (another process has it); empty when the
  // window took it.
  const std::string& ModuleBusyReason() const { return FHost->ModuleBusyReason(); }
  const TBackupSettings& BackupSettings() const { return FHost->BackupSettings(); }
  // The folder of the backup the last run made; empty when it made none.
  const std::string& LastBackupFolder() const { return FHost->LastBackupFolder(); }
  TSelvaronDevice DeviceModel() const { return FHost->DeviceModel(); }
  TUpdateState UpdateState() const { return FHost->UpdateState(); }
  bool UpdateActive() const { return FHost->Engine().FUpdateActive; }
  bool LongOperationRunning() const { return FHost->LongOperationRunning(); }
  const std::string& DataFolder() const { return FHost->DataFolder(); }
  // The operation log's file; empty when none is written (the data folder was refused).
  std::string OperationLogPath() const;
  // Why the data folder was refused at start-up (nothing is written there), or empty.
  const std::string& DataFolderRefusal() const { return FHost->DataFolderRefusal(); }
  const TTimingProfile& Timing() const { return FHost->Timing(); }
  const TUiSettings& UiSettings() const { return FUi; }
  TOperatorDisplay& Display() { return FDisplay; }
  TUpdateFirwmareVersion& Database() { return FHost->Database(); }
  const TUpdateFirwmareVersion& Database() const { return FHost->Database(); }
  // Why no database offers any firmware: the server not reachable (and why) with an empty
  // local database; empty while a database offers some.
  std::string NoFirmwareReason() const { return FHost->NoFirmwareReason(); }
  const TEngineState& Engine() const { return FHost->Engine(); }
  // The offered records (none when no database offers firmware).
  const TVersionInfo* FUseDiginUpdateInfo = nullptr;
  const TVersionInfo* FUsePicUpdateInfo = nullptr;
  const TVersionInfo* FUseDspUpdateInfo = nullptr;
  const TVersionInfo* FUseXmosUpdateInfo = nullptr;
  const TVersionInfo* FUsePWMDACPicUpdateInfo = nullptr;
  const TVersionInfo* FUsePWMDACDSPUpdateInfo = nullptr;

  // --- the update engine's operator, the host's ---
  void PlaceProgress(TProgressRow Row) { FHost->PlaceProgress(Row); }
  void SetProgressRange(std::int64_t Min, std::int64_t Max) { FHost->SetProgressRange(Min, Max); }
  void SetProgressValue(std::int64_t Value) { FHost->SetProgressValue(Value); }
  void ShowProgress(bool Visible) { FHost->ShowProgress(Visible); }
  // The display's stop request (digin-cli's Ctrl-C).
  bool StopRequested() { return FDisplay.StopRequested(); }

 private:
  // A long operation of the window's own (an export, a sync, a mode switch): the host's guard;
  // the window blocks the controls that could disturb it while one runs.
  class TLongOperation : private TModuleHost::TLongOperation {
   public:
    TLongOperation(TfrmMain& form, TLongOperationKind kind)
        : TModuleHost::TLongOperation(*form.FHost, kind) {}
  };

  void FormCreate(TMainFormSetup& setup);
  void FormDestroy();
  void WireControls();
  void BlockDuringLongOperations(bool blocked);
  // After a transfer's step: closes the window when a close request stopped the transfer.
  bool CloseAfterTransfer();
  // The window rendering the host's events (HostRendering.cpp).
  void LogLine(const std::string& Text) override;
  void Attached(const std::string& ProductName, const std::string& SerialNumber) override;
  void Detached() override;
  void ModeReported(bool Bootloader, std::uint16_t BootloaderVersion,
                    bool ApplicationPresent) override;
  void StatusShown(TUpdateState State, bool UpdateActive, std::uint32_t CountdownMsec) override;
  void CountdownEnded() override;
  void VersionsLoaded(bool Read) override;
  void RemoteChecked() override;
  void TransferStopped() override;
  void RunChanged() override;
  void RunChoices(const TUpdateJob& Job) override;
  void ProcessorUpdated(TImageTarget Target, const std::string& Version) override;
  void Progress(const THostProgress& Progress) override;
  void OperationBegan(TLongOperationKind Kind) override;
  void OperationEnded(TLongOperationKind Kind, const TUpdateOutcome* Outcome) override;
  // The log names the module followed when more than one is present.
  void TellFollowedModule();
  // The controls of a window without a module.
  void ShowDetached();
  void cbInstallMouseDown(TCheckBox& Sender);
  void cbInstallChange(TCheckBox& Sender);
  void SetPwmdacLabelsVisible(bool visible);
  // The offer names no processor's version (an empty local database, nothing else).
  bool NoFirmwareOffered() const;
  void SetExportItemsEnabled(bool enabled);
  // A context for one engine operation on the attached module.
  TUpdateContext EngineContext() { return FHost->EngineContext(); }
  bool Rundamer() const { return DeviceModel() == TSelvaronDevice::mdRundamer; }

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

  // "Update!": the host's update service with the window's choices, the verdict in a dialog.
  void bUpdateClick();
  void bStopAndCloseClick();

  TOperatorDisplay& FDisplay;
  const TUiSettings FUi;
  TChangeSignal FChangeSignal;
  std::unique_ptr<TModuleHost> FHost;
  // The host's database, by the name the window's code has always given it.
  TUpdateFirwmareVersion* FUpdateFirwmareVersion = nullptr;

  bool FShowedNewApplicationVersion = false;
  bool FDisableIsCheckedOnce = false;
  std::string FKeyString;
  std::uint32_t FUsbDelay = kDefaultUsbDelayMsec;
  bool FInShowDeviceVersionInfo = false;
  TFirmwareOffer FOffer;
  bool FWouldRun = false;
  // The source label while the remote check shows its own text there.
  std::string FSourceBeforeCheck;
  bool FLastSyncSucceeded = false;
  // The module went away during a run without a restart asked for; until it attaches again.
  bool FModuleLost = false;
  // "Stop and close" was pressed: the engine's stop request holds, the window closes after.
  bool FCloseAfterStop = false;
  std::size_t FModulesTold = 0;  // the modules present when the log last said so
  bool FLastLogSaved = false;
  // Tasks posted to the main thread look at it, so none runs after the window has gone.
  std::shared_ptr<TfrmMain*> FAlive;
};

}  // namespace digin
