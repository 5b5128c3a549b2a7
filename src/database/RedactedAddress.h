// A server address as it may be shown: whatever shows it (a log line, a diagnostic, an error
// message, --json, doctor) shows the user name but never the password.
#pragma once

#include <string>
#include <string_view>

namespace digin {

inline constexpr char kRedactedPassword[] = "***";

// The address with the password of its user part as "***" ("https://user:***@host/..."); an
// address without one as it is.
std::string RedactedAddress(std::string_view Address);

}  // namespace digin
