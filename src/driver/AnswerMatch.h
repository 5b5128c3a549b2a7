// Which input report answers a command: one with the command's response code whose echo of
// what was asked matches the request, where the answer carries one. Anything else is not the
// answer, however soon after the write it comes: a status report the module sends on its own,
// or the late or repeated answer of an earlier command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "driver/USBDriverTypes.h"

namespace digin {

// One field that an answer copies from its command: Width bytes at AnswerAt that equal the
// request's bytes at RequestAt.
struct TAnswerEcho {
  const char* What;  // as a diagnostic names it: "address", "memory selector", ...
  std::size_t AnswerAt;
  std::size_t RequestAt;
  std::size_t Width;
};

// What the answer of a command with this code echoes; none for the commands whose answer
// carries nothing of the request.
std::span<const TAnswerEcho> AnswerEchoes(std::uint8_t code);

// Why `report` is not the answer of `request` ("its response code is 2", "its echoed address
// is 0x000040"); none when it is.
std::optional<std::string> WhyNotTheAnswer(const TUSBBufferOut& request,
                                           const TUSBBufferOut& report);

// The request as diagnostics name it: "read memory (code 7) at 0xF00040", "PWMDAC relay
// (code 16, sub-command 2)".
std::string RequestDescription(const TUSBBufferOut& request);

}  // namespace digin
