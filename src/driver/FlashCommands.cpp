/*
 * Builds the operand bytes for erasing, writing, reading and signing the module's memory, and
 * sends each command as one exchange. Counts are checked before a command begins, so a rejected
 * call sends nothing, leaves the busy flag alone and does not enter the failure record. Multi-byte
 * values go out low byte first.
 */
#include "driver/FlashCommands.h"

#include <algorithm>
#include <array>

#include "driver/CommandFraming.h"

namespace digin {
namespace {

constexpr std::size_t kOperandData = kMemoryData - kReportOperands;  // first data operand

// A count beyond the report or beyond the caller's data would read or write past a
// buffer: refuse it before anything is sent.
bool RejectOperands(std::string& ResultStr) {
  ResultStr = kTextBadOperands;
  return false;
}

std::array<std::uint8_t, kOperandData> MemoryOperands(bool Selector, std::uint32_t Address,
                                                      std::uint8_t Count) {
  // Address 0xF00040 becomes 0x40, 0x00, 0xF0; bits 24 to 31 are not sent.
  return {std::uint8_t(Address), std::uint8_t(Address >> 8), std::uint8_t(Address >> 16),
          Selector ? kSelectorFirmwareFlash : kSelectorController, Count};
}

}  // namespace

bool UsbEraseApplication(std::string& ResultStr) {
  TScopedCommand command(dcEraseApplication, ResultStr);
  if (!command.Begun()) return false;
  // This step between begin and exchange is why RunCommand is not used here. It follows the begin
  // check so that a refused erase leaves the link's refusal text in place.
  command.ClearLinkResultStr();  // a successful erase reports an empty text
  const bool result = command.Exchange({}, UsbTimeouts().EraseApplicationMsec);
  ResultStr = result ? command.LinkResultStr() : std::string(kTextTimeout);
  return result;
}

bool UsbWriteMemory(bool Selector, std::uint32_t Address, std::uint8_t Count,
                    const TOperandArray& Data, std::string& ResultStr) {
  if (Count > kMaxMemoryCount || Data.size() < Count) return RejectOperands(ResultStr);
  std::array<std::uint8_t, kOperandData + kMaxMemoryCount> operands{};
  const auto head = MemoryOperands(Selector, Address, Count);
  std::copy(head.begin(), head.end(), operands.begin());
  std::copy_n(Data.begin(), Count, operands.begin() + kOperandData);
  // Only the header and Count data bytes are passed on; Execute has zeroed the rest of the report.
  return RunCommand(dcWriteMemory, std::span(operands.data(), kOperandData + Count),
                    UsbTimeouts().MemoryCommandMsec, ResultStr, {}, Address);
}

bool UsbWriteComplete(std::string& ResultStr) {
  return RunCommand(dcWriteComplete, {}, UsbTimeouts().MemoryCommandMsec, ResultStr);
}

bool UsbReadMemory(bool Selector, std::uint32_t Address, std::uint8_t Count, TOperandArray& Data,
                   std::string& ResultStr) {
  if (Count > kMaxMemoryCount) return RejectOperands(ResultStr);
  const auto operands = MemoryOperands(Selector, Address, Count);
  return RunCommand(
      dcReadMemory, operands, UsbTimeouts().MemoryCommandMsec, ResultStr,
      [&](const TUSBBufferOut& answer, std::string&) {
        // Runs only when the module answered, so a time-out leaves Data untouched. Data grows if
        // needed but never shrinks: with 40 elements and a Count of 16, elements 16 to 39 keep
        // their old values.
        if (Data.size() < Count) Data.resize(Count);
        std::copy_n(answer.begin() + kAnswerReadData, Count, Data.begin());
        return true;
      },
      Address);
}

bool UsbSignApplication(std::uint8_t Step, std::uint32_t Value, std::uint8_t Count,
                        const TOperandArray* Data, std::string& ResultStr) {
  // Data may be null whatever the Count is; the data bytes then go out as zeros.
  if (Count > kMaxSignCount || (Data != nullptr && Data->size() < Count)) {
    return RejectOperands(ResultStr);
  }
  constexpr std::size_t kOperandSignData = kSignData - kReportOperands;
  std::array<std::uint8_t, kOperandSignData + kMaxSignCount> operands{};
  // The multiplication binds first, so the shifts are 0, 8, 16 and 24: 0x12345678 is stored as 78
  // 56 34 12.
  for (std::size_t i = 0; i < 4; ++i) operands[kSignValue - kReportOperands + i] = Value >> 8 * i;
  operands[kSignCount - kReportOperands] = Count;
  operands[kSignStep - kReportOperands] = Step;
  if (Data != nullptr) std::copy_n(Data->begin(), Count, operands.begin() + kOperandSignData);
  return RunCommand(dcSignApplication, std::span(operands.data(), kOperandSignData + Count),
                    UsbTimeouts().MemoryCommandMsec, ResultStr);
}

bool UsbEraseFlashRegion(std::uint8_t Region, std::string& ResultStr) {
  const std::array<std::uint8_t, 1> operands{Region};
  // No judge is passed, so true means that the module answered, not that its answer was examined.
  return RunCommand(dcEraseFlashRegion, operands, UsbTimeouts().EraseFlashRegionMsec, ResultStr);
}

}  // namespace digin
