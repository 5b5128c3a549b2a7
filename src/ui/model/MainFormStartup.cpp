// The window's start-up, shut-down, idle moment, log lines and the guard of long operations.
#include <cctype>

#include "driver/CommandFraming.h"
#include "driver/KorvelUSBDriver.h"
#include "host/ModuleAdvice.h"
#include "log/KrvLog.h"
#include "platform/DataFolder.h"
#include "platform/MainThread.h"
#include "platform/UserFolders.h"
#include "ui/model/MainForm.h"
#include "ui/model/MessageDialog.h"
#include "update/Processors.h"

namespace digin {

TfrmMain::TfrmMain(TMainFormSetup setup)
    : FDisplay(setup.Display),
      FLibrary(setup.Library),
      FAdviseWithoutModule(setup.AdviseWithoutModule),
      FTiming(setup.Timing),
      FUi(std::move(setup.Ui)),
      FAlive(std::make_shared<TfrmMain*>(this)) {
  if (setup.Observer) FObservers.push_back(setup.Observer);
  WireControls();
  FormCreate(setup);
}

TfrmMain::~TfrmMain() {
  FormDestroy();
}

void TfrmMain::WireControls() {
  FChangeSignal = [this] { FDisplay.ModelChanged(); };
  for (TControl* c : std::initializer_list<TControl*>{&miFile,
                                                      &miImport,
                                                      &miSaveLog,
                                                      &miExit,
                                                      &miFirmware,
                                                      &miForceLocalDatabase,
                                                      &miSync,
                                                      &miExportControllerFirmware,
                                                      &miExportDspFirmware,
                                                      &miExportXmosFirmware,
                                                      &miTools,
                                                      &miSwitchToBootloader,
                                                      &miSwitchToApplication,
                                                      &miUseDelay,
                                                      &miHelpAndAbout,
                                                      &miHelp,
                                                      &miLogLocation,
                                                      &miAbout,
                                                      &gbAttachedDevice,
                                                      &lblDeviceStatus,
                                                      &pbCollectData,
                                                      &bSwitchToApplication,
                                                      &LblAttachedBundleVersion,
                                                      &LbAttachedPWMDACPIC,
                                                      &LbAttachedPWMDACDSP,
                                                      &LblAttachedController,
                                                      &LblAttachedDSP,
                                                      &LblAttachedXMOS,
                                                      &LblAttachedPWMDACPIC,
                                                      &LblAttachedPWMDACDSP,
                                                      &cbPicInstall,
                                                      &cbDspInstall,
                                                      &cbXmosInstall,
                                                      &cbPWMDACPicInstall,
                                                      &cbPWMDACDspInstall,
                                                      &gbVersionDatabase,
                                                      &LblOriginFirmwareUpdate,
                                                      &LblRemoteBundleVersion,
                                                      &bInfoUpdate,
                                                      &LbRemotePWMDACPic,
                                                      &LbRemotePWMDACdsp,
                                                      &LblRemoteDbController,
                                                      &LblRemoteDbDSP,
                                                      &LblRemoteDbXMOS,
                                                      &LblRemotePWMDACPic,
                                                      &LblRemotePWMDACdsp,
                                                      &pbUpdate,
                                                      &gbLog,
                                                      &bUpdate,
                                                      &lblNotice,
                                                      &mmLog}) {
    c->Bind(&FChangeSignal);
  }

  miImport.OnClick = [this] { miImportClick(); };
  miSaveLog.OnClick = [this] { miSaveLogClick(); };
  miExit.OnClick = [this] { miExitClick(); };
  miForceLocalDatabase.AutoCheck = true;
  miForceLocalDatabase.OnClick = [this] { miForceLocalDatabaseClick(); };
  miSync.OnClick = [this] { miSyncClick(); };
  miExportControllerFirmware.OnClick = [this] { ExportFirmware('C'); };
  miExportDspFirmware.OnClick = [this] { ExportFirmware('D'); };
  miExportXmosFirmware.OnClick = [this] { ExportFirmware('X'); };
  miSwitchToBootloader.OnClick = [this] { miSwitchToBootloaderClick(); };
  miSwitchToApplication.OnClick = [this] { miSwitchToApplicationClick(); };
  miUseDelay.AutoCheck = true;
  miUseDelay.SetChecked(true);
  miUseDelay.OnClick = [this] { miUseDelayClick(); };
  miHelp.OnClick = [this] { miHelpClick(); };
  miAbout.OnClick = [this] { miAboutClick(); };
  miLogLocation.OnClick = [this] { miLogLocationClick(); };
  bSwitchToApplication.OnClick = [this] { miSwitchToApplicationClick(); };
  bInfoUpdate.OnClick = [this] { bInfoUpdateClick(); };
  lblNotice.SetVisible(false);
  lblNotice.SetColor(kColorDarkOrange);
  bUpdate.OnClick = [this] { bUpdateClick(); };
  bUpdate.SetEnabled(false);

  for (TCheckBox* box :
       {&cbPicInstall, &cbDspInstall, &cbXmosInstall, &cbPWMDACPicInstall, &cbPWMDACDspInstall}) {
    box->SetColor(kColorOrange);
    box->OnChange = [this](TCheckBox& sender) { cbInstallChange(sender); };
    box->OnMouseDown = [this](TCheckBox& sender) { cbInstallMouseDown(sender); };
  }
  for (TLabel* label : {&LblAttachedBundleVersion, &LblAttachedController, &LblAttachedDSP,
                        &LblAttachedXMOS, &LblAttachedPWMDACPIC, &LblAttachedPWMDACDSP}) {
    label->SetColor(kColorWhite);
  }
  faPosition.OnFinish = [this] { faPositionFinish(); };
}

void TfrmMain::FormCreate(TMainFormSetup& setup) {
  const TArguments& arguments = setup.Arguments;
  FAppIsBooting = true;
  FShowedNewApplicationVersion = false;
  FApplicationPresent = false;
  FInShowDeviceVersionInfo = false;

  FUpdateDatabasePath = setup.DocumentsFolder.empty() ? DocumentsFolder() : setup.DocumentsFolder;
  if (!FUpdateDatabasePath.empty() && FUpdateDatabasePath.back() != '/') FUpdateDatabasePath += '/';
  FUpdateDatabasePath += "Selvaron/";
  // A folder that others could write is refused: the window works on, writes nothing there,
  // and says so at the end of the start-up.
  FDataFolderRefusal = PrepareDataFolder(FUpdateDatabasePath).Text();

  FUsbDelay = kDefaultUsbDelayMsec;
  GlobalKrvLog.SetUseMsec(UseMsecSwitchGiven(arguments));
  // Lines the log loses (a full disk) are lost silently no more: the log view says when that
  // begins and when the log is written again.
  GlobalKrvLog.SetWriteNotice([alive = std::weak_ptr<TfrmMain*>(FAlive)](const std::string& text) {
    const auto show = [alive, text] {
      if (const auto form = alive.lock()) (*form)->mmLog.Append(text);
    };
    if (IsMainThread())
      show();
    else
      PostToMainThread(show);
  });
  if (FDataFolderRefusal.empty()) GlobalKrvLog.OpenLog(FUpdateDatabasePath);

  FUpdateStarted = false;
  if (const auto delay = DelaySwitchValue(arguments)) FUsbDelay = *delay;
  SetUsbDelay(FUsbDelay);
  SetUsbTimeouts(FTiming.Usb);

  FDisableIsCheckedOnce = false;
  FDeviceAttached = false;
  FSuperUserMode = false;

  faPosition.Enabled = false;
  pbCollectData.SetVisible(false);
  pbUpdate.SetVisible(false);
  bSwitchToApplication.SetVisible(false);
  FKeyString.clear();
  FEngine.FLastUpdateResult = ufNoFailure;
  miTools.SetVisible(false);

  // A close request stops a transfer too, besides the program's own stop request.
  TDatabaseSettings database = std::move(setup.Database);
  FProgramStop = std::move(database.StopRequested);
  database.StopRequested = [this] { return TransferStopRequested(); };
  FUpdateFirwmareVersion =
      std::make_unique<TUpdateFirwmareVersion>(FUpdateDatabasePath, std::move(database));
  miForceLocalDatabase.SetEnabled(FUpdateFirwmareVersion->RemoteDatabaseAvailable() ||
                                  FUpdateFirwmareVersion->RemoteIndexFromCopy());
  SetPwmdacLabelsVisible(false);

  FUseDiginUpdateInfo = FUsePicUpdateInfo = FUseDspUpdateInfo = FUseXmosUpdateInfo = nullptr;
  FUsePWMDACPicUpdateInfo = FUsePWMDACDSPUpdateInfo = nullptr;

  DeviceAttachDetach(saDetached, "", "");

  FKorvelUSBDriver = std::make_unique<TKorvelUSBDriver>(FLibrary);
  FKorvelUSBDriver->SetAttachDetachEvent(
      [this](TSignalAttachedDetached signal, const std::string& name, const std::string& serial) {
        DeviceAttachDetach(signal, name, serial);
      });
  FKorvelUSBDriver->SetDataAvailableEvent(
      [this](TDeviceCommands type, const TDeviceStatusReport* report) {
        DeviceDataReceived(type, report);
      });

  for (const std::string& argument : arguments) CheckSuperUserWord(argument);
  SelectFirmwareSource();

  // The first moment the queue runs empty ends the start-up.
  RunWhenIdle([alive = std::weak_ptr<TfrmMain*>(FAlive)] {
    if (const auto form = alive.lock()) (*form)->ApplicationIdle();
  });
}

void TfrmMain::FormDestroy() {
  RequireNoPumpingWait("the main window");
  faPosition.OnFinish = nullptr;
  FAlive.reset();
  GlobalKrvLog.SetWriteNotice(nullptr);
  FKorvelUSBDriver.reset();
  FUpdateFirwmareVersion.reset();
}

void TfrmMain::ApplicationIdle() {
  if (!FAppIsBooting) return;
  FAppIsBooting = false;
  if (!FDataFolderRefusal.empty()) {
    AddLogLine("The data folder is refused: " + FDataFolderRefusal);
    std::string info = FDataFolderRefusal;
    info.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(info.front())));
    ShowMessageBox(FDisplay, "Error", "Data folder",
                   info +
                       ".\rNothing is written there (log, database, history, backups) until "
                       "it is mended.");
  }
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

void TfrmMain::AddLogLine(const std::string& Text) {
  GlobalKrvLog.WriteToLog(Text);
  mmLog.Append(Text);
  Tell([&](THostObserver& o) { o.LogLine(Text); });
}

void TfrmMain::RemoveObserver(THostObserver& Observer) {
  std::erase(FObservers, &Observer);
}

bool TfrmMain::CloseQuery() {
  if (FLongOperations == 0) return true;
  if (FLongOperations == FTransferOperations) {
    // Only the update server is waited for: nothing is lost by stopping it.
    if (!FCloseRequested) AddLogLine("Stopping the transfer: the window closes once it has ended");
    FCloseRequested = true;
    return false;
  }
  AddLogLine("Please wait until the current operation has ended before closing");
  // The log line scrolls away; this stays in view until the operation has ended.
  lblNotice.SetText(kCloseWaitsNotice);
  lblNotice.SetVisible(true);
  return false;
}

bool TfrmMain::TransferStopRequested() const {
  return FCloseRequested || (FProgramStop && FProgramStop());
}

bool TfrmMain::CloseAfterTransfer() {
  if (!FCloseRequested || FLongOperations > 0) return false;
  FDisplay.CloseWindow();
  return true;
}

void TfrmMain::miExitClick() {
  if (CloseQuery()) FDisplay.CloseWindow();
}

// --- long operations ---

TfrmMain::TLongOperation::TLongOperation(TfrmMain& form, TLongOperationKind kind)
    : FForm(form),
      FKind(kind),
      FTransferOnly(kind == TLongOperationKind::Sync || kind == TLongOperationKind::RemoteCheck) {
  if (FTransferOnly) ++FForm.FTransferOperations;
  if (FForm.FLongOperations++ == 0) FForm.BlockDuringLongOperations(true);
  FForm.miExit.SetBlocked(FForm.FLongOperations > FForm.FTransferOperations);
  FForm.Tell([this](THostObserver& o) { o.OperationBegan(FKind); });
}

TfrmMain::TLongOperation::~TLongOperation() {
  FForm.Tell([this](THostObserver& o) { o.OperationEnded(FKind); });
  if (FTransferOnly) --FForm.FTransferOperations;
  FForm.miExit.SetBlocked(FForm.FLongOperations - 1 > FForm.FTransferOperations);
  if (--FForm.FLongOperations > 0) return;
  FForm.BlockDuringLongOperations(false);
  FForm.lblNotice.SetVisible(false);
  // What waited runs from the queue, not from inside the operation's last frame.
  PostToMainThread([alive = std::weak_ptr<TfrmMain*>(FForm.FAlive)] {
    if (const auto form = alive.lock()) (*form)->RunDeferredWork();
  });
}

void TfrmMain::BlockDuringLongOperations(bool blocked) {
  // "Exit" follows the kind of operation (TLongOperation): a transfer may be stopped by it.
  // What opens a dialog is blocked too: a modal dialog's own loop would hold the operation's
  // pumping wait, and with it the operation, for as long as it is open.
  for (TControl* c : std::initializer_list<TControl*>{
           &miImport, &miSaveLog, &miSync, &miForceLocalDatabase, &miExportControllerFirmware,
           &miExportDspFirmware, &miExportXmosFirmware, &miSwitchToBootloader,
           &miSwitchToApplication, &miUseDelay, &bSwitchToApplication, &bUpdate, &miHelp,
           &miLogLocation, &miAbout, &bInfoUpdate}) {
    c->SetBlocked(blocked);
  }
}

void TfrmMain::RunDeferredWork() {
  if (FLongOperations > 0) return;  // another began meanwhile; its end runs this again
  if (FCloseRequested) return;      // the window is closing: nothing new starts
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

void TfrmMain::RunLongOperation(TLongOperationKind Kind,
                                const std::function<void(TUpdateContext&)>& Work) {
  const TLongOperation operation(*this, Kind);
  TUpdateContext context = EngineContext();
  Work(context);
}

TUpdateContext TfrmMain::EngineContext() {
  TUpdateJob job;
  job.Model = FUpdateFirwmareVersion->SelvaronDevice();
  job.DatabaseFolder = FUpdateFirwmareVersion->LocalDatabasePath();
  return TUpdateContext(FEngine, *this, FTiming, std::move(job));
}

// --- the engine's operator ---

void TfrmMain::PlaceProgress(TProgressRow Row) {
  pbUpdate.SetPosition(pbUpdate.X(), kRowY[static_cast<int>(Row)]);
  // The bar names the processor it reports on, as a heading would: "Controller 42 %".
  std::string name = Facts(Row).Name;
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  pbUpdate.SetText(name);
  FProgress.Processor = Row;
  TellProgress();
}

void TfrmMain::SetProgressRange(std::int64_t Min, std::int64_t Max) {
  pbUpdate.SetRange(static_cast<double>(Min), static_cast<double>(Max));
  FProgress.Min = Min;
  FProgress.Max = Max;
  TellProgress();
}

void TfrmMain::SetProgressValue(std::int64_t Value) {
  pbUpdate.SetValue(static_cast<double>(Value));
  FProgress.Value = Value;
  TellProgress();
}

void TfrmMain::ShowProgress(bool Visible) {
  pbUpdate.SetVisible(Visible);
  FProgress.Shown = Visible;
  TellProgress();
}

}  // namespace digin
