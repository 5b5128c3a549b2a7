// The two delivery threads: each waits for an event that the link raises on the main thread
// and runs the registered handler on the main thread with what the event carries.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "driver/USBDriverTypes.h"
#include "platform/Event.h"
#include "platform/WorkerThread.h"

namespace digin {

using TAttachDetachEvent =
    std::function<void(TSignalAttachedDetached AttachOrDetach, const std::string& ProductName,
                       const std::string& ProductSerialNumber)>;
// The report belongs to the driver and is valid only during the call.
using TDataReceivedEvent =
    std::function<void(TDeviceCommands ResponseType, const TDeviceStatusReport* DataPointer)>;

// Delivers attach and detach signals. One set of values: a signal raised while an earlier
// one waits for delivery replaces it, and is delivered once. Its setters and its handler run
// on the main thread.
class TAttachDetachThread {
 public:
  // serialNumber: the link's serial number, read on the main thread at delivery.
  explicit TAttachDetachThread(const std::string& serialNumber);
  ~TAttachDetachThread();

  void SetAttachEventProcedure(TAttachDetachEvent handler) {
    FAttachEventProcedure = std::move(handler);
  }
  void SetAttachedProductName(const std::string& name) { FAttachedProductName = name; }
  const std::string& AttachedProductName() const { return FAttachedProductName; }
  void SetAttachDetach(TSignalAttachedDetached signal) { FAttachDetach = signal; }
  void SignalEvent() {
    ++FRaised;
    FEvent.Set();
  }

 private:
  void Execute();
  void Deliver();

  const std::string& FSerialNumber;
  TEvent FEvent{false};
  TAttachDetachEvent FAttachEventProcedure;
  std::string FAttachedProductName;
  TSignalAttachedDetached FAttachDetach = saDetached;
  // Signals raised and the count the last delivery read: a delivery that finds nothing new
  // (its signal was overtaken and already delivered with the latest values) stays silent.
  std::uint64_t FRaised = 0, FDelivered = 0;
  TWorkerThread FThread;  // last: stopped before the fields it uses go
};

// Delivers status reports through a one-slot mailbox: a report put in while an earlier one
// still waits replaces it, and the earlier one is released undelivered.
class TResponseEventThread {
 public:
  TResponseEventThread();
  ~TResponseEventThread();

  void SetResponseEventProcedure(TDataReceivedEvent handler) {
    FResponseEventProcedure = std::move(handler);
  }
  // Main thread: puts the report into the mailbox.
  void PutResponse(TDeviceCommands responseType, std::unique_ptr<TDeviceStatusReport> report);
  void SendResponseToMainThread() { FEvent.Set(); }

 private:
  void Execute();

  TEvent FEvent{false};
  TDataReceivedEvent FResponseEventProcedure;
  TDeviceCommands FResponseType = dcDeviceInfo;
  std::atomic<TDeviceStatusReport*> FResponseData{nullptr};  // owned by whoever takes it
  TWorkerThread FThread;
};

}  // namespace digin
