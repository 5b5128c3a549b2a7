#include "driver/UsbCommunicationThread.h"

#include <cstring>
#include <memory>
#include <optional>

#include "driver/AnswerMatch.h"
#include "driver/StatusReport.h"
#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "platform/Text.h"

namespace digin {

TUsbCommunicationThread::TUsbCommunicationThread(TDriverUnit& unit, THidLibrary& library)
    : FUnit(unit), FLibrary(library) {
  FUnit.Attached = false;
}

THidNotifyHandler TUsbCommunicationThread::NotifyHandler() {
  return [this](std::uint32_t message, std::uint32_t wParam, THidHandle lParam) {
    UsbWndProc(message, wParam, lParam);
  };
}

void TUsbCommunicationThread::SetAttachDetachEvent(TAttachDetachEvent handler) {
  FUnit.AttachDetachThread.SetAttachEventProcedure(std::move(handler));
}

void TUsbCommunicationThread::SetDataAvailableEvent(TDataReceivedEvent handler) {
  FUnit.ResponseEventThread.SetResponseEventProcedure(std::move(handler));
}

// ---- Command execution ----------------------------------------------------------------

bool TUsbCommunicationThread::ExecuteCommand(const TUSBBufferOut& BufferOut,
                                             std::uint32_t CommandTimeout) {
  // A handler run by the pump below may not start a second exchange on the same link.
  if (FCommandInFlight) return false;
  FCommandInFlight = true;
  std::memmove(FBufferOut.data(), BufferOut.data(), FBufferOut.size());  // may be FBufferOut
  FRequest = FBufferOut;  // what its answer must match, whatever a handler does to FBufferOut
  // Reports that arrived before this write are read now, and so discarded by WriteReport.
  // One pass of a counted wait: a handler it runs must not free the link under us.
  PumpFor(0);
  WriteReport();
  // The main thread waits for the answer itself: the report that answers is read by its own
  // pump, so no other thread needs to hear of it. The time-out counts from after the write.
  FAnswerDeadline = CommandTimeout == kInfinite
                        ? TClock::time_point::max()
                        : TClock::now() + std::chrono::milliseconds(CommandTimeout);
  const bool answered = PumpUntilDeadline([&] { return FAnswered; }, FAnswerDeadline);
  FCommandTimeout.store(!answered, std::memory_order_release);
  FCommandInFlight = false;
  return answered;
}

void TUsbCommunicationThread::WriteReport() {
  FUnit.ResponseEvent.Reset();
  FAwaitingAnswer = false;
  FAnswered = false;
  if (FUsbHandle == 0) return;  // nothing written: the command ends by time-out
  FAwaitingAnswer = true;
  // A refused write reaches nothing, so no report can be its answer.
  if (FLibrary.Write(FUsbHandle, FBufferOut.data()) == 0) FAwaitingAnswer = false;
}

// ---- Notifications ---------------------------------------------------------------------

void TUsbCommunicationThread::UsbWndProc(std::uint32_t message, std::uint32_t wParam,
                                         THidHandle lParam) {
  if (message != kHidNotifyMessage) return;
  switch (wParam) {
    case hnPlugged:
    case hnChanged:
      CheckDeviceAttached();
      break;
    case hnUnplugged:
      HandleDeviceRemoved();
      break;
    case hnDataRead: {
      if (!FUnit.Attached) return;  // the report stays unread in the library
      if (FLibrary.GetVendorID(lParam) != kDiginVendorId ||
          FLibrary.GetProductID(lParam) != kDiginProductId) {
        return;
      }
      TUSBBufferOut report{};
      if (FLibrary.Read(lParam, report.data()) == 0) return;
      FUnit.ReceiveBuffer = report;
      DispatchInputReport();
      break;
    }
    default:
      break;
  }
}

void TUsbCommunicationThread::CheckDeviceAttached() {
  FLibrary.GetItemCount();
  FUsbHandle = FLibrary.GetHandle(kDiginVendorId, kDiginProductId);
  const bool wasAttached = FUnit.Attached;
  FUnit.Attached = FUsbHandle != 0 && FLibrary.IsAvailable(kDiginVendorId, kDiginProductId) != 0;
  if (!FUnit.Attached) return;  // removal alone signals a detach
  FLibrary.SetReadNotify(FUsbHandle, true);
  FUnit.ProductName = ReadProductName();
  FUnit.SerialNumber = ReadSerialNumber();
  if (!wasAttached) {
    ++FUnit.AttachCount;
    SignalAttachDetach(saAttached);
  }
}

void TUsbCommunicationThread::HandleDeviceRemoved() {
  if (FLibrary.IsAvailable(kDiginVendorId, kDiginProductId) != 0) {
    FUsbHandle = 0;  // still there: the next plug or change notification reads the handle
    return;
  }
  FUnit.Attached = false;
  FLibrary.Disconnect();
  FLibrary.Connect(NotifyHandler());
  SignalAttachDetach(saDetached);
  FUnit.ProductName.clear();
  FUsbHandle = 0;
}

void TUsbCommunicationThread::DispatchInputReport() {
  const TUSBBufferOut& report = FUnit.ReceiveBuffer;
  const bool statusReport = report[kReportCode] == dcDeviceInfo;
  if (statusReport) {
    auto status = std::make_unique<TDeviceStatusReport>();
    UnpackStatusReport(report, *status);
    FUnit.ResponseEventThread.PutResponse(dcDeviceInfo, std::move(status));
    FUnit.ResponseEventThread.SendResponseToMainThread();
  }
  if (!FAwaitingAnswer) return;
  // Only the command's own answer ends its wait, which otherwise goes on to its time-out: a
  // status report the module sent on its own has gone to the status handler above, and the
  // late or repeated answer of another command would put its bytes in this one's place.
  if (const std::optional<std::string> why = WhyNotTheAnswer(FRequest, report)) {
    if (!statusReport) {
      ReportDiagnostic("Input report not taken as the answer of " + RequestDescription(FRequest) +
                       ": " + *why);
    }
    return;
  }
  // The answer is kept apart from the receive buffer so that a later report cannot change it
  // before it is read.
  FAwaitingAnswer = false;
  FAnswer = report;
  // Read after the deadline it is taken, and so answers nothing later, but the command has
  // timed out.
  if (FCommandInFlight && TClock::now() > FAnswerDeadline) return;
  FAnswered = true;
  FUnit.ResponseEvent.Set();
}

std::string TUsbCommunicationThread::ReadProductName() {
  if (FUsbHandle == 0) return {};
  char buffer[kHidStringBufferSize + 1] = {};
  FLibrary.GetProductName(FUsbHandle, buffer, int(kHidStringBufferSize));
  return DeviceBytesToText(reinterpret_cast<const std::uint8_t*>(buffer),
                           strnlen(buffer, kHidStringBufferSize));
}

std::string TUsbCommunicationThread::ReadSerialNumber() {
  if (FUsbHandle == 0) return {};
  char buffer[kHidStringBufferSize + 1] = {};
  FLibrary.GetSerialNumber(FUsbHandle, buffer, int(kHidStringBufferSize));
  return DeviceBytesToText(reinterpret_cast<const std::uint8_t*>(buffer),
                           strnlen(buffer, kHidStringBufferSize));
}

void TUsbCommunicationThread::SignalAttachDetach(TSignalAttachedDetached signal) {
  FUnit.AttachDetachThread.SetAttachedProductName(FUnit.ProductName);
  FUnit.AttachDetachThread.SetAttachDetach(signal);
  FUnit.AttachDetachThread.SignalEvent();
}

}  // namespace digin
