// One run of digin-cli: the HID backend the options chose (and the simulated modules of
// --simulate), the driver unit and the module host with the CLI's display as its observer
// (or, for the verbs whose results are the window's dialogs, the window model over its
// host), the main thread's timer that keeps the moving line going and notices Ctrl-C, and
// the waits for the module. Everything on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "CliDisplay.h"
#include "CliOptions.h"
#include "ExitCodes.h"
#include "Terminal.h"
#include "app/DeviceSource.h"
#include "host/InstallPlan.h"
#include "platform/HidLibrary.h"
#include "platform/MainThread.h"

namespace digin {
class TDriverUnit;
class TfrmMain;
class TModuleHost;
}  // namespace digin

namespace digin::cli {

using TJson = nlohmann::ordered_json;

class TCliSession {
 public:
  TCliSession(const TCliOptions& options, TTerminal& terminal, TJson& result);
  ~TCliSession();
  TCliSession(const TCliSession&) = delete;
  TCliSession& operator=(const TCliSession&) = delete;

  // Opens the HID backend (and makes the simulated modules); Success or NoModule/BadUsage
  // with the reason said.
  TExitCode OpenDevice();
  // The modules the backend sees, once the list has settled.
  std::vector<THidDeviceIdentity> SettledDeviceList();
  // Closes the backend before any host is built on it: on the device socket the modules
  // are let go, for update --all's workers.
  void CloseDevice();
  // Builds the module host on the backend and lets its start-up end. With needModule, waits
  // for the chosen module (or the only one) and the first load of its versions; with
  // --force-local the offer is the local database's from then on, where it can be chosen.
  TExitCode StartHost(bool needModule);
  // The same with the window model over the host, for import, sync and save-log, whose
  // results are the window's dialogs.
  TExitCode StartWindow(bool needModule);

  // The host that was started: the window's when it was built.
  TModuleHost& Host() { return *FHostInUse; }
  const TModuleHost& Host() const { return *FHostInUse; }
  TfrmMain& Form() { return *FForm; }
  // What the database offers now, the local database's with --force-local taken.
  TFirmwareOffer Offer() const;
  // Whether --force-local was taken: the offer is the local database's alone.
  bool LocalDatabaseForced() const { return FForceLocal; }
  // The plan's inputs against that offer.
  TPlanInputs PlanInputs(const TFirmwareOffer& offer) const;
  // The run's choice as the window presets its Install boxes, with the offer's records.
  TUpdateJob PresetJob(const TFirmwareOffer& offer) const;
  // The milliseconds between two commands: --delay, else the window's default.
  std::uint32_t UsbDelay() const;
  TCliDisplay& Display() { return FDisplay; }
  THidLibrary& Library() { return *FDevices.Library; }
  const TCliOptions& Options() const { return FOptions; }
  TTerminal& Terminal() { return FTerminal; }
  TJson& Result() { return FResult; }

  // Pumps until done() holds, the time is up or (with endOnStop) a stop signal arrived; true
  // when done held.
  bool WaitFor(const std::function<bool()>& done, std::uint32_t msec, bool endOnStop = true);
  // Waits for a load of the module's versions after `loadsBefore` loads and for the host to
  // be idle; true when one ended.
  bool WaitForVersionLoad(std::uint64_t loadsBefore, std::uint32_t msec, bool endOnStop = true);
  // How long a load of the versions may take, counted from an attach.
  std::uint32_t VersionLoadMsec() const;
  bool Stopped() const;
  // Says the reason on standard error and in the result; returns the code.
  TExitCode Fail(TExitCode code, const std::string& reason);
  // Super-user mode for `what` ("update --only"): the operator's access word from
  // DIGIN_ACCESS_WORD, else asked on the terminal without echo (never from the command line,
  // where other users could read it), compared with the build's word.
  TExitCode EnterSuperUserMode(const std::string& what);
  // The operator's access word: DIGIN_ACCESS_WORD, else asked on the terminal without echo;
  // none without either.
  std::optional<std::string> AccessWord();
  // Why no module showed itself and what to check: the cable and udev rule, a module that
  // cannot be opened, digin-sim on the device socket.
  std::string NoModuleReason() const;
  // The module as the host sees it, for the result.
  TJson ModuleJson();

 private:
  TExitCode Start(bool window, bool needModule);
  void BuildWindow(TDatabaseSettings database);
  void BuildHost(TDatabaseSettings database);
  // The first idle moment: the end of the host's start-up.
  void EndHostStartup();

  const TCliOptions& FOptions;
  TTerminal& FTerminal;
  TJson& FResult;
  TDeviceSourceOpened FDevices;
  std::unique_ptr<TDriverUnit> FUnit;
  TCliDisplay FDisplay;
  std::unique_ptr<TModuleHost> FHost;
  std::unique_ptr<TfrmMain> FForm;
  TModuleHost* FHostInUse = nullptr;
  bool FForceLocal = false;
  TTimerId FTimer = 0;
  bool FListening = false;
};

// "C001.02.000", or null when the record holds no version.
TJson VersionJson(const TVersionInfo& record);
// "controller", ... for the window's rows.
const char* ProcessorName(int row);
// "Pelto", "Rundamer".
std::string ModelText(TSelvaronDevice model);

}  // namespace digin::cli
