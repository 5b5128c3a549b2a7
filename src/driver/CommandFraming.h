// The pattern every command operation follows: pre-command check (driver, attached, busy),
// the inter-command delay, one output report, the exchange with its time-out, the result
// text. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "driver/USBDriverTypes.h"

namespace digin {

inline constexpr std::size_t kMaxResultChars = 255;
inline constexpr std::size_t kMaxOperandBytes = 63;  // bytes 2 to 64 of the report

inline constexpr const char* kTextNotInitialised =
    "!USB not initialised (dll.connect() not called?)";
inline constexpr const char* kTextNoDevice = "!No device attached";
inline constexpr const char* kTextBusy = "!Command busy";
inline constexpr const char* kTextTimeout = "!Command timeout";
inline constexpr const char* kTextBadOperands = "!Operand count out of range";

// Checks that a command may run and makes it the running one; false with the reason in
// ResultStr otherwise.
bool BeginCommand(std::string& ResultStr);
// Ends the running command: clears the busy flag and records the result text.
void EndCommand(bool Result, const std::string& ResultStr);
// The inter-command delay, pumping the main thread's queue meanwhile.
void WaitUsbDelay();
void SetUsbDelay(std::uint32_t msec);
std::uint32_t UsbDelayMsec();
// Zeroes the link's output report.
void ClearReport();
// Byte 0 := 0, byte 1 := the code, the operands from byte 2; later bytes are left as they are.
void BuildReport(TDeviceCommands code, std::span<const std::uint8_t> operands = {});
// Executes the link's output report; true when the module answered in time.
bool ExecuteReport(std::uint32_t timeoutMsec);
// The report that answered the last exchange.
const TUSBBufferOut& AnswerReport();
// The text of the last command operation that ended or was rejected.
std::string LastResultStr();
// Empties it (the erase command's success text is empty).
void ClearLastResultStr();
bool CommandDeviceAttached();

// The common shape of a command with one exchange: BeginCommand, the report, the exchange,
// the result text (the last result text when answered, "!Command timeout" when not),
// EndCommand. judge, when given, looks at the answer and may turn the result and the text.
using TAnswerJudge = bool (*)(const TUSBBufferOut& answer, std::string& ResultStr, void* context);
bool RunCommand(TDeviceCommands code, std::span<const std::uint8_t> operands,
                std::uint32_t timeoutMsec, std::string& ResultStr, TAnswerJudge judge = nullptr,
                void* context = nullptr);

}  // namespace digin
