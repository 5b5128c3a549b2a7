// The simulated module behind the real driver, the way every device test, fuzz target and
// benchmark starts it: in-process (a tracing backend that can arm faults) or as digin-sim
// processes on the device socket; the driver unit and the driver with the given time-outs
// and no delay between commands; the attach/detach events and status reports the driver
// delivered; and the diagnostics meanwhile. Everything goes in the order the program uses.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/KorvelDriver.h"
#include "support/ChildProcess.h"
#include "support/DiagnosticCapture.h"
#include "support/TracingSimHidLibrary.h"

namespace digin::test {

enum class TSimBackend { InProcess, Socket };

// What the harness sets up beside the modules.
struct THarnessOptions {
  // The driver unit's time-outs; none: SimTimeouts of the first module's timing.
  std::optional<TUsbTimeouts> Timeouts;
  // False: the driver unit and the backend only, for a view that makes its own driver (the
  // window); the unit's time-outs and delay are then the view's to set.
  bool Driver = true;
  // In-process: keep every report the module received (TTracingSimHidLibrary::Sent).
  bool Trace = true;
  // The backend's choice among several modules; empty: none.
  std::string SerialNumber;
  // On the socket: digin-sim's outputs go to /dev/null (a benchmark's figures stay clean).
  bool QuietProcesses = false;
};

class TSimHarness {
 public:
  // First: it takes every diagnostic until the backends and the driver are gone, unless
  // the harness was made to leave them to the program's sink.
  std::optional<TDiagnosticCapture> Diagnostics{std::in_place};

  // Nothing started yet; `keepDiagnostics` false leaves them where they went before (a
  // benchmark's standard error, a fuzz target's own sink).
  explicit TSimHarness(bool keepDiagnostics = true);
  // Plugs in a module made from digin-sim options ("--instant" comes first) and waits
  // until the driver has attached it. Check Ready() after.
  TSimHarness(TSimBackend backend, std::vector<std::string> options);
  // Several modules on one host, each entry one module's options (or, with --modules, one
  // per serial number): in-process modules of one library, on the socket one digin-sim
  // process each. The entries arrive in their order; the driver is made after all are
  // listed, with the library's choice of `serialNumber` (empty: none), and waited for.
  TSimHarness(TSimBackend backend, std::vector<std::vector<std::string>> modules,
              const std::string& serialNumber);
  ~TSimHarness();
  TSimHarness(const TSimHarness&) = delete;
  TSimHarness& operator=(const TSimHarness&) = delete;

  // In-process modules as configured (the first plugged, the others beside it), after what
  // ran before has gone; with the driver, waits until it has attached the first. Ready().
  bool Start(const std::vector<TSimModuleConfig>& modules, const THarnessOptions& options = {});
  // The same from digin-sim options, as the constructors above.
  bool Start(TSimBackend backend, std::vector<std::vector<std::string>> modules,
             const THarnessOptions& options = {});
  // The driver, the unit, the processes and the backend go, in the order the program uses.
  void Stop();

  bool Ready() const { return FReady; }
  const std::string& Error() const { return FError; }
  TSimBackend Backend() const { return FBackend; }
  bool Attached() const;
  // Pumps until `count` attach/detach events have been delivered, at most timeoutMsec.
  bool WaitEvents(std::size_t count, std::uint32_t timeoutMsec = 5000);
  // Pumps until the driver shows the module attached, at most timeoutMsec.
  bool WaitAttached(std::uint32_t timeoutMsec = 5000);
  // Kills the digin-sim processes (socket backend): the cables are pulled.
  void KillProcess();
  pid_t Pid(std::size_t entry = 0) const;
  // Pulls the cable of one entry's module (one module each): in-process that module, on the
  // socket its process.
  void Unplug(std::size_t entry);
  THidLibrary& Library() { return *FLibrary; }
  // Runs on the main thread after each output report the driver wrote.
  std::function<void()> AfterWrite;

  struct TEventRecord {
    TSignalAttachedDetached Signal;
    std::string ProductName;
    std::string SerialNumber;
  };
  std::vector<TEventRecord> Events;
  std::vector<TDeviceStatusReport> StatusReports;
  // The in-process backend and its modules; null on the socket.
  TTracingSimHidLibrary* InProcess() { return FSim; }
  TSimModule& Module(std::size_t module = 0) { return *FSim->Module(module); }

 private:
  bool StartDriver(const TUsbTimeouts& timeouts, const THarnessOptions& options);

  TSimBackend FBackend = TSimBackend::InProcess;
  bool FReady = false;
  std::string FError;
  std::vector<std::unique_ptr<TChildProcess>> FProcesses;  // one an entry; null once killed
  std::unique_ptr<THidLibrary> FLibrary;
  std::unique_ptr<THidLibrary> FObserved;  // FLibrary as the driver sees it
  TTracingSimHidLibrary* FSim = nullptr;
  std::unique_ptr<TDriverUnit> FUnit;
  std::unique_ptr<TKorvelUSBDriver> FDriver;
};

// A socket path of its own for each call.
std::string TestSocketPath();

}  // namespace digin::test
