#include "driver/KorvelUSBDriver.h"

#include <stdexcept>

#include "driver/DriverUnit.h"
#include "platform/MainThread.h"

namespace digin {

TKorvelUSBDriver* GlobalKorvelUSBDriver = nullptr;

namespace {
TDriverUnit& RunningUnit() {
  TDriverUnit* unit = DriverUnit();
  if (unit == nullptr) throw std::logic_error("the driver unit is not started");
  return *unit;
}
}  // namespace

TKorvelUSBDriver::TKorvelUSBDriver(THidLibrary& library)
    : FExecuteCommandThread(std::make_unique<TUsbCommunicationThread>(RunningUnit(), library)),
      FLibrary(library) {
  FLibrary.Connect(FExecuteCommandThread->NotifyHandler());  // a failure is not acted upon
  GlobalKorvelUSBDriver = this;
}

TKorvelUSBDriver::~TKorvelUSBDriver() {
  // A wait inside a command of ours would resume on freed memory.
  RequireNoPumpingWait("the USB driver");
  if (GlobalKorvelUSBDriver == this) GlobalKorvelUSBDriver = nullptr;
  FLibrary.Disconnect();
  // The handlers belong to the window that frees us: a delivery still on its way must not
  // reach it afterwards.
  FExecuteCommandThread->SetAttachDetachEvent(nullptr);
  FExecuteCommandThread->SetDataAvailableEvent(nullptr);
  FExecuteCommandThread.reset();
}

void TKorvelUSBDriver::SetAttachDetachEvent(TAttachDetachEvent handler) {
  FExecuteCommandThread->SetAttachDetachEvent(std::move(handler));
}

void TKorvelUSBDriver::SetDataAvailableEvent(TDataReceivedEvent handler) {
  FExecuteCommandThread->SetDataAvailableEvent(std::move(handler));
}

}  // namespace digin
