/*
 * Brings up a simulated module, a backend library and the real driver as one unit, and takes them
 * down again. Both Start overloads first call Stop, then build FLibrary, and end in StartDriver,
 * which wraps the library so that writes can be observed and pumps the main thread until the
 * module is attached. Events and status reports collect in the harness while something pumps. A
 * failed start returns false with the reason in FError and leaves what was already built for the
 * next Stop.
 */
#include "support/SimHarness.h"

#include <unistd.h>

#include <atomic>

#include "SimOptions.h"
#include "hid/SocketHidLibrary.h"
#include "platform/MainThread.h"
#include "support/ProgramPaths.h"
#include "support/ShortTimeouts.h"

namespace digin::test {
namespace {

// The library as the driver sees it, with a hook after each write.
class TObservedLibrary : public THidLibrary {
 public:
  TObservedLibrary(THidLibrary& library, const std::function<void()>& afterWrite)
      : FLibrary(library), FAfterWrite(afterWrite) {}

  int Connect(THidNotifyHandler handler) override { return FLibrary.Connect(std::move(handler)); }
  void Disconnect() override { FLibrary.Disconnect(); }
  int GetItemCount() override { return FLibrary.GetItemCount(); }
  THidHandle GetHandle(std::uint16_t vid, std::uint16_t pid) override {
    return FLibrary.GetHandle(vid, pid);
  }
  int IsAvailable(std::uint16_t vid, std::uint16_t pid) override {
    return FLibrary.IsAvailable(vid, pid);
  }
  void SetReadNotify(THidHandle handle, bool enable) override {
    FLibrary.SetReadNotify(handle, enable);
  }
  void GetProductName(THidHandle handle, char* buffer, int size) override {
    FLibrary.GetProductName(handle, buffer, size);
  }
  void GetSerialNumber(THidHandle handle, char* buffer, int size) override {
    FLibrary.GetSerialNumber(handle, buffer, size);
  }
  int GetVendorID(THidHandle handle) override { return FLibrary.GetVendorID(handle); }
  int GetProductID(THidHandle handle) override { return FLibrary.GetProductID(handle); }
  int Read(THidHandle handle, std::uint8_t* buffer) override {
    return FLibrary.Read(handle, buffer);
  }
  int Write(THidHandle handle, const std::uint8_t* buffer) override {
    // The hook runs once the backend has taken the report but before the driver learns the result,
    // and it runs for a failed write too.
    const int result = FLibrary.Write(handle, buffer);
    if (FAfterWrite) FAfterWrite();
    return result;
  }
  std::vector<THidDeviceIdentity> ListDevices(std::uint16_t vid, std::uint16_t pid) override {
    return FLibrary.ListDevices(vid, pid);
  }
  void SelectSerialNumber(const std::string& serialNumber) override {
    FLibrary.SelectSerialNumber(serialNumber);
  }
  std::string SelectedSerialNumber() const override { return FLibrary.SelectedSerialNumber(); }

 private:
  THidLibrary& FLibrary;
  // A reference to the harness's AfterWrite, not a copy, so a test may set or replace the hook
  // while the driver runs and the next write uses it. The harness must therefore outlive this
  // wrapper.
  const std::function<void()>& FAfterWrite;
};

}  // namespace

// The process id keeps test programs running side by side apart, the atomic counter the calls
// within one: process 1234 gets /tmp/digin-test-1234-1.sock, then /tmp/digin-test-1234-2.sock.
std::string TestSocketPath() {
  static std::atomic<int> counter{0};
  return "/tmp/digin-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
         ".sock";
}

TSimHarness::TSimHarness(bool keepDiagnostics) {
  if (!keepDiagnostics) Diagnostics.reset();
}

TSimHarness::TSimHarness(TSimBackend backend, std::vector<std::string> options)
    : TSimHarness(backend, std::vector<std::vector<std::string>>{std::move(options)}, {}) {}

TSimHarness::TSimHarness(TSimBackend backend, std::vector<std::vector<std::string>> modules,
                         const std::string& serialNumber) {
  THarnessOptions options;
  options.SerialNumber = serialNumber;
  Start(backend, std::move(modules), options);
}

TSimHarness::~TSimHarness() {
  Stop();
}

bool TSimHarness::Start(const std::vector<TSimModuleConfig>& modules,
                        const THarnessOptions& options) {
  Stop();
  FBackend = TSimBackend::InProcess;
  auto sim = std::make_unique<TTracingSimHidLibrary>();
  sim->Trace = options.Trace;
  // A plain pointer kept for the simulator's own calls; ownership moves to FLibrary below, so FSim
  // is valid only as long as FLibrary holds this object.
  FSim = sim.get();
  for (const TSimModuleConfig& config : modules) {
    if (FSim->ModuleCount() == 0) {
      FSim->Plug(config);
    } else {
      FSim->PlugAnother(config);
    }
  }
  FLibrary = std::move(sim);
  // Only the first module's timing counts. A list with a slower module further down needs
  // options.Timeouts.
  const TSimTiming timing = modules.empty() ? TSimTiming{} : modules.front().Timing;
  return StartDriver(options.Timeouts ? *options.Timeouts : SimTimeouts(timing), options);
}

bool TSimHarness::Start(TSimBackend backend, std::vector<std::vector<std::string>> modules,
                        const THarnessOptions& options) {
  Stop();
  FBackend = backend;
  // Parsed for the socket backend too: the driver's time-outs follow the first module's
  // timing, and the harness counts the modules to wait for.
  std::vector<std::vector<TSimModuleConfig>> configs;
  for (std::vector<std::string>& entry : modules) {
    // Changes the entry in place, so the same option also reaches the digin-sim command line built
    // from modules[i] below.
    entry.insert(entry.begin(), "--instant");
    TSimModuleConfig config;
    TSimSocketOptions socket;
    bool help = false;
    if (!ParseSimOptions(entry, config, socket, help, FError)) return false;
    configs.push_back(SimModuleConfigs(config, socket));
  }
  if (configs.empty()) {
    FError = "no module";
    return false;
  }
  if (backend == TSimBackend::InProcess) {
    std::vector<TSimModuleConfig> all;
    for (const auto& entry : configs) all.insert(all.end(), entry.begin(), entry.end());
    THarnessOptions inProcess = options;
    // The nested Start calls Stop again, which is harmless here because nothing has been started
    // yet.
    if (!inProcess.Timeouts) inProcess.Timeouts = SimTimeouts(configs[0][0].Timing);
    return Start(all, inProcess);
  }
  const std::string socketPath = TestSocketPath();
  auto socket = TSocketHidLibrary::Create(socketPath, FError);
  if (!socket) return false;
  FLibrary = std::move(socket);
  TChildOptions spawn;
  spawn.Out = spawn.Err = options.QuietProcesses ? TChildOutput::Discard : TChildOutput::Inherit;
  std::size_t listed = 0;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    std::vector<std::string> args{SimProgramPath(), "--socket", socketPath};
    args.insert(args.end(), modules[i].begin(), modules[i].end());
    FProcesses.push_back(std::make_unique<TChildProcess>(std::move(args), spawn));
    if (!FProcesses.back()->Started()) {
      FError = "cannot start digin-sim";
      return false;
    }
    // One process after the other, so that the modules arrive in the entries' order.
    listed += configs[i].size();
    // The wait is for the running total: entries with 2 and 1 modules wait for 2, then for 3
    // listed. A single entry skips it and relies on StartDriver's wait; with options.Driver false,
    // the caller has to wait for the module itself.
    if (modules.size() > 1 &&
        !PumpUntil(
            [&] { return FLibrary->ListDevices(kDiginVendorId, kDiginProductId).size() >= listed; },
            5000)) {
      FError = "the modules of entry " + std::to_string(i) + " did not arrive";
      return false;
    }
  }
  return StartDriver(options.Timeouts ? *options.Timeouts : SimTimeouts(configs[0][0].Timing),
                     options);
}

bool TSimHarness::StartDriver(const TUsbTimeouts& timeouts, const THarnessOptions& options) {
  // The choice among several modules is made before a driver exists, so that the driver does not
  // start out on another one.
  FLibrary->SelectSerialNumber(options.SerialNumber);
  FUnit = std::make_unique<TDriverUnit>();
  if (!options.Driver) {
    FReady = true;
    return true;
  }
  SetUsbTimeouts(timeouts);
  FObserved = std::make_unique<TObservedLibrary>(*FLibrary, AfterWrite);
  FDriver = std::make_unique<TKorvelUSBDriver>(*FObserved);
  FDriver->SetAttachDetachEvent(
      [this](TSignalAttachedDetached signal, const std::string& name, const std::string& serial) {
        Events.push_back({signal, name, serial});
      });
  // Calls without a report are dropped, so StatusReports can hold fewer entries than there were
  // notifications.
  FDriver->SetDataAvailableEvent([this](TDeviceCommands, const TDeviceStatusReport* report) {
    if (report) StatusReports.push_back(*report);
  });
  SetUsbDelay(0);
  // Stop emptied Events, so one event means something happened since this start. It might also be
  // a detach, hence the second check.
  FReady = WaitEvents(1) && Attached();
  if (!FReady && FError.empty()) FError = "the module did not attach";
  return FReady;
}

// Users go before what they use: the driver refers to FObserved, which refers to FLibrary. The
// queue is cleared after the driver so that no call queued for it runs later, and again after the
// backend for whatever its teardown queued. Calling it twice does no harm, but it clears FError,
// Events and StatusReports, so read them before.
void TSimHarness::Stop() {
  FDriver.reset();
  ClearMainThreadQueue();
  FUnit.reset();
  KillProcess();
  FProcesses.clear();
  FObserved.reset();
  FSim = nullptr;
  FLibrary.reset();
  ClearMainThreadQueue();
  Events.clear();
  StatusReports.clear();
  FReady = false;
  FError.clear();
}

bool TSimHarness::Attached() const {
  return FDriver && FDriver->DeviceAttached();
}

// Counts from the last start, not from this call: with 2 events already recorded, waiting for one
// more takes count = 3.
bool TSimHarness::WaitEvents(std::size_t count, std::uint32_t timeoutMsec) {
  return PumpUntil([&] { return Events.size() >= count; }, timeoutMsec);
}

bool TSimHarness::WaitAttached(std::uint32_t timeoutMsec) {
  return PumpUntil([&] { return Attached(); }, timeoutMsec);
}

// Leaves empty slots instead of shrinking FProcesses, so entry numbers stay valid and Pid gives -1
// for them. In-process the list is empty and nothing is unplugged.
void TSimHarness::KillProcess() {
  for (std::size_t i = 0; i < FProcesses.size(); ++i) Unplug(i);
}

pid_t TSimHarness::Pid(std::size_t entry) const {
  return entry < FProcesses.size() && FProcesses[entry] ? FProcesses[entry]->Pid() : -1;
}

void TSimHarness::Unplug(std::size_t entry) {
  if (FSim) {
    FSim->Unplug(entry);
    return;
  }
  if (entry < FProcesses.size()) FProcesses[entry].reset();  // killed and reaped
}

}  // namespace digin::test
