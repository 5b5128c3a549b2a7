// A simulated module behind the real driver, in-process or as a digin-sim process on the
// device socket, with the attach/detach events and status reports the driver delivered.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimHidLibrary.h"
#include "driver/KorvelDriver.h"
#include "hid/SocketHidLibrary.h"
#include "support/DiagnosticCapture.h"

namespace digin {

enum class TSimBackend { InProcess, Socket };

class TSimHarness {
 public:
  // First: it takes every diagnostic until the backends and the driver are gone.
  test::TDiagnosticCapture Diagnostics;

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
  pid_t Pid(std::size_t entry = 0) const { return entry < FPids.size() ? FPids[entry] : -1; }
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
  TSimHidLibrary* InProcess() { return FSim; }

 private:
  TSimBackend FBackend;
  bool FReady = false;
  std::string FError;
  std::string FSocketPath;
  std::vector<pid_t> FPids;  // one an entry; -1 once killed
  std::unique_ptr<THidLibrary> FLibrary;
  std::unique_ptr<THidLibrary> FObserved;  // FLibrary as the driver sees it
  TSimHidLibrary* FSim = nullptr;
  std::unique_ptr<TDriverUnit> FUnit;
  std::unique_ptr<TKorvelUSBDriver> FDriver;
};

std::string TestSocketPath();

}  // namespace digin
