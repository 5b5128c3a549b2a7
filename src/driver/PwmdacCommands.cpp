#include "driver/PwmdacCommands.h"

#include <algorithm>
#include <array>

#include "driver/CommandFraming.h"
#include "platform/Stopwatch.h"
#include "platform/Text.h"

namespace digin {
namespace {

inline constexpr std::uint8_t kCharVerify = 'V';
inline constexpr std::uint8_t kCharWrite = 'W';
inline constexpr std::uint8_t kCharEnable = 'E';
inline constexpr std::uint8_t kCharDisable = 'D';
inline constexpr std::uint8_t kCharQuery = '?';
inline constexpr std::uint8_t kQueryMode = 3;
inline constexpr std::size_t kAnswerTextStart = 5;
inline constexpr std::size_t kAnswerTextLength = 16;
inline constexpr std::size_t kVersionChars = 16;

const char* const kTextNotStarted = "Front did not start transmission";
const char* const kTextStillActive = "Front transmission still active";
const char* const kTextNotInBootloader = "PWMDAC not in bootloader mode";
const char* const kTextFail = "Fail";
const char* const kTextSuccess = "Succes";

using TRelayParameters = std::array<std::uint8_t, 5>;  // report bytes 2 to 6

TOperandArray RelayOperands(TPwmdacSubCommand sub, std::uint8_t character,
                            const TRelayParameters& parameters = {}) {
  TOperandArray operands(parameters.begin(), parameters.end());
  operands.push_back(sub);
  operands.push_back(character);
  return operands;
}

// One exchange inside a relay operation that has already begun: no delay, no busy check.
bool RelayExchange(const TOperandArray& operands, std::uint32_t timeoutMsec) {
  ClearReport();
  BuildReport(dcPwmdacRelay, operands);
  return ExecuteReport(timeoutMsec);
}

bool FrontExchange(std::uint8_t character, std::uint32_t timeoutMsec) {
  return RelayExchange(RelayOperands(psFrontTransmission, character), timeoutMsec);
}

// Up to three queries; the first answered one tells whether the transmission is active.
bool PollFrontTransmission(bool& active) {
  for (int attempt = 0; attempt < kFrontPollAttempts; ++attempt) {
    active = false;
    SleepMsec(kFrontPollPauseMsec);
    if (FrontExchange(kCharQuery, kFrontTransmissionTimeoutMsec)) {
      active = AnswerReport()[2] == 1;
      return true;
    }
  }
  return false;
}

bool WaitFrontTransmissionStopped(bool& active, std::string& ResultStr) {
  if (!PollFrontTransmission(active)) return false;
  if (!active) return true;
  if (!FrontExchange(kCharDisable, kFrontRepeatDisableTimeoutMsec)) return false;
  if (!PollFrontTransmission(active)) return false;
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

bool UsbFrontTransmission(bool Enable, std::string& ResultStr) {
  if (!BeginCommand(ResultStr)) return false;
  ResultStr.clear();
  bool result = false;
  bool active = false;
  if (FrontExchange(Enable ? kCharEnable : kCharDisable, kFrontTransmissionTimeoutMsec)) {
    if (Enable) {
      if (PollFrontTransmission(active)) {
        result = active;
        if (!active) ResultStr = kTextNotStarted;
      }
    } else {
      WaitFrontTransmissionStopped(active, ResultStr);  // its text may remain
      if (FrontExchange(kCharDisable, kFrontTransmissionTimeoutMsec)) {
        result = WaitFrontTransmissionStopped(active, ResultStr) && !active;
      }
    }
  }
  if (result) {
    ResultStr.clear();
  } else if (ResultStr.empty()) {
    ResultStr = kTextTimeout;
  }
  EndCommand(result, ResultStr);
  return result;
}

bool UsbPwmdacBootloader(std::string& ResultStr) {
  const auto operands = RelayOperands(psBootloader, 0);
  return RunCommand(dcPwmdacRelay, operands, kPwmdacBootloaderTimeoutMsec, ResultStr,
                    [](const TUSBBufferOut& answer, std::string& text, void*) {
                      const bool inBootloader = answer[2] != 0;
                      text = inBootloader ? "" : kTextNotInBootloader;
                      return inBootloader;
                    });
}

bool UsbPwmdacReboot(bool StartApplication, std::string& ResultStr) {
  const auto operands = RelayOperands(StartApplication ? psRebootApplication : psRebootOther, 0);
  return RunCommand(dcPwmdacRelay, operands, kPwmdacRebootTimeoutMsec, ResultStr,
                    [](const TUSBBufferOut& answer, std::string& text, void*) {
                      text = DecimalByte(answer[2]);  // reported, not judged
                      return true;
                    });
}

bool UsbPwmdacVersion(std::uint8_t Selector, std::string& ResultStr) {
  const auto operands = RelayOperands(psQuery, 0, {Selector, 0, 0, 0, 0});
  return RunCommand(dcPwmdacRelay, operands, kPwmdacQueryTimeoutMsec, ResultStr,
                    [](const TUSBBufferOut& answer, std::string& text, void*) {
                      const std::uint8_t* first = answer.data() + kAnswerTextStart;
                      const std::uint8_t* end =
                          std::find(first, first + kAnswerTextLength, std::uint8_t(0));
                      text = Trim(DeviceBytesToText(first, std::size_t(end - first)));
                      return true;
                    });
}

bool UsbPwmdacMode(TPWMDACActive& Mode, std::string& ResultStr) {
  if (!BeginCommand(ResultStr)) return false;
  Mode = TPWMDACActive::pwmNone;
  const bool result =
      RelayExchange(RelayOperands(psQuery, 0, {kQueryMode, 0, 0, 0, 0}), kPwmdacQueryTimeoutMsec);
  if (result) {
    const std::uint8_t mode = AnswerReport()[kAnswerTextStart];
    if (mode == 1) Mode = TPWMDACActive::pwmBootloader;
    if (mode == 2) Mode = TPWMDACActive::pwmApplication;
    ResultStr = DecimalByte(mode);
  } else {
    ResultStr = kTextTimeout;
  }
  EndCommand(result, ResultStr);
  return result;
}

bool UsbPwmdacSetAddress(bool Verify, bool Selector, std::uint32_t Address,
                         std::string& ResultStr) {
  const TRelayParameters parameters{std::uint8_t(Address), std::uint8_t(Address >> 8),
                                    std::uint8_t(Address >> 16),
                                    std::uint8_t(Selector ? 0x00 : 0xFF), 0};
  const auto operands = RelayOperands(psSetAddress, Verify ? kCharVerify : kCharWrite, parameters);
  return RunCommand(dcPwmdacRelay, operands, kPwmdacQueryTimeoutMsec, ResultStr,
                    [](const TUSBBufferOut& answer, std::string& text, void*) {
                      const bool accepted = answer[2] != 0;
                      text = accepted ? "" : kTextFail;
                      return accepted;
                    });
}

bool UsbPwmdacWriteData(bool Verify, const TOperandArray& Data, std::uint8_t Count,
                        std::string& ResultStr) {
  if (Count > kMaxPwmdacWriteCount || Data.size() < Count) {
    ResultStr = kTextBadOperands;
    return false;
  }
  if (!BeginCommand(ResultStr)) return false;
  ResultStr.clear();
  auto operands =
      RelayOperands(psWriteData, Verify ? kCharVerify : kCharWrite, {0, 0, 0, 0, Count});
  operands.insert(operands.end(), Data.begin(), Data.begin() + Count);
  BuildReport(dcPwmdacRelay, operands);
  const TStopwatch stopwatch;
  bool result = ExecuteReport(kPwmdacWriteDataTimeoutMsec);
  if (result) {
    result = AnswerReport()[2] == 1;
    ResultStr = "Executiontime= " + std::to_string(stopwatch.ElapsedMilliseconds()) +
                " milliseconds\r" + (result ? kTextSuccess : kTextFail);
  } else {
    ResultStr = kTextTimeout;
  }
  EndCommand(result, ResultStr);
  return result;
}

bool UsbPwmdacWriteVersionInfo(std::uint8_t Target, const std::string& VersionText,
                               std::string& ResultStr) {
  const std::uint32_t address =
      Target == 1 ? kPwmdacControllerVersionAddress : kPwmdacDspVersionAddress;
  if (!UsbPwmdacSetAddress(false, true, address, ResultStr)) return false;
  // 16-bit little-endian character codes, zero-filled to 32 bytes.
  TOperandArray bytes(2 * kVersionChars, 0);
  const std::u32string chars = DecodeUtf8(VersionText);
  for (std::size_t i = 0; i < chars.size() && i < kVersionChars; ++i) {
    bytes[2 * i] = std::uint8_t(chars[i] & 0xFF);
  }
  const TOperandArray low(bytes.begin(), bytes.begin() + kVersionChars);
  const TOperandArray high(bytes.begin() + kVersionChars, bytes.end());
  if (!UsbPwmdacWriteData(false, low, kVersionChars, ResultStr)) return false;
  if (!UsbPwmdacWriteData(false, high, kVersionChars, ResultStr)) return false;
  return UsbPwmdacSetAddress(false, true, 0, ResultStr);
}

}  // namespace digin
