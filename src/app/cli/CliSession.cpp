/*
 * Carries one command from its options to an attached module with loaded versions, and takes
 * everything down again. Start opens the HID backend unless it is open already, makes the driver
 * unit, builds the window model or a bare module host, and then pumps the main thread in WaitFor
 * for the end of booting, the attach and the version load in turn. FHostInUse points at whichever
 * host was built, so Host() and the methods that go through it need StartHost or StartWindow
 * first. A failed wait is told apart from Ctrl-C by asking Stopped() before a reason is given.
 */
#include "CliSession.h"

#include <algorithm>
#include <cstdlib>

#include "StopSignal.h"
#include "database/UpdateDatabase.h"
#include "driver/CommandFraming.h"
#include "driver/DriverUnit.h"
#include "driver/USBDriverTypes.h"
#include "host/ModuleAdvice.h"
#include "host/ModuleHost.h"
#include "host/ModuleIdentity.h"
#include "log/KrvLog.h"
#include "platform/MainThread.h"
#include "ui/model/About.h"
#include "ui/model/AccessWord.h"
#include "ui/model/MainForm.h"
#include "ui/model/UiSettings.h"

namespace digin::cli {

namespace {

// Both the display timer's period and the slice SettledDeviceList pumps between two looks at the
// list, so about six unchanged looks fill its 300 ms.
constexpr std::uint32_t kTickMsec = 50;
// Modules on the device socket connect one after the other: the list has settled once it
// has not changed for this long.
constexpr std::uint32_t kListSettleMsec = 300;
// Reading the versions after the countdown: the board's reads and their time-outs.
constexpr std::uint32_t kVersionReadMsec = 30000;
constexpr std::uint32_t kStartupMsec = 60000;

std::string Serials(const std::vector<THidDeviceIdentity>& devices) {
  std::string text;
  for (const THidDeviceIdentity& device : devices)
    text += (text.empty() ? "" : ", ") + device.SerialNumber;
  return text.empty() ? "none" : text;
}

}  // namespace

TJson VersionJson(const TVersionInfo& record) {
  return record.ValidVersion() ? TJson(record.VersionStr()) : TJson(nullptr);
}

// A row out of range takes the nearest processor's name: -1 gives that of row 0. The cast
// therefore only sees values from 0 to kProcessorCount - 1.
const char* ProcessorName(int row) {
  return Facts(static_cast<TImageTarget>(std::clamp(row, 0, kProcessorCount - 1))).CliName;
}

std::string ModelText(TSelvaronDevice model) {
  const std::string name = ModelName(model);
  return name.empty() ? "unknown" : name;
}

TCliSession::TCliSession(const TCliOptions& options, TTerminal& terminal, TJson& result)
    : FOptions(options), FTerminal(terminal), FResult(result), FDisplay(terminal, options) {
  BindMainThread();
  // The callback captures the session, which is why the destructor kills the timer before it takes
  // anything else down.
  FTimer = SetTimer(kTickMsec, [this] { FDisplay.Tick(); });
}

// The order matters. The timer and the display let go of the host first, then the window or the
// host goes, since both were built on FDevices.Library and FDisplay. The driver unit and the
// library may go only after them, or a host being destroyed could reach a backend that is no
// longer there.
TCliSession::~TCliSession() {
  KillTimer(FTimer);
  FDisplay.Follow(nullptr);
  FTerminal.Status("");
  FForm.reset();
  FHost.reset();
  FHostInUse = nullptr;
  // Queued calls can capture the session or its host, so what is left is dropped and cannot run on
  // destroyed objects.
  ClearMainThreadQueue();
  FUnit.reset();
  CloseDevice();
  GlobalKrvLog.CloseLog();
}

bool TCliSession::Stopped() const {
  return StopSignalCount() > 0;
}

TExitCode TCliSession::Fail(TExitCode code, const std::string& reason) {
  FTerminal.Error("digin-cli: " + reason);
  FResult["error"] = reason;
  return code;
}

// The result comes from asking done() once more after the pump, so it says whether the condition
// holds, not why the pump ended: a stop signal that arrives together with the condition still
// gives true. The predicate is called repeatedly and should have no side effects.
bool TCliSession::WaitFor(const std::function<bool()>& done, std::uint32_t msec, bool endOnStop) {
  PumpUntil([&] { return done() || (endOnStop && Stopped()); }, msec);
  return done();
}

// The cases go from the particular to the general. Advice on cables and udev rules means nothing
// on a socket, so that comes first; then modules that are present but cannot be opened; then the
// general advice. The library is tested because this can be asked with no backend open.
std::string TCliSession::NoModuleReason() const {
  const TAppOptions& shared = FOptions.Shared;
  if (shared.Device == TDeviceSource::Socket)
    return "no module on the device socket " + shared.SocketPath + ": start `digin-sim --socket " +
           shared.SocketPath + "` and leave it running while digin-cli works (" +
           DocumentPath("simulator.md") + ")";
  if (FDevices.Library) {
    if (const auto unopenable = FDevices.Library->UnopenableDevices(); !unopenable.empty())
      return UnopenableModuleAdvice(unopenable);
  }
  return NoModuleAdvice();
}

TExitCode TCliSession::OpenDevice() {
  std::string error;
  FDevices = OpenDeviceSource(FOptions.Shared, error);
  // Tested before the missing library, so that wrong simulator words end as BadUsage and not as
  // NoModule.
  if (FDevices.BadSimulatorWords) return Fail(TExitCode::BadUsage, error);
  if (!FDevices.Library) return Fail(TExitCode::NoModule, "cannot open the device: " + error);
  FDevices.Library->SelectSerialNumber(FOptions.Serial);
  return TExitCode::Success;
}

// Calling it again does nothing, so the destructor can call it after a verb already has.
// Disconnect is called only to match the Connect of SettledDeviceList. With the library gone, a
// later Start opens the device anew.
void TCliSession::CloseDevice() {
  if (!FDevices.Library) return;
  if (FListening) FDevices.Library->Disconnect();
  FListening = false;
  FDevices.Library.reset();
  ClearMainThreadQueue();
}

// Needs an open device. It waits up to WaitMsec for a first module, then until the number of
// modules has stood still for 300 ms. That second stage has its own limit: with WaitMsec at 2000,
// a list that keeps changing is taken as it is after about 2300 ms more.
std::vector<THidDeviceIdentity> TCliSession::SettledDeviceList() {
  if (!FListening) {
    // The callback is empty because the list is polled below. A result of 0 leaves FListening
    // false, so the next call tries to connect again.
    FListening = FDevices.Library->Connect([](std::uint32_t, std::uint32_t, THidHandle) {}) != 0;
    PlugSimulatedModules(FDevices);
  }
  const auto list = [this] {
    return FDevices.Library->ListDevices(kDiginVendorId, kDiginProductId);
  };
  WaitFor([&] { return !list().empty(); }, FOptions.WaitMsec);
  std::vector<THidDeviceIdentity> seen = list();
  if (seen.empty()) return seen;
  TStopwatch unchanged;
  const TStopwatch total;
  while (!Stopped() && unchanged.ElapsedMilliseconds() < kListSettleMsec &&
         total.ElapsedMilliseconds() < FOptions.WaitMsec + kListSettleMsec) {
    PumpFor(kTickMsec);
    std::vector<THidDeviceIdentity> now = list();
    if (now.size() != seen.size()) {
      seen = std::move(now);
      unchanged.Restart();
    }
  }
  // Read afresh, because one module exchanged for another leaves the count the same and would not
  // show in seen.
  return list();
}

std::uint32_t TCliSession::VersionLoadMsec() const {
  return Host().Timing().CollectDataMsec + kVersionReadMsec;
}

std::uint32_t TCliSession::UsbDelay() const {
  return FOptions.DelayMsec.value_or(kDefaultUsbDelayMsec);
}

// Goes by FForceLocal, which Start sets once the local database could really be chosen, not by the
// --force-local option.
TFirmwareOffer TCliSession::Offer() const {
  return Host().Offer(FForceLocal);
}

TPlanInputs TCliSession::PlanInputs(const TFirmwareOffer& offer) const {
  return Host().PlanInputs(offer);
}

// The one offer feeds both the plan and the job, so the records in the job are those the choice
// was made on.
TUpdateJob TCliSession::PresetJob(const TFirmwareOffer& offer) const {
  return Host().ChoiceJob(offer, PresetChoice(MakePlan(PlanInputs(offer))));
}

// Callers take the display's load count before they cause a new load; with loadsBefore at 2, only
// a third load ends the wait. True means that a load ended, not that the versions could be read:
// LastVersionLoadRead() tells that.
bool TCliSession::WaitForVersionLoad(std::uint64_t loadsBefore, std::uint32_t msec,
                                     bool endOnStop) {
  return WaitFor(
      [&] { return FDisplay.VersionLoads() > loadsBefore && !Host().LongOperationRunning(); }, msec,
      endOnStop);
}

std::optional<std::string> TCliSession::AccessWord() {
  // A variable that is set but empty counts as unset, and the terminal is asked.
  if (const char* given = std::getenv("DIGIN_ACCESS_WORD"); given && *given)
    return std::string(given);
  return FTerminal.ReadSecret("Super-user access word: ");
}

TExitCode TCliSession::EnterSuperUserMode(const std::string& what) {
  if (Host().SuperUserMode()) return TExitCode::Success;
  std::optional<std::string> word = AccessWord();
  // Asked before the missing word, so that Ctrl-C at the prompt ends as Stopped and not as a
  // denied access.
  if (Stopped()) return TExitCode::Stopped;
  if (!word)
    return Fail(TExitCode::AccessDenied, what +
                                             " needs the super-user access word: set "
                                             "DIGIN_ACCESS_WORD or run on a terminal");
  // The window's own check also shows what super-user mode shows.
  if (FForm)
    FForm->CheckSuperUserWord(*word);
  else
    Host().CheckSuperUserWord(*word);
  word->assign(word->size(), '\0');
  if (!Host().SuperUserMode())
    return Fail(TExitCode::AccessDenied, "the super-user access word is not right");
  return TExitCode::Success;
}

TExitCode TCliSession::StartHost(bool needModule) {
  return Start(false, needModule);
}

TExitCode TCliSession::StartWindow(bool needModule) {
  return Start(true, needModule);
}

void TCliSession::EndHostStartup() {
  if (!FHost || !FHost->EndBooting()) return;
  if (const std::string& refusal = FHost->DataFolderRefusal(); !refusal.empty())
    FHost->AddLogLine("The data folder is refused: " + refusal);
  FHost->AfterBooting();
}

void TCliSession::BuildWindow(TDatabaseSettings database) {
  TArguments words;
  // The window model takes the delay as start-up words, "DELAY" "20" for --delay 20, where
  // BuildHost calls SetUsbDelay itself. The host belongs to the form here: FHost stays null and
  // FHostInUse only borrows it.
  if (FOptions.DelayMsec) words = {"DELAY", std::to_string(*FOptions.DelayMsec)};
  TMainFormSetup setup{*FDevices.Library,   FDisplay,
                       std::move(words),    FOptions.Shared.DataFolder,
                       std::move(database), TimingFor(FOptions.Shared),
                       DefaultUiSettings()};
  // The display hears the host's events from its first log line on.
  setup.Observer = &FDisplay;
  FForm = std::make_unique<TfrmMain>(std::move(setup));
  FHostInUse = &FForm->Host();
}

void TCliSession::BuildHost(TDatabaseSettings database) {
  // The display hears the host's events from its first log line on.
  FHost = std::make_unique<TModuleHost>(TModuleHostSetup{
      *FDevices.Library,
      FOptions.Shared.DataFolder,
      std::move(database),
      TimingFor(FOptions.Shared),
      [this] { return FDisplay.StopRequested(); },
      false,
      {&FDisplay},
  });
  // The hash is copied into the check, which is called long after this function has returned.
  FHost->SetAccessWordCheck([hash = DefaultUiSettings().SuperUserAccessHash](
                                const std::string& word) { return AccessWordMatches(hash, word); });
  SetUsbDelay(UsbDelay());
  FHostInUse = FHost.get();
  // As the window's start-up ends: at the first moment the queue runs empty.
  RunWhenIdle([this] { EndHostStartup(); });
}

TExitCode TCliSession::Start(bool window, bool needModule) {
  if (!FDevices.Library) {
    if (const TExitCode opened = OpenDevice(); opened != TExitCode::Success) return opened;
  }
  // Made before the host, and in the destructor taken down after it.
  FUnit = std::make_unique<TDriverUnit>();
  TDatabaseSettings database = DatabaseSettingsFor(FOptions.Shared);
  // Ctrl-C ends a download at once: a slow server must not hold the command.
  database.StopRequested = [] { return StopSignalCount() > 0; };
  if (window)
    BuildWindow(std::move(database));
  else
    BuildHost(std::move(database));
  TModuleHost& host = Host();
  FDisplay.Follow(&host);
  WaitFor([&host] { return !host.AppIsBooting(); }, kStartupMsec);
  if (Stopped()) return TExitCode::Stopped;
  // As a person plugs the cable in after starting the tool.
  PlugSimulatedModules(FDevices);
  if (!needModule) return TExitCode::Success;

  // A busy module ends the wait too, so it is reported below as ModuleBusy at once and not as
  // missing after the whole wait.
  const auto attachedOrBusy = [&host] {
    return host.DeviceAttached() || !host.ModuleBusyReason().empty();
  };
  if (!WaitFor(attachedOrBusy, FOptions.WaitMsec)) {
    if (Stopped()) return TExitCode::Stopped;
    const auto present = FDevices.Library->ListDevices(kDiginVendorId, kDiginProductId);
    if (!FOptions.Serial.empty())
      return Fail(TExitCode::NoModule, "module " + FOptions.Serial +
                                           " is not attached (attached: " + Serials(present) + ")");
    return Fail(TExitCode::NoModule, NoModuleReason());
  }
  if (FOptions.Serial.empty()) {
    // Modules on the socket connect one by one: wait until the others had their chance.
    if (FOptions.Shared.Device == TDeviceSource::Socket) PumpFor(kListSettleMsec);
    // Without --serial a choice between two modules is the operator's. This is judged before the
    // busy check, so two modules of which one is busy give SeveralModules.
    const auto present = FDevices.Library->ListDevices(kDiginVendorId, kDiginProductId);
    if (present.size() > 1)
      return Fail(TExitCode::SeveralModules, "several modules are attached (" + Serials(present) +
                                                 "): choose one with --serial");
  }
  if (!host.DeviceAttached()) return Fail(TExitCode::ModuleBusy, host.ModuleBusyReason());
  // Counted from 0, not from the present count, because the first load may already have ended
  // during the waits above.
  if (!WaitForVersionLoad(0, VersionLoadMsec())) {
    if (Stopped()) return TExitCode::Stopped;
    return Fail(TExitCode::NoModule, "the module's versions were not loaded");
  }
  // Versions that could not be read are not the module's: nothing can be judged on them.
  if (!FDisplay.LastVersionLoadRead()) {
    if (!host.DeviceAttached())
      return Fail(TExitCode::NoModule,
                  "the module's versions could not be read: the module is gone (a pulled "
                  "cable, or no power?); plug it in again and run the command again");
    return Fail(TExitCode::NoModule,
                "the module's versions could not be read; run the command again, and if it "
                "fails again, unplug the module and plug it in again");
  }
  if (FOptions.ForceLocal && !FForceLocal) {
    // The window's menu item can be ticked only while the server's index is here.
    if (FForm) {
      // The result of the click is kept, not assumed: if the item could not be ticked, the run
      // goes on with the usual offer and the line below is not printed.
      FForceLocal = FForm->miForceLocalDatabase.Click();
    } else {
      FForceLocal = host.ForceLocalAvailable();
    }
    if (FForceLocal) FTerminal.Line("Using the local firmware database");
  }
  // The window says so in a dialog of its own.
  if (!FForm) {
    if (const double newer = host.NewerToolVersion(); newer > 0)
      FTerminal.Line("Version " + FormatToolVersion(newer) +
                     " is available. Please update this application with the new version from " +
                     DefaultUiSettings().MakerWebAddress);
  }
  FResult["module"] = ModuleJson();
  return TExitCode::Success;
}

// With no serial number chosen, the first listed module gives both serial and product. A chosen
// module that is no longer listed keeps its serial number, and its product stays empty.
TJson TCliSession::ModuleJson() {
  const TModuleHost& form = Host();
  std::string product;
  std::string serial = FDevices.Library->SelectedSerialNumber();
  const auto present = FDevices.Library->ListDevices(kDiginVendorId, kDiginProductId);
  for (const THidDeviceIdentity& device : present) {
    if (serial.empty() || device.SerialNumber == serial) {
      product = device.ProductName;
      serial = device.SerialNumber;
      break;
    }
  }
  const TEngineState& s = form.Engine();
  TJson module;
  module["serial_number"] = serial;
  module["product"] = product;
  module["model"] = ModelText(form.DeviceModel());
  module["mode"] = form.BootloaderAttached() ? "bootloader" : "application";
  module["application_present"] = form.ApplicationPresent();
  module["versions"] = {{"bundle", VersionJson(s.FDeviceDiginUpdateInfo)},
                        {"controller", VersionJson(s.FDevicePicUpdateInfo)},
                        {"dsp", VersionJson(s.FDeviceDspUpdateInfo)},
                        {"xmos", VersionJson(s.FDeviceXmosUpdateInfo)}};
  // Named as --only names them; null on a model without the board.
  const bool board = form.DeviceModel() == TSelvaronDevice::mdRundamer;
  module["versions"]["pwmdac-controller"] =
      board ? VersionJson(s.FDevicePWMDACPicUpdateInfo) : TJson(nullptr);
  module["versions"]["pwmdac-dsp"] =
      board ? VersionJson(s.FDevicePWMDACDSPUpdateInfo) : TJson(nullptr);
  return module;
}

}  // namespace digin::cli
