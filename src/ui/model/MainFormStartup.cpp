// The window's start-up, shut-down, idle moment and close request, over the module's host.
#include <cctype>

#include "driver/CommandFraming.h"
#include "driver/KorvelUSBDriver.h"
#include "host/ModuleAdvice.h"
#include "log/KrvLog.h"
#include "platform/DataFolder.h"
#include "platform/MainThread.h"
#include "platform/UserFolders.h"
#include "ui/model/AccessWord.h"
#include "ui/model/MainForm.h"
#include "ui/model/MessageDialog.h"
#include "update/Processors.h"

namespace digin {

TfrmMain::TfrmMain(TMainFormSetup setup)
    : FDisplay(setup.Display), FUi(std::move(setup.Ui)), FAlive(std::make_shared<TfrmMain*>(this)) {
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
  bStopAndClose.SetVisible(false);
  bStopAndClose.OnClick = [this] { bStopAndCloseClick(); };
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
}

void TfrmMain::FormCreate(TMainFormSetup& setup) {
  const TArguments& arguments = setup.Arguments;
  FShowedNewApplicationVersion = false;
  FInShowDeviceVersionInfo = false;

  FUsbDelay = kDefaultUsbDelayMsec;
  GlobalKrvLog.SetUseMsec(UseMsecSwitchGiven(arguments));
  // The host opens the log in the data folder, makes the database and the driver; the window
  // hears its events first, a front end's display (digin-cli's) after it.
  FHost = std::make_unique<TModuleHost>(TModuleHostSetup{
      setup.Library,
      std::move(setup.DocumentsFolder),
      std::move(setup.Database),
      setup.Timing,
      [this] { return FDisplay.StopRequested() || FCloseAfterStop; },
      setup.AdviseWithoutModule,
      {this, setup.Observer},
  });

  FUpdateFirwmareVersion = &FHost->Database();
  FHost->SetAccessWordCheck([hash = FUi.SuperUserAccessHash](const std::string& word) {
    return AccessWordMatches(hash, word);
  });

  if (const auto delay = DelaySwitchValue(arguments)) FUsbDelay = *delay;
  SetUsbDelay(FUsbDelay);

  FDisableIsCheckedOnce = false;

  faPosition.Enabled = false;
  pbCollectData.SetVisible(false);
  pbUpdate.SetVisible(false);
  bSwitchToApplication.SetVisible(false);
  FKeyString.clear();
  miTools.SetVisible(false);

  miForceLocalDatabase.SetEnabled(FUpdateFirwmareVersion->RemoteDatabaseAvailable() ||
                                  FUpdateFirwmareVersion->RemoteIndexFromCopy());
  SetPwmdacLabelsVisible(false);

  FUseDiginUpdateInfo = FUsePicUpdateInfo = FUseDspUpdateInfo = FUseXmosUpdateInfo = nullptr;
  FUsePWMDACPicUpdateInfo = FUsePWMDACDSPUpdateInfo = nullptr;

  ShowDetached();

  for (const std::string& argument : arguments) CheckSuperUserWord(argument);
  SelectFirmwareSource();

  // The first moment the queue runs empty ends the start-up.
  RunWhenIdle([alive = std::weak_ptr<TfrmMain*>(FAlive)] {
    if (const auto form = alive.lock()) (*form)->ApplicationIdle();
  });
}

void TfrmMain::FormDestroy() {
  RequireNoPumpingWait("the main window");
  FAlive.reset();
  FUpdateFirwmareVersion = nullptr;
  FHost.reset();
}

void TfrmMain::ApplicationIdle() {
  if (!FHost->EndBooting()) return;
  if (const std::string& refusal = DataFolderRefusal(); !refusal.empty()) {
    AddLogLine("The data folder is refused: " + refusal);
    std::string info = refusal;
    info.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(info.front())));
    ShowMessageBox(FDisplay, "Error", "Data folder",
                   info +
                       ".\rNothing is written there (log, database, history, backups) until "
                       "it is mended.");
  }
  FHost->AfterBooting();
}

bool TfrmMain::CloseQuery() {
  const TModuleHost& host = *FHost;
  if (host.LongOperations() == 0) return true;
  if (host.LongOperations() == host.TransferOperations()) {
    // Only the update server is waited for: nothing is lost by stopping it.
    if (!host.TransfersStopped())
      AddLogLine("Stopping the transfer: the window closes once it has ended");
    FHost->StopTransfers();
    return false;
  }
  AddLogLine("Please wait until the current operation has ended before closing");
  // The log line scrolls away; this stays in view until the operation has ended.
  lblNotice.SetText(kCloseWaitsNotice);
  lblNotice.SetVisible(true);
  // A run can stop between two commands, where nothing is half written.
  if (host.UpdateStarted()) bStopAndClose.SetVisible(true);
  return false;
}

void TfrmMain::bStopAndCloseClick() {
  if (FCloseAfterStop) return;
  FCloseAfterStop = true;
  AddLogLine(kStopAndCloseLine);
  bStopAndClose.SetEnabled(false);
}

bool TfrmMain::CloseAfterTransfer() {
  // The host tells TransferStopped, which closes the window.
  return FHost->EndAfterStoppedTransfer();
}

void TfrmMain::miExitClick() {
  if (CloseQuery()) FDisplay.CloseWindow();
}

// --- long operations ---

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

}  // namespace digin
