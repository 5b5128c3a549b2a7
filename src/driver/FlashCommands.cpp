#include "driver/FlashCommands.h"

#include <algorithm>
#include <array>

#include "driver/CommandFraming.h"

namespace digin {
namespace {

inline constexpr std::size_t kDataOffset = 5;  // operand index of the first data byte

// A count beyond the report or beyond the caller's data would read or write past a
// buffer: refuse it before anything is sent.
bool RejectOperands(std::string& ResultStr) {
  ResultStr = kTextBadOperands;
  return false;
}

std::array<std::uint8_t, 5> MemoryOperands(bool Selector, std::uint32_t Address,
                                           std::uint8_t Count) {
  return {std::uint8_t(Address), std::uint8_t(Address >> 8), std::uint8_t(Address >> 16),
          Selector ? kSelectorFirmwareFlash : kSelectorController, Count};
}

}  // namespace

bool UsbEraseApplication(std::string& ResultStr) {
  if (!BeginCommand(ResultStr)) return false;
  ClearLastResultStr();  // a successful erase reports an empty text
  BuildReport(dcEraseApplication);
  const bool result = ExecuteReport(kEraseApplicationTimeoutMsec);
  ResultStr = result ? LastResultStr() : std::string(kTextTimeout);
  EndCommand(result, ResultStr);
  return result;
}

bool UsbWriteMemory(bool Selector, std::uint32_t Address, std::uint8_t Count,
                    const TOperandArray& Data, std::string& ResultStr) {
  if (Count > kMaxMemoryCount || Data.size() < Count) return RejectOperands(ResultStr);
  TOperandArray operands(kDataOffset + Count);
  const auto head = MemoryOperands(Selector, Address, Count);
  std::copy(head.begin(), head.end(), operands.begin());
  std::copy_n(Data.begin(), Count, operands.begin() + kDataOffset);
  return RunCommand(dcWriteMemory, operands, kMemoryCommandTimeoutMsec, ResultStr);
}

bool UsbWriteComplete(std::string& ResultStr) {
  return RunCommand(dcWriteComplete, {}, kMemoryCommandTimeoutMsec, ResultStr);
}

bool UsbReadMemory(bool Selector, std::uint32_t Address, std::uint8_t Count, TOperandArray& Data,
                   std::string& ResultStr) {
  if (Count > kMaxMemoryCount) return RejectOperands(ResultStr);
  const auto operands = MemoryOperands(Selector, Address, Count);
  struct TTarget {
    TOperandArray& Data;
    std::uint8_t Count;
  } target{Data, Count};
  return RunCommand(
      dcReadMemory, operands, kMemoryCommandTimeoutMsec, ResultStr,
      [](const TUSBBufferOut& answer, std::string&, void* context) {
        auto& t = *static_cast<TTarget*>(context);
        if (t.Data.size() < t.Count) t.Data.resize(t.Count);
        std::copy_n(answer.begin() + 7, t.Count, t.Data.begin());
        return true;
      },
      &target);
}

bool UsbSignApplication(std::uint8_t Step, std::uint32_t Value, std::uint8_t Count,
                        const TOperandArray* Data, std::string& ResultStr) {
  if (Count > kMaxSignCount || (Data != nullptr && Data->size() < Count)) {
    return RejectOperands(ResultStr);
  }
  TOperandArray operands(6 + std::size_t(Count), 0);
  operands[0] = std::uint8_t(Value);
  operands[1] = std::uint8_t(Value >> 8);
  operands[2] = std::uint8_t(Value >> 16);
  operands[3] = std::uint8_t(Value >> 24);
  operands[4] = Count;
  operands[5] = Step;
  if (Data != nullptr) std::copy_n(Data->begin(), Count, operands.begin() + 6);
  return RunCommand(dcSignApplication, operands, kMemoryCommandTimeoutMsec, ResultStr);
}

bool UsbEraseFlashRegion(std::uint8_t Region, std::string& ResultStr) {
  const std::array<std::uint8_t, 1> operands{Region};
  return RunCommand(dcEraseFlashRegion, operands, kEraseFlashRegionTimeoutMsec, ResultStr);
}

}  // namespace digin
