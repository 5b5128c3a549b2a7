// The driver facade: brings up the HID link on a given HID library, registers it for the
// library's notifications and takes the two handlers of the main window.
#pragma once

#include <memory>

#include "driver/DeliveryThreads.h"
#include "driver/UsbCommunicationThread.h"
#include "platform/HidLibrary.h"

namespace digin {

class TKorvelUSBDriver {
 public:
  // Needs a running TDriverUnit; becomes GlobalKorvelUSBDriver. Main thread.
  explicit TKorvelUSBDriver(THidLibrary& library);
  // Unregisters, stops the link and drops both handlers. Never from inside a command.
  ~TKorvelUSBDriver();
  TKorvelUSBDriver(const TKorvelUSBDriver&) = delete;
  TKorvelUSBDriver& operator=(const TKorvelUSBDriver&) = delete;

  void SetAttachDetachEvent(TAttachDetachEvent handler);
  void SetDataAvailableEvent(TDataReceivedEvent handler);

  bool CommandActive() const { return FCommandActive; }
  void SetCommandActive(bool active) { FCommandActive = active; }
  TUsbCommunicationThread& ExecuteCommandThread() { return *FExecuteCommandThread; }
  bool DeviceAttached() const { return FExecuteCommandThread->DeviceAttached(); }

 private:
  bool FCommandActive = false;  // the busy flag of the command operations
  std::unique_ptr<TUsbCommunicationThread> FExecuteCommandThread;
  THidLibrary& FLibrary;
};

// The one driver instance, or none. Main thread.
extern TKorvelUSBDriver* GlobalKorvelUSBDriver;

}  // namespace digin
