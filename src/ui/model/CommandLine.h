// The command-line words of the window: "USEMSEC", "DELAY" and a number, and the access word.
// They are looked for among the arguments that no option of the program consumed, whole, with
// no prefix character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace digin {

using TArguments = std::vector<std::string>;

inline constexpr std::uint32_t kMaxUsbDelayMsec = 10000;

// Any argument equal to "USEMSEC" in any case.
bool UseMsecSwitchGiven(const TArguments& args);
// The number after the last "DELAY" (any case) that is followed by a decimal integer from 0
// to kMaxUsbDelayMsec, blanks around it removed; none when there is no such pair.
std::optional<std::uint32_t> DelaySwitchValue(const TArguments& args);

}  // namespace digin
