// src/hid: the HID backends that talk to devices, kept apart so that only the programs and
// tests that use them link hidapi and libudev.
// The HID library on real hardware: hidapi's hidraw backend for enumeration and writes,
// a libudev monitor (or, where there is none, polling) for hot-plug, and one reader thread
// per open device, all through the calls of HidapiSystem.h. A device the tool writes to is
// read by the main thread itself while it waits (MainThread.h's pump sources), and goes back
// to its reader thread once the main thread has left it alone a while. Builds and starts
// cleanly with no module present.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hid/HidapiSystem.h"
#include "platform/HidDeviceTable.h"
#include "platform/UniqueFd.h"

namespace digin {

class THidapiDevice;
class THidapiMainReader;

struct THidapiSettings {
  // Devices with these IDs are opened and reported.
  std::uint16_t VendorId = 0x04D8;
  std::uint16_t ProductId = 0xFF89;
  int RescanPollMsec = 1000;  // hot-plug by polling where udev cannot tell us
  // How soon a reader that reads through hidapi notices it is to stop.
  int ReadPollMsec = 100;
  // A device the main thread reads goes back to its reader thread when no pumping wait has
  // looked at it for this long (a window that idles between updates).
  std::chrono::milliseconds MainThreadIdle{100};
};

class THidapiHidLibrary : public TTableHidLibrary {
 public:
  // On the real hidapi; null with the reason in `error` when hidapi cannot start.
  static std::unique_ptr<THidapiHidLibrary> Create(std::string& error,
                                                   std::uint16_t vendorId = 0x04D8,
                                                   std::uint16_t productId = 0xFF89);
  // On the given calls (a test's fake); null with the reason in `error` when it cannot start.
  // The devices present now are in the list when it returns, without a pump.
  static std::unique_ptr<THidapiHidLibrary> Create(std::unique_ptr<THidapiSystem> system,
                                                   const THidapiSettings& settings,
                                                   std::string& error);
  ~THidapiHidLibrary() override;
  std::vector<std::string> UnopenableDevices() const override;
  std::optional<std::string> ModuleLockScope() const override { return std::string(); }
  std::string ClaimDevice(const std::string& serialNumber) override;
  void ReleaseDevice(const std::string& serialNumber) override;

 private:
  using TTableChange = std::function<void(THidDeviceTable&)>;

  THidapiHidLibrary(std::unique_ptr<THidapiSystem> system, const THidapiSettings& settings,
                    TUniqueFd wake);
  void Monitor();
  // The changes of the table since the last rescan, in the order they happened.
  std::vector<TTableChange> Rescan();
  void Wake();

  std::unique_ptr<THidapiSystem> FSystem;
  THidapiSettings FSettings;
  std::shared_ptr<THidapiMainReader> FMainReader;  // the writers hold it weakly
  TUniqueFd FWake;  // eventfd: a device failed, or the monitor is to stop
  std::atomic<bool> FStopping{false};
  THidHandle FNextHandle = 0;  // monitor thread
  struct TOpenDevice {
    std::shared_ptr<THidapiDevice> Device;
    THidHandle Handle = 0;
    std::string Instance;
  };
  std::map<std::string, TOpenDevice> FOpen;           // by hidraw path, monitor thread only
  std::map<std::string, std::string> FUnopenable;     // path to instance, reported once
  std::map<std::string, std::string> FUnopenableWhy;  // path to the open's error
  mutable std::mutex FUnopenableLock;
  std::vector<std::string> FUnopenableNow;  // "PATH: why" after the last scan; the lock's
  // The claimed devices' node locks by serial number, and the node of each serial number
  // seen; the monitor moves a claim to the new node of a device that enumerates anew.
  struct TClaim {
    std::string Path;
    TUniqueFd Node;
  };
  std::mutex FClaimLock;
  std::map<std::string, TClaim> FClaims;
  std::map<std::string, std::string> FNodes;
  std::thread FThread;
};

}  // namespace digin
