#include "driver/AnswerMatch.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "driver/CommandFraming.h"

namespace digin {
namespace {

// A read's answer carries the request's address, selector and count in front of the data; a
// relay answer carries the sub-command it answers after the board's status byte. The other
// answers carry a status byte at most, which belongs to the answer, not to the request.
constexpr TAnswerEcho kReadMemoryEchoes[] = {
    {"address", kMemoryAddress, kMemoryAddress, 3},
    {"memory selector", kMemorySelector, kMemorySelector, 1},
    {"count", kMemoryCount, kMemoryCount, 1},
};
constexpr TAnswerEcho kRelayEchoes[] = {
    {"sub-command", kAnswerSubCommand, kRelaySubCommand, 1},
};

std::uint32_t LittleEndian(const TUSBBufferOut& report, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint32_t(report[at + i]) << 8 * i;
  return value;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, unsigned(value));
  return text;
}

// An echoed value as the request's field is written: addresses and selectors in hex.
std::string EchoValue(const TAnswerEcho& echo, const TUSBBufferOut& report) {
  const std::uint32_t value = LittleEndian(report, echo.AnswerAt, echo.Width);
  if (echo.RequestAt == kMemoryAddress) return Hex(value, 6);
  if (echo.RequestAt == kMemorySelector) return Hex(value, 2);
  return std::to_string(value);
}

}  // namespace

std::span<const TAnswerEcho> AnswerEchoes(std::uint8_t code) {
  switch (code) {
    case dcReadMemory:
      return kReadMemoryEchoes;
    case dcPwmdacRelay:
      return kRelayEchoes;
    default:
      return {};
  }
}

std::optional<std::string> WhyNotTheAnswer(const TUSBBufferOut& request,
                                           const TUSBBufferOut& report) {
  const std::uint8_t code = request[kReportCode];
  if (report[kReportCode] != code) {
    return "its response code is " + std::to_string(unsigned(report[kReportCode]));
  }
  for (const TAnswerEcho& echo : AnswerEchoes(code)) {
    if (!std::equal(report.begin() + echo.AnswerAt, report.begin() + echo.AnswerAt + echo.Width,
                    request.begin() + echo.RequestAt)) {
      return std::string("its echoed ") + echo.What + " is " + EchoValue(echo, report);
    }
  }
  return std::nullopt;
}

std::string RequestDescription(const TUSBBufferOut& request) {
  const auto code = TDeviceCommands(request[kReportCode]);
  std::string text = std::string(CommandName(code)) + " (code " + std::to_string(unsigned(code));
  if (code == dcPwmdacRelay) {
    text += ", sub-command " + std::to_string(unsigned(request[kRelaySubCommand]));
  }
  text += ")";
  if (code == dcReadMemory || code == dcWriteMemory) {
    text += " at " + Hex(LittleEndian(request, kMemoryAddress, 3), 6);
  }
  return text;
}

}  // namespace digin
