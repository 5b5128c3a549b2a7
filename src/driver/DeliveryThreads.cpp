/*
 * Carries link events to handlers through two worker threads that sleep on an event and call into
 * the main thread with Synchronize. Attach values stay in fields that are read at delivery, while
 * a status report changes owner through an atomic pointer. Both destructors set the terminate flag
 * before the event: the other way round, a worker could wake, see no flag and sleep again.
 */
#include "driver/DeliveryThreads.h"

#include "platform/Diagnostics.h"

namespace digin {

TAttachDetachThread::TAttachDetachThread(const std::string& serialNumber)
    : FSerialNumber(serialNumber) {
  FThread.Start([this] { Execute(); });
}

TAttachDetachThread::~TAttachDetachThread() {
  FThread.Terminate();
  FEvent.Set();
  FThread.WaitFor();
}

void TAttachDetachThread::Execute() {
  while (!FThread.Terminated()) {
    FEvent.WaitFor(kInfinite);
    if (FThread.Terminated()) break;
    FThread.Synchronize([this] { Deliver(); });
  }
}

void TAttachDetachThread::Deliver() {
  // Two signals raised before the first delivery make FRaised 2; that delivery stores 2, and a
  // second wake finds 2 == 2 and returns. Without a handler FDelivered is not advanced.
  if (!FAttachEventProcedure || FDelivered == FRaised) return;
  FDelivered = FRaised;
  // The arguments are read now, on the main thread: the latest signal wins.
  try {
    FAttachEventProcedure(FAttachDetach, FAttachedProductName, FSerialNumber);
  } catch (...) {
    ReportCurrentException("attach/detach handler");
  }
}

TResponseEventThread::TResponseEventThread() {
  FThread.Start([this] { Execute(); });
}

TResponseEventThread::~TResponseEventThread() {
  FThread.Terminate();
  FEvent.Set();
  FThread.WaitFor();
  // The worker has ended, so a report still in the slot has no other owner and is freed here.
  std::unique_ptr<TDeviceStatusReport> undelivered(FResponseData.exchange(nullptr));
}

void TResponseEventThread::PutResponse(TDeviceCommands responseType,
                                       std::unique_ptr<TDeviceStatusReport> report) {
  FResponseType = responseType;
  std::unique_ptr<TDeviceStatusReport> replaced(
      FResponseData.exchange(report.release(), std::memory_order_acq_rel));
}

void TResponseEventThread::Execute() {
  while (!FThread.Terminated()) {
    FEvent.WaitFor(kInfinite);
    if (FThread.Terminated()) break;
    std::unique_ptr<TDeviceStatusReport> report(
        FResponseData.exchange(nullptr, std::memory_order_acq_rel));
    if (!report) continue;
    const TDeviceStatusReport* data = report.get();
    FThread.Synchronize([this, data] {
      if (!FResponseEventProcedure) return;
      try {
        FResponseEventProcedure(FResponseType, data);
      } catch (...) {
        ReportCurrentException("status report handler");
      }
    });
    // Released here, after the handler, also when it failed or was never run.
  }
}

}  // namespace digin
