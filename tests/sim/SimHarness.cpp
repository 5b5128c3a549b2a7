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

std::string TestSocketPath() {
  static std::atomic<int> counter{0};
  return "/tmp/digin-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
         ".sock";
}

TSimHarness::TSimHarness(TSimBackend backend, std::vector<std::string> options)
    : FBackend(backend) {
  options.insert(options.begin(), "--instant");
  if (backend == TSimBackend::InProcess) {
    TSimModuleConfig config;
    TSimSocketOptions unused;
    bool help = false;
    if (!ParseSimOptions(options, config, unused, help, FError)) return;
    auto sim = std::make_unique<TSimHidLibrary>();
    FSim = sim.get();
    FSim->Plug(config);
    FLibrary = std::move(sim);
  } else {
    FSocketPath = TestSocketPath();
    auto socket = TSocketHidLibrary::Create(FSocketPath, FError);
    if (!socket) return;
    FLibrary = std::move(socket);
    std::vector<std::string> args{DIGIN_SIM_PATH, "--socket", FSocketPath};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&FPid, DIGIN_SIM_PATH, nullptr, nullptr, argv.data(), environ) != 0) {
      FError = "cannot start digin-sim";
      FPid = -1;
      return;
    }
  }
  FUnit = std::make_unique<TDriverUnit>();
  FDriver = std::make_unique<TKorvelUSBDriver>(*FLibrary);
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
  FDriver.reset();
  FUnit.reset();
  KillProcess();
  FLibrary.reset();
  ClearMainThreadQueue();
}

bool TSimHarness::Attached() const {
  return FDriver && FDriver->DeviceAttached();
}

bool TSimHarness::WaitEvents(std::size_t count, std::uint32_t timeoutMsec) {
  return PumpUntil([&] { return Events.size() >= count; }, timeoutMsec);
}

bool TSimHarness::WaitAttached(std::uint32_t timeoutMsec) {
  return PumpUntil([&] { return Attached(); }, timeoutMsec);
}

void TSimHarness::KillProcess() {
  if (FPid <= 0) return;
  ::kill(FPid, SIGKILL);
  int status = 0;
  ::waitpid(FPid, &status, 0);
  FPid = -1;
}

}  // namespace digin
