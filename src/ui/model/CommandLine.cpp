#include "ui/model/CommandLine.h"

#include <charconv>

#include "platform/Text.h"

namespace digin {

bool UseMsecSwitchGiven(const TArguments& args) {
  for (const std::string& arg : args)
    if (UpperCaseAscii(arg) == "USEMSEC") return true;
  return false;
}

namespace {
// A negative delay would turn into a wait of weeks before every command; a large one is a
// typing error, not a setting.
std::optional<std::uint32_t> ParseDelay(const std::string& text) {
  const std::string number = Trim(text);
  long long value = 0;
  const char* first = number.data();
  const char* last = number.data() + number.size();
  if (first != last && *first == '+') ++first;
  const auto [end, error] = std::from_chars(first, last, value);
  if (number.empty() || error != std::errc() || end != last) return std::nullopt;
  if (value < 0 || value > kMaxUsbDelayMsec) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}
}  // namespace

std::optional<std::uint32_t> DelaySwitchValue(const TArguments& args) {
  std::optional<std::uint32_t> delay;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (UpperCaseAscii(args[i]) != "DELAY") continue;
    if (const auto value = ParseDelay(args[i + 1])) delay = value;
  }
  return delay;
}

}  // namespace digin
