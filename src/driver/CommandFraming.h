// The pattern every command operation follows: pre-command check (driver, attached, busy),
// the inter-command delay, one output report, the exchange with its time-out, the result
// text. A command is a TScopedCommand, which always ends what it began, so no path out of a
// command can leave the link busy. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "driver/USBDriverTypes.h"
#include "driver/UsbTimeouts.h"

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
// ResultStr otherwise. Prefer TScopedCommand, which pairs it with EndCommand.
bool BeginCommand(std::string& ResultStr);
// Ends the running command: clears the busy flag and records the result text.
void EndCommand(bool Result, const std::string& ResultStr);
// The inter-command delay, pumping the main thread's queue meanwhile.
void WaitUsbDelay();
void SetUsbDelay(std::uint32_t msec);
std::uint32_t UsbDelayMsec();
// The running driver unit's time-outs (the defaults when there is none).
const TUsbTimeouts& UsbTimeouts();
void SetUsbTimeouts(const TUsbTimeouts& timeouts);
// The text of the last command operation that ended or was rejected.
std::string LastResultStr();

// A command that was refused, went unanswered or was answered with a failure: what a failed
// update step names as its cause.
struct TFailedCommand {
  TDeviceCommands Code = dcDeviceInfo;
  std::optional<std::uint8_t> SubCommand;  // the PWM DAC relay's
  std::optional<std::uint32_t> Address;    // the memory or board address it named
  std::string ResultStr;                   // "!Command timeout", "!No device attached", ...
};
// Commands that failed since the driver unit started; the last of them.
std::uint64_t FailedCommandCount();
const TFailedCommand* LastFailedCommand();
// The command's name as diagnostics give it ("write memory").
const char* CommandName(TDeviceCommands code);
bool CommandDeviceAttached();

// One command from begin to end. The constructor runs BeginCommand; when it was refused,
// Begun() is false and ResultStr holds the reason. The destructor ends a begun command with
// the result text then in ResultStr, whatever way the command's operation returns.
class TScopedCommand {
 public:
  TScopedCommand(TDeviceCommands code, std::string& ResultStr);
  ~TScopedCommand();
  TScopedCommand(const TScopedCommand&) = delete;
  TScopedCommand& operator=(const TScopedCommand&) = delete;

  bool Begun() const { return FBegun; }
  // The address a time-out diagnostic names (memory and board addresses).
  void SetAddress(std::uint32_t address) {
    FAddress = address;
    FHasAddress = true;
  }

  // One exchange: a zeroed report with the code and the operands, written, and the answer
  // awaited for timeoutMsec. True when answered; a time-out writes a "-- " diagnostic that
  // names the command.
  bool Exchange(std::span<const std::uint8_t> operands, std::uint32_t timeoutMsec);
  // The same exchange for a command the module does not answer (it restarts instead): no
  // diagnostic.
  void Send(std::span<const std::uint8_t> operands, std::uint32_t timeoutMsec);
  // The report that answered the last exchange.
  const TUSBBufferOut& Answer() const;
  // The result text that the link recorded (the last command's, as the framing keeps it).
  std::string LinkResultStr() const;
  // Empties it (the erase command's success text is empty).
  void ClearLinkResultStr();
  // How the command ended, when more than its answer decides (a judged answer, a restart
  // seen): a command that ends without success is kept as the last failed one.
  void SetSucceeded(bool succeeded) { FSucceeded = succeeded; }

 private:
  bool Execute(std::span<const std::uint8_t> operands, std::uint32_t timeoutMsec);

  TDeviceCommands FCode;
  std::string& FResultStr;
  std::uint32_t FAddress = 0;
  bool FHasAddress = false;
  bool FBegun = false;
  bool FSucceeded = false;
  std::optional<std::uint8_t> FSubCommand;
};

// Looks at the answer and may turn the result and the text.
using TAnswerJudge = std::function<bool(const TUSBBufferOut& answer, std::string& ResultStr)>;

// The common shape of a command with one exchange: begin, the report, the exchange, the
// result text (the link's last result text when answered, "!Command timeout" when not), end.
// judge, when given, decides on an answered command. address, when given, is named by a
// time-out's diagnostic.
bool RunCommand(TDeviceCommands code, std::span<const std::uint8_t> operands,
                std::uint32_t timeoutMsec, std::string& ResultStr, const TAnswerJudge& judge = {},
                std::optional<std::uint32_t> address = {});

}  // namespace digin
