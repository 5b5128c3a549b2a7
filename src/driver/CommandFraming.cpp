#include "driver/CommandFraming.h"

#include <algorithm>

#include "driver/DriverUnit.h"
#include "driver/KorvelUSBDriver.h"
#include "platform/MainThread.h"
#include "platform/Text.h"

namespace digin {
namespace {

TUsbCommunicationThread& Link() {
  return GlobalKorvelUSBDriver->ExecuteCommandThread();
}

}  // namespace

void SetUsbDelay(std::uint32_t msec) {
  if (TDriverUnit* unit = DriverUnit()) unit->UsbDelayMsec = msec;
}

std::uint32_t UsbDelayMsec() {
  const TDriverUnit* unit = DriverUnit();
  return unit ? unit->UsbDelayMsec : 0;
}

void WaitUsbDelay() {
  const std::uint32_t delay = UsbDelayMsec();
  if (delay == 0) return;
  PumpFor(delay);
}

bool BeginCommand(std::string& ResultStr) {
  if (GlobalKorvelUSBDriver == nullptr) {
    ResultStr = kTextNotInitialised;
    return false;
  }
  if (!Link().DeviceAttached()) {
    ResultStr = kTextNoDevice;
    Link().LastCommandExecutedResultStr() = ResultStr;
    return false;
  }
  WaitUsbDelay();
  // The pump above may have run a handler that freed the driver. A module that went away
  // meanwhile is not checked again: its command ends by time-out.
  if (GlobalKorvelUSBDriver == nullptr) {
    ResultStr = kTextNotInitialised;
    return false;
  }
  if (GlobalKorvelUSBDriver->CommandActive()) {
    ResultStr = kTextBusy;
    Link().LastCommandExecutedResultStr() = ResultStr;
    return false;
  }
  GlobalKorvelUSBDriver->SetCommandActive(true);
  ClearReport();
  ResultStr.clear();
  return true;
}

void EndCommand(bool Result, const std::string& ResultStr) {
  (void)Result;
  if (GlobalKorvelUSBDriver == nullptr) return;
  GlobalKorvelUSBDriver->SetCommandActive(false);
  Link().LastCommandExecutedResultStr() = LeftChars(ResultStr, kMaxResultChars);
}

void ClearReport() {
  if (GlobalKorvelUSBDriver == nullptr) return;
  Link().BufferOut().fill(0);
}

void BuildReport(TDeviceCommands code, std::span<const std::uint8_t> operands) {
  if (GlobalKorvelUSBDriver == nullptr) return;
  TUSBBufferOut& report = Link().BufferOut();
  report[0] = 0;
  report[1] = code;
  const std::size_t count = std::min(operands.size(), kMaxOperandBytes);
  std::copy_n(operands.begin(), count, report.begin() + 2);
}

bool ExecuteReport(std::uint32_t timeoutMsec) {
  if (GlobalKorvelUSBDriver == nullptr) return false;
  TUsbCommunicationThread& link = Link();
  return link.ExecuteCommand(link.BufferOut(), timeoutMsec);
}

const TUSBBufferOut& AnswerReport() {
  static const TUSBBufferOut kNone{};
  return GlobalKorvelUSBDriver ? Link().Answer() : kNone;
}

std::string LastResultStr() {
  return GlobalKorvelUSBDriver ? Link().LastCommandExecutedResultStr() : std::string();
}

void ClearLastResultStr() {
  if (GlobalKorvelUSBDriver) Link().LastCommandExecutedResultStr().clear();
}

bool CommandDeviceAttached() {
  return GlobalKorvelUSBDriver != nullptr && Link().DeviceAttached();
}

bool RunCommand(TDeviceCommands code, std::span<const std::uint8_t> operands,
                std::uint32_t timeoutMsec, std::string& ResultStr, TAnswerJudge judge,
                void* context) {
  if (!BeginCommand(ResultStr)) return false;
  BuildReport(code, operands);
  bool result = ExecuteReport(timeoutMsec);
  if (!result) {
    ResultStr = kTextTimeout;
  } else {
    ResultStr = LastResultStr();
    if (judge != nullptr) result = judge(AnswerReport(), ResultStr, context);
  }
  EndCommand(result, ResultStr);
  return result;
}

}  // namespace digin
