// The few hidapi and libudev calls that the hidapi backend makes, behind a small interface:
// the real one on hardware, a fake in tests, so that the backend's logic (rescans,
// re-enumeration, failures) is tested without a module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/HidLibrary.h"

namespace digin {

// One device of an enumeration.
struct THidapiEntry {
  std::string Path;  // the hidraw node, /dev/hidrawN
  // Changes whenever the device enumerates anew, even under the same path: the kernel
  // hands a module that restarts the same hidraw minor again.
  std::string Instance;
  THidDeviceIdentity Identity;
};

// One open device; its calls may come from two threads at once (reader and writer).
// Its input comes through one of two ways, never both: the descriptor of InputFd with
// ReadNow, or, where there is none, hidapi's Read.
class THidapiOpenDevice {
 public:
  virtual ~THidapiOpenDevice() = default;
  // The descriptor its input reports are read from, beside hidapi's handle: polled by the
  // backend's threads, read with ReadNow. -1 when there is none.
  virtual int InputFd() const = 0;
  // One input report from InputFd without waiting: the bytes read, 0 when none is there,
  // negative when the device failed.
  virtual int ReadNow(std::uint8_t* data, std::size_t size) = 0;
  // hid_read_timeout: the bytes read, 0 when nothing came within timeoutMsec, negative when
  // the device failed. Only where InputFd is -1.
  virtual int Read(std::uint8_t* data, std::size_t size, int timeoutMsec) = 0;
  // hid_write: the bytes written, negative when the device failed.
  virtual int Write(const std::uint8_t* data, std::size_t size) = 0;
};

// Called from one thread at a time (the backend's monitor thread once it runs).
class THidapiSystem {
 public:
  virtual ~THidapiSystem() = default;
  // hid_enumerate for these IDs.
  virtual std::vector<THidapiEntry> Enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;
  // hid_open_path; null when the device cannot be opened.
  virtual std::unique_ptr<THidapiOpenDevice> Open(const std::string& path) = 0;
  // The hot-plug monitor: a descriptor that turns readable when a hidraw device comes or
  // goes, -1 when there is none (the backend then polls).
  virtual int MonitorFd() = 0;
  // Takes the hot-plug event that made MonitorFd readable.
  virtual void TakeMonitorEvent() = 0;
};

// hidapi's hidraw backend with a libudev monitor where udev runs; null with the reason in
// `error` when hidapi cannot start.
std::unique_ptr<THidapiSystem> MakeHidapiSystem(std::string& error);

}  // namespace digin
