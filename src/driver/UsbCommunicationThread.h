// The HID link: registers with the HID library, tracks whether the module is attached,
// reads its input reports and executes one command at a time. Every library call runs on the
// main thread, and so does the wait for a command's answer: the link has no thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "driver/DeliveryThreads.h"
#include "driver/DriverUnit.h"
#include "driver/USBDriverTypes.h"
#include "platform/Event.h"
#include "platform/HidLibrary.h"

namespace digin {

class TUsbCommunicationThread {
  using TClock = std::chrono::steady_clock;

 public:
  // The library is registered by the facade.
  TUsbCommunicationThread(TDriverUnit& unit, THidLibrary& library);
  TUsbCommunicationThread(const TUsbCommunicationThread&) = delete;
  TUsbCommunicationThread& operator=(const TUsbCommunicationThread&) = delete;

  // Main thread. Writes the report and waits, pumping, for its answer: true when the input
  // report that answers it was read within CommandTimeout ms of the write (kInfinite: no
  // limit). The time-out is the command's only end, so no wait outlives its command.
  bool ExecuteCommand(const TUSBBufferOut& BufferOut, std::uint32_t CommandTimeout);

  // The notification procedure registered with the library (main thread).
  void UsbWndProc(std::uint32_t message, std::uint32_t wParam, THidHandle lParam);
  THidNotifyHandler NotifyHandler();

  THidHandle UsbHandle() const { return FUsbHandle; }
  void SetUsbHandle(THidHandle handle) { FUsbHandle = handle; }
  TUSBBufferOut& BufferOut() { return FBufferOut; }
  bool CommandTimeout() const { return FCommandTimeout.load(std::memory_order_acquire); }
  bool DeviceAttached() const { return FUnit.Attached; }
  const std::string& AttachedProductName() const { return FUnit.ProductName; }
  const std::string& AttachedProductSerialNumber() const { return FUnit.SerialNumber; }
  void SetAttachDetachEvent(TAttachDetachEvent handler);
  void SetDataAvailableEvent(TDataReceivedEvent handler);

  // The input report that answered the last command: the first one read after its write
  // that matches it (driver/AnswerMatch.h).
  const TUSBBufferOut& Answer() const { return FAnswer; }
  std::string& LastCommandExecutedResultStr() { return FLastCommandExecutedResultStr; }

 private:
  void WriteReport();
  void CheckDeviceAttached();
  void HandleDeviceRemoved();
  void DispatchInputReport();
  std::string ReadProductName();
  std::string ReadSerialNumber();
  void SignalAttachDetach(TSignalAttachedDetached signal);

  TDriverUnit& FUnit;
  THidLibrary& FLibrary;
  TUSBBufferOut FBufferOut{};
  THidHandle FUsbHandle = 0;
  std::atomic<bool> FCommandTimeout{false};
  std::string FLastCommandExecutedResultStr;
  bool FCommandInFlight = false;         // main thread
  bool FAwaitingAnswer = false;          // main thread: written, answer not yet read
  bool FAnswered = false;                // main thread: its answer read before the deadline
  TClock::time_point FAnswerDeadline{};  // main thread: of the command in flight
  TUSBBufferOut FRequest{};              // main thread: the report of the command in flight
  TUSBBufferOut FAnswer{};
};

}  // namespace digin
