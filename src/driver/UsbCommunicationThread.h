// The HID link: registers with the HID library, tracks whether the module is attached,
// reads its input reports and executes one command at a time. Every library call runs on the
// main thread; the link's worker thread only times the answer to the command in flight.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "driver/DeliveryThreads.h"
#include "driver/DriverUnit.h"
#include "driver/USBDriverTypes.h"
#include "platform/Event.h"
#include "platform/HidLibrary.h"
#include "platform/WorkerThread.h"

namespace digin {

class TUsbCommunicationThread {
 public:
  // Starts the worker. The library is registered by the facade.
  TUsbCommunicationThread(TDriverUnit& unit, THidLibrary& library);
  // Asks the worker to stop, wakes it and joins it.
  ~TUsbCommunicationThread();
  TUsbCommunicationThread(const TUsbCommunicationThread&) = delete;
  TUsbCommunicationThread& operator=(const TUsbCommunicationThread&) = delete;

  // Main thread. Writes the report and waits, pumping, until the worker has ended the
  // command's cycle: true when an input report answered within CommandTimeout ms of the
  // write. The worker's time-out is the command's only end, so no cycle outlives its command.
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
  void Execute();
  void RunCycle();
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
  TEvent FEvent{true};                 // start signal, main to worker
  TEvent FCommandFinishedEvent{true};  // cycle ended, worker to main
  THidHandle FUsbHandle = 0;
  std::atomic<std::uint32_t> FCommandTimeoutMsec{0};
  std::atomic<bool> FCommandTimeout{false};
  std::string FLastCommandExecutedResultStr;
  // Cycles are numbered so that only the cycle a command started can end that command.
  std::atomic<std::uint64_t> FRequestedCycle{0};
  std::atomic<std::uint64_t> FFinishedCycle{0};
  bool FCommandInFlight = false;  // main thread
  bool FAwaitingAnswer = false;   // main thread: written, answer not yet read
  TUSBBufferOut FRequest{};       // main thread: the report of the command in flight
  TUSBBufferOut FAnswer{};
  TWorkerThread FThread;  // last: stopped before the fields it uses go
};

}  // namespace digin
