// The HID library over a Unix domain socket: the tool plays the USB host port, and any
// program that speaks the device socket framing (HidSocketFrame.h, docs/device-socket.md)
// plays a device. A device plugs in by connecting and unplugs by closing or dying.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/HidDeviceTable.h"
#include "platform/HidSocketPath.h"
#include "platform/UniqueFd.h"

namespace digin {

class TSocketHidLibrary : public TTableHidLibrary {
 public:
  // Listens on `path` (replacing a stale socket left there); null with the reason in
  // `error` when it cannot. Only processes of the same user (or root) may plug in.
  static std::unique_ptr<TSocketHidLibrary> Create(const std::string& path, std::string& error);
  ~TSocketHidLibrary() override;

  const std::string& Path() const { return FPath; }

 private:
  TSocketHidLibrary(std::string path, TUniqueFd listener, TUniqueFd wake);
  void Run();

  std::string FPath;
  TUniqueFd FListener;
  TUniqueFd FWake;  // eventfd: stops the I/O thread
  std::atomic<THidHandle> FNextHandle{0};
  std::thread FThread;
};

}  // namespace digin
