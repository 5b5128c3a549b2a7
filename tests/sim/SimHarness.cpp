/*
 * Builds the driver on top of one or more simulated modules and takes it down again. The
 * constructor parses the options, sets up the library with its modules or processes, then puts the
 * observing wrapper and the driver on it and pumps until the first attach. A step that fails
 * returns early and leaves FReady false, so a test has to check Ready() first.
 */
#include "SimHarness.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "SimOptions.h"
#include "platform/MainThread.h"

extern char** environ;

namespace digin {
namespace {

// The module's answers cross threads, and on the socket a second process, before the driver
// reads them: each time-out leaves a wide margin for that on a loaded machine under a
// sanitizer, on top of the time the module itself takes, and keeps a test that waits one out
// quick. The mode waits cover the module's re-attach.
TUsbTimeouts SimTimeouts(const TSimTiming& timing) {
  constexpr std::uint32_t kMarginMsec = 250;
  // A step set to 250 gets 250 + 250 = 500 here, a step set to 0 just the margin.
  const auto plus = [](TSimDuration d) { return kMarginMsec + std::uint32_t(d.count()); };
  TUsbTimeouts t;
  t.DeviceInfoMsec = t.MemoryCommandMsec = t.FrontTransmissionMsec = t.FrontRepeatDisableMsec =
      t.PwmdacRebootMsec = t.PwmdacQueryMsec = t.PwmdacWriteDataMsec = kMarginMsec;
  t.EraseApplicationMsec = plus(timing.EraseApplication);
  t.EraseFlashRegionMsec = plus(timing.EraseRegion);
  t.PwmdacBootloaderMsec = plus(timing.PwmdacBootloader);
  t.SwitchToBootloaderWaitMsec = t.ResetDeviceWaitMsec = plus(timing.Reattach);
  t.FrontPollPauseMsec = 1;
  return t;
}

// The library as the driver sees it, with a hook after each write.
class TObservedLibrary : public THidLibrary {
 public:
  // Both references have to outlive this object. The hook is not copied, so a function assigned to
  // AfterWrite later still takes effect.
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
    // The result is kept before the hook runs, so a hook that kills the process does not change
    // what the driver gets back.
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
  const std::function<void()>& FAfterWrite;
};

}  // namespace

// The process id keeps test programs running side by side apart, the counter the harnesses within
// one.
std::string TestSocketPath() {
  static std::atomic<int> counter{0};
  return "/tmp/digin-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
         ".sock";
}

TSimHarness::TSimHarness(TSimBackend backend, std::vector<std::string> options)
    : TSimHarness(backend, std::vector<std::vector<std::string>>{std::move(options)}, {}) {}

TSimHarness::TSimHarness(TSimBackend backend, std::vector<std::vector<std::string>> modules,
                         const std::string& serialNumber)
    : FBackend(backend) {
  // Parsed for the socket backend too: the driver's time-outs follow the first module's
  // timing, and the harness counts the modules to wait for.
  std::vector<std::vector<TSimModuleConfig>> configs;
  for (std::vector<std::string>& options : modules) {
    // Changes the entry itself, since the same list becomes the process's arguments below. It goes
    // in front so that the entry's own options come after it.
    options.insert(options.begin(), "--instant");
    TSimModuleConfig config;
    TSimSocketOptions socket;
    bool help = false;
    if (!ParseSimOptions(options, config, socket, help, FError)) return;
    configs.push_back(SimModuleConfigs(config, socket));
  }
  if (configs.empty()) {
    FError = "no module";
    return;
  }
  if (backend == TSimBackend::InProcess) {
    auto sim = std::make_unique<TSimHidLibrary>();
    // Does not own the library, FLibrary does. Unplug also tells the backend by whether this
    // pointer is set.
    FSim = sim.get();
    for (const auto& entry : configs) {
      for (const TSimModuleConfig& config : entry) {
        if (FSim->ModuleCount() == 0) {
          FSim->Plug(config);
        } else {
          FSim->PlugAnother(config);
        }
      }
    }
    FLibrary = std::move(sim);
  } else {
    FSocketPath = TestSocketPath();
    auto socket = TSocketHidLibrary::Create(FSocketPath, FError);
    if (!socket) return;
    FLibrary = std::move(socket);
    std::size_t listed = 0;
    for (std::size_t i = 0; i < modules.size(); ++i) {
      std::vector<std::string> args{DIGIN_SIM_PATH, "--socket", FSocketPath};
      args.insert(args.end(), modules[i].begin(), modules[i].end());
      std::vector<char*> argv;
      // argv points into the strings of args, so args must not change before the spawn.
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = -1;
      if (::posix_spawn(&pid, DIGIN_SIM_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
        FError = "cannot start digin-sim";
        return;
      }
      // Noted before the wait below, so that the destructor also ends a process whose modules did
      // not arrive.
      FPids.push_back(pid);
      // One process after the other, so that the modules arrive in the entries' order.
      listed += configs[i].size();
      // The count adds up: with two single-module entries, one module must be listed after the
      // first spawn and two after the second. A lone entry is waited for by WaitEvents further
      // down.
      if (modules.size() > 1 &&
          !PumpUntil(
              [&] {
                return FLibrary->ListDevices(kDiginVendorId, kDiginProductId).size() >= listed;
              },
              5000)) {
        FError = "the modules of entry " + std::to_string(i) + " did not arrive";
        return;
      }
    }
  }
  FLibrary->SelectSerialNumber(serialNumber);
  FUnit = std::make_unique<TDriverUnit>();
  SetUsbTimeouts(SimTimeouts(configs[0][0].Timing));
  FObserved = std::make_unique<TObservedLibrary>(*FLibrary, AfterWrite);
  FDriver = std::make_unique<TKorvelUSBDriver>(*FObserved);
  // Set before WaitEvents pumps the main thread, so that the first attach is recorded.
  FDriver->SetAttachDetachEvent(
      [this](TSignalAttachedDetached signal, const std::string& name, const std::string& serial) {
        Events.push_back({signal, name, serial});
      });
  FDriver->SetDataAvailableEvent([this](TDeviceCommands, const TDeviceStatusReport* report) {
    if (report) StatusReports.push_back(*report);
  });
  SetUsbDelay(0);
  FReady = WaitEvents(1) && Attached();
  if (!FReady && FError.empty()) FError = "the module did not attach";
}

TSimHarness::~TSimHarness() {
  // The order matters: the driver uses FObserved, which refers to FLibrary, so they go in that
  // sequence. The queue is cleared last, so that tasks still waiting do not run in the next test.
  FDriver.reset();
  FUnit.reset();
  KillProcess();
  FObserved.reset();
  FLibrary.reset();
  ClearMainThreadQueue();
}

bool TSimHarness::Attached() const {
  return FDriver && FDriver->DeviceAttached();
}

bool TSimHarness::WaitEvents(std::size_t count, std::uint32_t timeoutMsec) {
  // Counts the events already delivered too: after the first attach, WaitEvents(2) waits for one
  // more.
  return PumpUntil([&] { return Events.size() >= count; }, timeoutMsec);
}

bool TSimHarness::WaitAttached(std::uint32_t timeoutMsec) {
  return PumpUntil([&] { return Attached(); }, timeoutMsec);
}

void TSimHarness::KillProcess() {
  for (std::size_t i = 0; i < FPids.size(); ++i) Unplug(i);
}

void TSimHarness::Unplug(std::size_t entry) {
  if (FSim) {
    // Here the entry is the library's module index, which matches the entries as long as each has
    // one module.
    FSim->Unplug(entry);
    return;
  }
  // The check for -1 is vital: kill with a pid of -1 would signal every process the user may
  // signal.
  if (entry >= FPids.size() || FPids[entry] <= 0) return;
  ::kill(FPids[entry], SIGKILL);
  // Waiting collects the killed child, so it has really ended when Unplug returns and leaves no
  // zombie.
  int status = 0;
  ::waitpid(FPids[entry], &status, 0);
  FPids[entry] = -1;
}

}  // namespace digin
