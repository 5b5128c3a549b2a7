/*
 * Builds the relay reports for the PWM DAC board and turns their answers into a bool and a result
 * text. The helpers lay out the operands in report order: five parameter bytes, the sub-command,
 * the character, then data if there is some. Operations with a single exchange mostly hand
 * RunCommand a lambda that judges the answer. The front transmission instead keeps one
 * TScopedCommand open over its enable or disable and the polls that follow. Writing a version text
 * is composed of the address and data operations below, so their order matters there.
 */
#include "driver/PwmdacCommands.h"

#include <algorithm>
#include <array>

#include "driver/CommandFraming.h"
#include "platform/Stopwatch.h"
#include "platform/Text.h"

namespace digin {
namespace {

const char* const kTextNotStarted = "Front did not start transmission";
const char* const kTextStillActive = "Front transmission still active";
const char* const kTextNotInBootloader = "PWMDAC not in bootloader mode";
const char* const kTextFail = "Fail";
const char* const kTextSuccess = "Succes";

// Offsets 7 - 2 give five parameter bytes. They are sent even when a sub-command uses none of
// them, because the sub-command must land on byte 7.
constexpr std::size_t kParameterCount = kRelaySubCommand - kReportOperands;
using TRelayParameters = std::array<std::uint8_t, kParameterCount>;  // report bytes 2 to 6

// The push order is the wire layout: operand index 0 becomes report byte 2, so index 5 is the
// sub-command and index 6 the character. Whatever a caller appends starts at byte 9, which is
// kRelayData.
TOperandArray RelayOperands(TPwmdacSubCommand sub, std::uint8_t character,
                            const TRelayParameters& parameters = {}) {
  TOperandArray operands(parameters.begin(), parameters.end());
  operands.push_back(sub);
  operands.push_back(character);
  return operands;
}

// Low byte first: 0x1E1C0 becomes C0 E1 01 in report bytes 2 to 4, with the space in byte 5. Bits
// above the low 24 are dropped.
TRelayParameters AddressParameters(std::uint32_t Address, std::uint8_t space) {
  TRelayParameters parameters{};
  parameters[kRelayAddress - kReportOperands] = std::uint8_t(Address);
  parameters[kRelayAddress - kReportOperands + 1] = std::uint8_t(Address >> 8);
  parameters[kRelayAddress - kReportOperands + 2] = std::uint8_t(Address >> 16);
  parameters[kRelaySpace - kReportOperands] = space;
  return parameters;
}

// The selector shares report byte 2 with the low address byte, so one report can carry a selector
// or an address, not both.
TRelayParameters QueryParameters(std::uint8_t selector) {
  TRelayParameters parameters{};
  parameters[kRelaySelector - kReportOperands] = selector;
  return parameters;
}

// One front-transmission exchange inside a relay operation that has already begun.
bool FrontExchange(TScopedCommand& command, std::uint8_t character, std::uint32_t timeoutMsec) {
  return command.Exchange(RelayOperands(psFrontTransmission, character), timeoutMsec);
}

// Up to three queries; the first answered one tells whether the transmission is active.
bool PollFrontTransmission(TScopedCommand& command, bool& active) {
  const TUsbTimeouts& timeouts = UsbTimeouts();
  for (int attempt = 0; attempt < kFrontPollAttempts; ++attempt) {
    active = false;
    // The pause precedes the first query too, so the state is not asked for straight after the
    // enable or disable.
    SleepMsec(timeouts.FrontPollPauseMsec);
    if (FrontExchange(command, kRelayQuery, timeouts.FrontTransmissionMsec)) {
      // Only status 1 counts as active. Any other status still ends the polling, since the return
      // value tells only that a query was answered.
      active = command.Answer()[kAnswerStatus] == 1;
      return true;
    }
  }
  // No query was answered: active is false here, but that says nothing about the transmission's
  // state.
  return false;
}

// Returns true only once an answered poll has shown the transmission inactive. If the first poll
// finds it active, disable is sent once more and polled again. False has two meanings: an
// unanswered exchange leaves ResultStr as it was, while a transmission that is still running sets
// its own text.
bool WaitFrontTransmissionStopped(TScopedCommand& command, bool& active, std::string& ResultStr) {
  if (!PollFrontTransmission(command, active)) return false;
  if (!active) return true;
  if (!FrontExchange(command, kRelayDisable, UsbTimeouts().FrontRepeatDisableMsec)) return false;
  if (!PollFrontTransmission(command, active)) return false;
  if (active) {
    ResultStr = kTextStillActive;
    return false;
  }
  return true;
}

std::string DecimalByte(std::uint8_t value) {
  return std::to_string(unsigned(value));
}

}  // namespace

// Enabling succeeds when a poll reports the transmission active. Disabling runs two rounds of
// disable and wait, and only the second decides the result.
bool UsbFrontTransmission(bool Enable, std::string& ResultStr) {
  TScopedCommand command(dcPwmdacRelay, ResultStr);
  if (!command.Begun()) return false;
  const std::uint32_t timeout = UsbTimeouts().FrontTransmissionMsec;
  bool result = false;
  bool active = false;
  if (FrontExchange(command, Enable ? kRelayEnable : kRelayDisable, timeout)) {
    if (Enable) {
      if (PollFrontTransmission(command, active)) {
        result = active;
        if (!active) ResultStr = kTextNotStarted;
      }
    } else {
      // The outcome of this round is ignored on purpose of the flow: the second disable below is
      // sent whether or not the transmission already stopped.
      WaitFrontTransmissionStopped(command, active, ResultStr);  // its text may remain
      if (FrontExchange(command, kRelayDisable, timeout)) {
        result = WaitFrontTransmissionStopped(command, active, ResultStr) && !active;
      }
    }
  }
  if (result) {
    // A still-active text from the first disable round must not survive a successful second one.
    ResultStr.clear();
  } else if (ResultStr.empty()) {
    // A more specific text set on the way takes precedence; the time-out text fills in only when
    // there is none.
    ResultStr = kTextTimeout;
  }
  command.SetSucceeded(result);
  return result;
}

bool UsbPwmdacBootloader(std::string& ResultStr) {
  const auto operands = RelayOperands(psBootloader, 0);
  return RunCommand(dcPwmdacRelay, operands, UsbTimeouts().PwmdacBootloaderMsec, ResultStr,
                    [](const TUSBBufferOut& answer, std::string& text) {
                      const bool inBootloader = answer[kAnswerStatus] != 0;
                      text = inBootloader ? "" : kTextNotInBootloader;
                      return inBootloader;
                    });
}

bool UsbPwmdacReboot(bool StartApplication, std::string& ResultStr) {
  const auto operands = RelayOperands(StartApplication ? psRebootApplication : psRebootOther, 0);
  return RunCommand(dcPwmdacRelay, operands, UsbTimeouts().PwmdacRebootMsec, ResultStr,
                    [](const TUSBBufferOut& answer, std::string& text) {
                      text = DecimalByte(answer[kAnswerStatus]);  // reported, not judged
                      return true;
                    });
}

bool UsbPwmdacVersion(std::uint8_t Selector, std::string& ResultStr) {
  const auto operands = RelayOperands(psQuery, 0, QueryParameters(Selector));
  return RunCommand(dcPwmdacRelay, operands, UsbTimeouts().PwmdacQueryMsec, ResultStr,
                    [](const TUSBBufferOut& answer, std::string& text) {
                      const std::uint8_t* first = answer.data() + kAnswerRelayText;
                      // The search is bounded to report bytes 5 to 20, so a version that fills all
                      // 16 bytes needs no terminating zero.
                      const std::uint8_t* end =
                          std::find(first, first + kAnswerRelayTextLength, std::uint8_t(0));
                      text = Trim(DeviceBytesToText(first, std::size_t(end - first)));
                      return true;
                    });
}

bool UsbPwmdacMode(TPWMDACActive& Mode, std::string& ResultStr) {
  TScopedCommand command(dcPwmdacRelay, ResultStr);
  if (!command.Begun()) return false;
  // Set after the command has begun, so Mode keeps the caller's value when it cannot begin, and is
  // pwmNone after a time-out.
  Mode = TPWMDACActive::pwmNone;
  const bool result = command.Exchange(RelayOperands(psQuery, 0, QueryParameters(kPwmdacQueryMode)),
                                       UsbTimeouts().PwmdacQueryMsec);
  if (result) {
    const std::uint8_t mode = command.Answer()[kAnswerPwmdacMode];
    // A mode byte other than 1 or 2 leaves pwmNone but still returns true: an answer of 7 gives
    // pwmNone with the text "7".
    if (mode == kPwmdacModeBootloader) Mode = TPWMDACActive::pwmBootloader;
    if (mode == kPwmdacModeApplication) Mode = TPWMDACActive::pwmApplication;
    ResultStr = DecimalByte(mode);
  } else {
    ResultStr = kTextTimeout;
  }
  return result;
}

bool UsbPwmdacSetAddress(bool Verify, bool Selector, std::uint32_t Address,
                         std::string& ResultStr) {
  const std::uint8_t space = Selector ? kPwmdacSpaceController : kPwmdacSpaceDsp;
  const auto operands = RelayOperands(psSetAddress, Verify ? kRelayVerify : kRelayWrite,
                                      AddressParameters(Address, space));
  return RunCommand(
      dcPwmdacRelay, operands, UsbTimeouts().PwmdacQueryMsec, ResultStr,
      [](const TUSBBufferOut& answer, std::string& text) {
        // Any nonzero status is an acceptance here, whereas a data write is accepted only with
        // status 1.
        const bool accepted = answer[kAnswerStatus] != 0;
        text = accepted ? "" : kTextFail;
        return accepted;
      },
      Address);
}

bool UsbPwmdacWriteData(bool Verify, const TOperandArray& Data, std::uint8_t Count,
                        std::string& ResultStr) {
  // Checked before a command is begun, so bad operands send nothing. The size check also keeps the
  // insert below inside Data; bytes beyond Count are ignored.
  if (Count > kMaxPwmdacWriteCount || Data.size() < Count) {
    ResultStr = kTextBadOperands;
    return false;
  }
  TScopedCommand command(dcPwmdacRelay, ResultStr);
  if (!command.Begun()) return false;
  TRelayParameters parameters{};
  parameters[kRelayCount - kReportOperands] = Count;
  auto operands = RelayOperands(psWriteData, Verify ? kRelayVerify : kRelayWrite, parameters);
  // The data lands from report byte 9 on; the largest block of 33 bytes ends at byte 41.
  operands.insert(operands.end(), Data.begin(), Data.begin() + Count);
  const TStopwatch stopwatch;
  bool result = command.Exchange(operands, UsbTimeouts().PwmdacWriteDataMsec);
  if (result) {
    // Being answered is not enough: the board's status replaces the exchange's result and is
    // passed on to the command as well.
    result = command.Answer()[kAnswerStatus] == 1;
    command.SetSucceeded(result);
    ResultStr = "Executiontime= " + std::to_string(stopwatch.ElapsedMilliseconds()) +
                " milliseconds\r" + (result ? kTextSuccess : kTextFail);
  } else {
    ResultStr = kTextTimeout;
  }
  return result;
}

// Sets the address once, sends the text as two data reports, then sets the address to 0. The first
// failing step ends the sequence and leaves its text in ResultStr.
bool UsbPwmdacWriteVersionInfo(std::uint8_t Target, const std::string& VersionText,
                               std::string& ResultStr) {
  // The two slots adjoin: 0x1E1A0 plus 32 bytes is 0x1E1C0. A text written longer than 16
  // characters would run from the controller's slot into the DSP's.
  const std::uint32_t address =
      Target == 1 ? kPwmdacControllerVersionAddress : kPwmdacDspVersionAddress;
  if (!UsbPwmdacSetAddress(false, true, address, ResultStr)) return false;
  // 16-bit little-endian character codes, zero-filled to 32 bytes.
  TOperandArray bytes(2 * kPwmdacVersionChars, 0);
  const std::u32string chars = DecodeUtf8(VersionText);
  for (std::size_t i = 0; i < chars.size() && i < kPwmdacVersionChars; ++i) {
    // The high byte of each pair stays zero: "1.2" becomes 31 00 2E 00 32 00 and then zeros.
    // Characters after the sixteenth are cut off.
    bytes[2 * i] = std::uint8_t(chars[i] & 0xFF);
  }
  // The constant serves as a byte count here: half of the 32 bytes is 16, which is eight
  // characters per report.
  const TOperandArray low(bytes.begin(), bytes.begin() + kPwmdacVersionChars);
  const TOperandArray high(bytes.begin() + kPwmdacVersionChars, bytes.end());
  if (!UsbPwmdacWriteData(false, low, kPwmdacVersionChars, ResultStr)) return false;
  if (!UsbPwmdacWriteData(false, high, kPwmdacVersionChars, ResultStr)) return false;
  return UsbPwmdacSetAddress(false, true, 0, ResultStr);
}

}  // namespace digin
