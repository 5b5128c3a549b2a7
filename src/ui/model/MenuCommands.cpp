// The menus, the two small buttons, the keys with the super-user access word, the mode
// switches and the newer-version notice.
#include <filesystem>

#include "database/ToolVersion.h"
#include "driver/CommandFraming.h"
#include "driver/DeviceCommands.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "platform/Text.h"
#include "ui/model/MainForm.h"

namespace digin {

namespace {
constexpr char kCarriageReturn = '\r';
constexpr std::uint16_t kKeyEnter = 13;
constexpr std::uint16_t kKeyBackspace = 8;
}  // namespace

std::optional<TSelvaronDevice> TfrmMain::ModelForDatabase(const std::string& Title) {
  if (DeviceModel() != TSelvaronDevice::mdUnknown) return DeviceModel();
  // Without a model the database has no folder of its own, nor a path on the server.
  const TModalResult answer =
      AskOneOfTwo(FDisplay, "Confirmation", Title, kWhichModelQuestion,
                  ModelName(TSelvaronDevice::mdPelto), ModelName(TSelvaronDevice::mdRundamer));
  if (answer != TModalResult::Yes && answer != TModalResult::No) return std::nullopt;
  // A module attached while the question was open names its own model: the answer yields.
  if (DeviceModel() != TSelvaronDevice::mdUnknown) return DeviceModel();
  const TSelvaronDevice model =
      answer == TModalResult::Yes ? TSelvaronDevice::mdPelto : TSelvaronDevice::mdRundamer;
  FHost->HandModelToDatabase(model);
  SetPwmdacLabelsVisible(Rundamer());
  FUpdateFirwmareVersion->ReadLocalDatabase();
  AddLogLine("Firmware database of the model " + ModelName(model) + " chosen");
  RefreshInstallChoice();
  return model;
}

void TfrmMain::miImportClick() {
  const std::string title = "Firmware import";
  if (!ModelForDatabase(title)) return;
  const auto file = FDisplay.OpenFileDialog(
      {"Selvaron DIGIN firmware files (*.hex)|*.hex|All files (*.*)|*.*", ".hex", {}, {}});
  if (!file) return;
  const auto imported = FUpdateFirwmareVersion->ImportFirmwareHexfile(*file);
  // Refused before the local database changed: the choice stays as it was.
  if (!imported.Refused.empty()) {
    AddLogLine(kImportSignatureRefused + imported.Refused);
    ShowMessageBox(FDisplay, "Error", title, kImportSignatureRefused + imported.Refused);
    return;
  }
  std::string failure, why;
  if (imported.Letter == '?') {
    why = imported.CopyError.empty() ? "not a valid firmware file"
                                     : PrintableText(imported.CopyError);
    failure = imported.CopyError.empty() ? "Unable to import file (not a valid firmware-file)!"
                                         : "Unable to import file (" + why + ")!";
  } else if (!imported.IndexWritten) {
    // A valid file whose entry is missing would be offered nowhere: say so, not "not valid".
    why = "copied, but the firmware index could not be written";
    failure = "Firmware copied, but the firmware index could not be written!";
  }
  if (!failure.empty()) {
    // The offer stays the folder's as it is: what the import noted is read back from there.
    FUpdateFirwmareVersion->ReadLocalDatabase();
    RefreshInstallChoice();
    AddLogLine(kNotImportedLine + *file + " (" + why + ")");
    ShowMessageBox(FDisplay, "Error", title, failure);
    return;
  }
  miForceLocalDatabase.SetChecked(true);
  RefreshInstallChoice();
  AddLogLine(kImportedLine + *file + "; " + kForceLocalTicked);

  const auto info = [&](const char* what, const TVersionInfo* offered) {
    ShowMessageBox(FDisplay, "Information", title,
                   std::string(what) + (offered ? offered->VersionStr() : std::string()));
  };
  switch (imported.Letter) {
    case 'C':
      info("Controller firmware imported, version: ", FUsePicUpdateInfo);
      break;
    case 'D':
      info("DSP firmware imported, version: ", FUseDspUpdateInfo);
      break;
    case 'P':
      info("PWMDAC Controller firmware imported, version: ", FUsePWMDACPicUpdateInfo);
      break;
    case 'W':
      info("PWMDAC DSP firmware imported, version: ", FUsePWMDACDSPUpdateInfo);
      break;
    case 'X':
      info("XMOS firmware imported, version: ", FUseXmosUpdateInfo);
      break;
    default:
      break;
  }
}

void TfrmMain::miSaveLogClick() {
  FLastLogSaved = false;
  const auto file =
      FDisplay.SaveFileDialog({"Logfiles (*.txt)|*.txt|All files (*.*)|*.*", ".txt", {}, {}});
  if (!file) return;
  std::error_code ec;
  if (std::filesystem::exists(*file, ec) &&
      AskYesNoCancel(FDisplay, "Confirmation", "Save log",
                     "Logfile exists. Do you want to overwrite it?") != TModalResult::Yes) {
    return;
  }
  try {
    if (FUpdateFirwmareVersion->SaveLogToFile(*file)) {
      FLastLogSaved = true;
      AddLogLine("Logfile saved to " + *file);
    } else {
      AddLogLine("Failed to save log");
    }
  } catch (const std::exception& e) {
    ShowMessageBox(FDisplay, "Error", "Save log",
                   std::string("Unable to save logfile:") + kCarriageReturn + e.what());
  }
}

void TfrmMain::miForceLocalDatabaseClick() {
  RefreshInstallChoice();
}

void TfrmMain::miSyncClick() {
  FLastSyncSucceeded = false;
  if (!ModelForDatabase("Sync local with web")) return;
  {
    const TLongOperation operation(*this, TLongOperationKind::Sync);
    const bool synced = FUpdateFirwmareVersion->CheckLatestSoftwareVersion(true);
    // The panels show what the database offers now, with or without a module.
    RefreshInstallChoice();
    if (synced) {
      FLastSyncSucceeded = true;
      if (DeviceAttached()) ShowDeviceVersionInfo();
      AddLogLine("Local update database synced with web database");
    } else {
      // Why, as the database knows it: an image's download, else the server's index.
      const TUpdateFirwmareVersion& db = *FUpdateFirwmareVersion;
      const std::string& why =
          db.DownloadFailure().empty() ? db.RemoteUnavailableReason() : db.DownloadFailure();
      AddLogLine(std::string(kSyncFailedLine) + (why.empty() ? "" : ": " + why));
      if (const std::string& refused = FUpdateFirwmareVersion->SignatureRefusal(); !refused.empty())
        AddLogLine("Signature refused: " + refused);
    }
    miForceLocalDatabase.SetEnabled(FUpdateFirwmareVersion->RemoteDatabaseAvailable() ||
                                    FUpdateFirwmareVersion->RemoteIndexFromCopy());
  }
  if (CloseAfterTransfer()) return;
  NotifyNewProgrammerVersion();
}

void TfrmMain::ExportFirmware(char kind) {
  const TImageTarget target = kind == 'C'   ? TImageTarget::Controller
                              : kind == 'D' ? TImageTarget::Dsp
                                            : TImageTarget::Xmos;
  const TMenuItem& item = kind == 'C'   ? miExportControllerFirmware
                          : kind == 'D' ? miExportDspFirmware
                                        : miExportXmosFirmware;
  // The name the database gives such an image: its prefix and the version the module holds.
  const TVersionInfo& held = DeviceRecord(Engine(), target);
  std::string name = Facts(target).BackupFile;
  if (held.ValidVersion() && !held.FilenamePrefix().empty())
    name = held.FilenamePrefix() + " " + held.VersionStr() + ".hex";
  const auto file = FDisplay.SaveFileDialog(
      {"Firmwarefiles (*.hex)|*.hex|All files (*.*)|*.*", ".hex", item.Text(), name});
  if (!file) return;
  const bool exported = FHost->ExportFirmware(target, *file);
  ShowMessageBox(FDisplay, exported ? "Information" : "Error", "Firmware export",
                 ExportMessage(target, exported, *file));
}

void TfrmMain::miSwitchToBootloaderClick() {
  FHost->SwitchMode(true);
}

void TfrmMain::miSwitchToApplicationClick() {
  FHost->SwitchMode(false);
}

void TfrmMain::miUseDelayClick() {
  // Unticked passes 0, while FUsbDelay keeps its value for the next tick.
  SetUsbDelay(miUseDelay.Checked() ? FUsbDelay : 0);
}

void TfrmMain::miHelpClick() {
  const std::string help = FUpdateFirwmareVersion->LocalDatabasePath() + kHelpFileName;
  std::error_code ec;
  if (std::filesystem::exists(help, ec)) OpenOrShowWhere(FDisplay, help, "Help");
}

std::string TfrmMain::OperationLogPath() const {
  return GlobalKrvLog.LogOpen() ? GlobalKrvLog.LogFilename() : std::string();
}

void TfrmMain::miLogLocationClick() {
  const std::string path = OperationLogPath();
  ShowMessageBox(FDisplay, "Information", "Operation log",
                 path.empty() ? std::string(kNoLogText)
                              : kLogLocationText + std::string(1, kCarriageReturn) + path);
}

void TfrmMain::miAboutClick() {
  TAboutForm about(FDisplay, FUi.MakerWebAddress, ToolVersion,
                   FUpdateFirwmareVersion->WebProgrammerSoftwareVersion());
  FDisplay.ShowAbout(about);
}

void TfrmMain::bInfoUpdateClick() {
  if (!FUseDiginUpdateInfo) return;
  ShowInfoBox(FDisplay, "Release information", FUseDiginUpdateInfo->InfoTitle(),
              FUseDiginUpdateInfo->Info());
}

// Collects typed characters as UTF-8 until Enter. Enter and Backspace are recognised only when
// they come with KeyChar 0; with a character they would be added to the text instead.
void TfrmMain::FormKeyDown(std::uint16_t Key, char32_t KeyChar) {
  if (KeyChar != 0) {
    AppendUtf8(FKeyString, KeyChar);
  } else if (Key == kKeyEnter) {
    CheckSuperUserWord(FKeyString);
    // Cleared whether or not the word matched, so each try starts empty.
    FKeyString.clear();
  } else if (Key == kKeyBackspace) {
    // Decoded first so that Backspace removes a whole character: "é" takes two bytes, and dropping
    // one would leave broken UTF-8.
    std::u32string chars = DecodeUtf8(FKeyString);
    if (!chars.empty()) {
      chars.pop_back();
      FKeyString = EncodeUtf8(chars);
    }
  }
}

void TfrmMain::CheckSuperUserWord(const std::string& Text) {
  if (!FHost->CheckSuperUserWord(Text)) return;
  miTools.SetVisible(SuperUserMode());
  for (TCheckBox* box :
       {&cbPicInstall, &cbDspInstall, &cbXmosInstall, &cbPWMDACPicInstall, &cbPWMDACDspInstall}) {
    box->SetEnabled(SuperUserMode());
  }
  // Super-user mode alone may have enabled Update!: its end must not leave it so.
  RefreshUpdateButton();
}

void TfrmMain::NotifyNewProgrammerVersion() {
  if (FShowedNewApplicationVersion) return;
  FShowedNewApplicationVersion = true;
  if (const double web = FHost->NewerToolVersion(); web > 0) {
    ShowMessageBox(FDisplay, "Information", "Programmer application software",
                   "Version " + FormatToolVersion(web) +
                       " is available. Please update this application with the new version "
                       "from " +
                       FUi.MakerWebAddress + kCarriageReturn + "(see also About screen)");
  }
}

}  // namespace digin
