// The HID library on real hardware: hidapi's hidraw backend for enumeration and reports,
// a libudev monitor (or, where there is none, polling) for hot-plug, and one reader thread
// per open device. Builds and starts cleanly with no module present.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/HidDeviceTable.h"
#include "platform/UniqueFd.h"

namespace digin {

class THidapiDevice;

class THidapiHidLibrary : public TTableHidLibrary {
 public:
  // Devices with these IDs are opened and reported; null with the reason in `error` when
  // hidapi cannot start.
  static std::unique_ptr<THidapiHidLibrary> Create(std::string& error,
                                                   std::uint16_t vendorId = 0x04D8,
                                                   std::uint16_t productId = 0xFF89);
  ~THidapiHidLibrary() override;

 private:
  THidapiHidLibrary(std::uint16_t vendorId, std::uint16_t productId, TUniqueFd wake);
  void Monitor();
  void Rescan();

  std::uint16_t FVendorId;
  std::uint16_t FProductId;
  TUniqueFd FWake;             // eventfd: stops the monitor
  THidHandle FNextHandle = 0;  // monitor thread
  struct TOpenDevice {
    std::shared_ptr<THidapiDevice> Device;
    THidHandle Handle = 0;
  };
  std::map<std::string, TOpenDevice> FOpen;  // by hidraw path, monitor thread only
  std::thread FThread;
};

}  // namespace digin
