/*
 * Runs commands over the USB link one at a time and records how they ended. BeginCommand claims
 * the busy flag, Execute fills the link's output report and hands it over, and the TScopedCommand
 * destructor releases the flag and, without success, updates the driver unit's failure record.
 * RunCommand strings these steps together for a single exchange. Waiting pumps the main thread's
 * queue, so a handler may free the driver or start a command in between; the global pointer is
 * therefore tested again after a wait.
 */
#include "driver/CommandFraming.h"

#include <algorithm>
#include <cstdio>

#include "driver/DriverUnit.h"
#include "driver/KorvelUSBDriver.h"
#include "platform/Diagnostics.h"
#include "platform/MainThread.h"
#include "platform/Text.h"

namespace digin {
namespace {

// Dereferences the global driver without a test, so callers check GlobalKorvelUSBDriver first.
TUsbCommunicationThread& Link() {
  return GlobalKorvelUSBDriver->ExecuteCommandThread();
}

}  // namespace

const char* CommandName(TDeviceCommands code) {
  switch (code) {
    case dcDeviceInfo:
      return "device info";
    case dcEraseApplication:
      return "erase application";
    case dcWriteMemory:
      return "write memory";
    case dcWriteComplete:
      return "write complete";
    case dcReadMemory:
      return "read memory";
    case dcResetDevice:
      return "reset device";
    case dcSignApplication:
      return "sign application";
    case dcEraseFlashRegion:
      return "erase flash region";
    case dcPwmdacRelay:
      return "PWMDAC relay";
    case dcSwitchToBootloader:
      return "switch to bootloader";
  }
  return "unknown command";
}

namespace {

// "Command timeout: read memory (code 7) at 0xF00040 after 1000 msec": the log then tells
// which command of a long sequence went unanswered.
void ReportTimeout(TDeviceCommands code, std::span<const std::uint8_t> operands,
                   const std::uint32_t* address, std::uint32_t timeoutMsec) {
  std::string text = std::string("Command timeout: ") + CommandName(code) + " (code " +
                     std::to_string(unsigned(code));
  // kRelaySubCommand is a position in the whole report, while operands start at kReportOperands;
  // the difference is the index within the operands.
  const std::size_t sub = kRelaySubCommand - kReportOperands;
  if (code == dcPwmdacRelay && operands.size() > sub) {
    text += ", sub-command " + std::to_string(unsigned(operands[sub]));
  }
  text += ")";
  if (address != nullptr) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%06X", unsigned(*address));
    text += std::string(" at ") + hex;
  }
  text += " after " + std::to_string(timeoutMsec) + " msec";
  ReportDiagnostic(text);
}

// Has static storage because UsbTimeouts returns a reference to it when there is no unit.
const TUsbTimeouts kDefaultTimeouts{};

}  // namespace

void SetUsbDelay(std::uint32_t msec) {
  if (TDriverUnit* unit = DriverUnit()) unit->UsbDelayMsec = msec;
}

std::uint32_t UsbDelayMsec() {
  const TDriverUnit* unit = DriverUnit();
  return unit ? unit->UsbDelayMsec : 0;
}

const TUsbTimeouts& UsbTimeouts() {
  const TDriverUnit* unit = DriverUnit();
  return unit ? unit->Timeouts : kDefaultTimeouts;
}

void SetUsbTimeouts(const TUsbTimeouts& timeouts) {
  if (TDriverUnit* unit = DriverUnit()) unit->Timeouts = timeouts;
}

void WaitUsbDelay() {
  const std::uint32_t delay = UsbDelayMsec();
  // With a delay of 0 the queue is not pumped here, so no handler runs between two commands at
  // this point.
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
    // A refusal is also stored in the link, so LastResultStr reports it. Without a driver there is
    // no link to store it in, and the caller's ResultStr alone carries the reason.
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
  // Tested after the delay, because a handler run by the pump may have begun a command of its own.
  // Testing before the wait would let two commands share the link's output report.
  if (GlobalKorvelUSBDriver->CommandActive()) {
    ResultStr = kTextBusy;
    Link().LastCommandExecutedResultStr() = ResultStr;
    return false;
  }
  GlobalKorvelUSBDriver->SetCommandActive(true);
  Link().BufferOut().fill(0);
  ResultStr.clear();
  return true;
}

void EndCommand(bool Result, const std::string& ResultStr) {
  (void)Result;
  if (GlobalKorvelUSBDriver == nullptr) return;
  GlobalKorvelUSBDriver->SetCommandActive(false);
  // The link keeps at most kMaxResultChars characters; the caller's own ResultStr is not
  // shortened.
  Link().LastCommandExecutedResultStr() = LeftChars(ResultStr, kMaxResultChars);
}

std::string LastResultStr() {
  return GlobalKorvelUSBDriver ? Link().LastCommandExecutedResultStr() : std::string();
}

bool CommandDeviceAttached() {
  return GlobalKorvelUSBDriver != nullptr && Link().DeviceAttached();
}

// ---- TScopedCommand ----------------------------------------------------------------------

std::uint64_t FailedCommandCount() {
  const TDriverUnit* unit = DriverUnit();
  return unit ? unit->FailedCommands : 0;
}

const TFailedCommand* LastFailedCommand() {
  const TDriverUnit* unit = DriverUnit();
  // Points into the unit's own record: the next failure overwrites it, and it is invalid once the
  // unit is destroyed. Copy it to keep it.
  return unit && unit->FailedCommands > 0 ? &unit->LastFailedCommand : nullptr;
}

TScopedCommand::TScopedCommand(TDeviceCommands code, std::string& ResultStr)
    : FCode(code), FResultStr(ResultStr) {
  FBegun = BeginCommand(FResultStr);
}

TScopedCommand::~TScopedCommand() {
  // A refused command never claimed the busy flag, so it must not clear the one that a running
  // command holds. It still counts as a failure below. FResultStr refers to the caller's string,
  // which must outlive this object; text assigned before the operation returns is what gets
  // recorded.
  if (FBegun) EndCommand(false, FResultStr);
  if (FSucceeded) return;
  if (TDriverUnit* unit = DriverUnit()) {
    ++unit->FailedCommands;
    unit->LastFailedCommand = {FCode, FSubCommand,
                               FHasAddress ? std::optional<std::uint32_t>(FAddress) : std::nullopt,
                               FResultStr};
  }
}

bool TScopedCommand::Execute(std::span<const std::uint8_t> operands, std::uint32_t timeoutMsec) {
  const std::size_t sub = kRelaySubCommand - kReportOperands;
  // Noted before the refusal test, so the failure record names the sub-command of a relay command
  // that was never sent.
  if (FCode == dcPwmdacRelay && operands.size() > sub) FSubCommand = operands[sub];
  if (!FBegun || GlobalKorvelUSBDriver == nullptr) return false;
  TUsbCommunicationThread& link = Link();
  TUSBBufferOut& report = link.BufferOut();
  // Cleared for every exchange, not just at begin: a second, shorter exchange in the same command
  // would otherwise carry operand bytes of the first.
  report.fill(0);
  report[kReportCode] = FCode;
  // Keeps the copy inside the report: of 70 operands, the first 63 would be copied.
  const std::size_t count = std::min(operands.size(), kMaxOperandBytes);
  std::copy_n(operands.begin(), count, report.begin() + kReportOperands);
  return link.ExecuteCommand(report, timeoutMsec);
}

bool TScopedCommand::Exchange(std::span<const std::uint8_t> operands, std::uint32_t timeoutMsec) {
  const bool answered = Execute(operands, timeoutMsec);
  // The latest exchange decides, until SetSucceeded overrules it.
  FSucceeded = answered;
  if (!answered && FBegun) {
    ReportTimeout(FCode, operands, FHasAddress ? &FAddress : nullptr, timeoutMsec);
  }
  return answered;
}

void TScopedCommand::Send(std::span<const std::uint8_t> operands, std::uint32_t timeoutMsec) {
  // The result is dropped and FSucceeded stays as it was, initially false. The caller must call
  // SetSucceeded, or the command is recorded as failed.
  Execute(operands, timeoutMsec);
}

const TUSBBufferOut& TScopedCommand::Answer() const {
  // Static, so the returned reference stays valid when the driver is gone; the caller then reads
  // zeros.
  static const TUSBBufferOut kNone{};
  return GlobalKorvelUSBDriver ? Link().Answer() : kNone;
}

std::string TScopedCommand::LinkResultStr() const {
  return LastResultStr();
}

void TScopedCommand::ClearLinkResultStr() {
  if (GlobalKorvelUSBDriver) Link().LastCommandExecutedResultStr().clear();
}

// ---- The common one-exchange command -------------------------------------------------------

bool RunCommand(TDeviceCommands code, std::span<const std::uint8_t> operands,
                std::uint32_t timeoutMsec, std::string& ResultStr, const TAnswerJudge& judge,
                std::optional<std::uint32_t> address) {
  TScopedCommand command(code, ResultStr);
  if (!command.Begun()) return false;
  // Set only after a successful begin, so a refused command is recorded without its address.
  if (address) command.SetAddress(*address);
  if (!command.Exchange(operands, timeoutMsec)) {
    ResultStr = kTextTimeout;
    return false;
  }
  ResultStr = command.LinkResultStr();
  // The judge receives the link's text already in ResultStr and may replace it. If it returns
  // false, an answered command ends as a failure; without a judge, the answer alone means success.
  const bool result = judge ? judge(command.Answer(), ResultStr) : true;
  command.SetSucceeded(result);
  return result;
}

}  // namespace digin
